/*
 * Counts text measuring and regular-file writes on marked threads by defining the same functions
 * as Qt and the C library. The dynamic linker finds this program's definitions first; each one
 * passes the call on to the next definition, looked up by symbol name, and reports to measured()
 * or wrote(). Those add to process-wide totals only if the calling thread ran markGuiThread(). So
 * a caller marks its thread first, may confirm with guiThreadProbesWork() that calls arrive here,
 * then resets and reads the totals.
 */
#include "tests/support/gui_thread_probes.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QFile>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// False at the start of every thread, so the calls of unmarked workers pass through uncounted.
thread_local bool tGuiThread = false;
std::atomic<qint64> gMeasures{0};
// A sum over calls: the same text of 30 characters measured twice adds 60.
std::atomic<qint64> gMeasuredChars{0};
std::atomic<qint64> gLongestMeasured{0};
std::atomic<qint64> gFileWrites{0};
std::atomic<qint64> gFileBytes{0};

// The next definition of `name` after this program's: Qt's or the C library's own.
template <typename Fn>
Fn next(const char* name) {
  // RTLD_NEXT skips this program's own definition; finding that one again would make the wrapper
  // call itself without end.
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) {
    std::fprintf(stderr, "gui_thread_probes: %s not found\n", name);
    // Stops with the symbol's name rather than calling through null, for instance when a library
    // declares the function with other parameter types.
    std::abort();
  }
  return reinterpret_cast<Fn>(found);
}

void measured(qsizetype chars) {
  if (!tGuiThread) return;
  // Relaxed order is enough: the totals are plain numbers and publish no other data.
  gMeasures.fetch_add(1, std::memory_order_relaxed);
  gMeasuredChars.fetch_add(chars, std::memory_order_relaxed);
  qint64 longest = gLongestMeasured.load(std::memory_order_relaxed);
  // Raises the maximum without losing a larger one from another thread. A failed exchange reloads
  // `longest`: with 40 stored and 90 measured here, another thread's 100 ends the loop and stays.
  while (chars > longest && !gLongestMeasured.compare_exchange_weak(longest, chars, std::memory_order_relaxed)) {
  }
}

// The characters really measured: for a text of 10, len -1 gives 10, len 4 gives 4 and len 50
// gives 10.
qsizetype prefix(const QString& text, int len) { return len < 0 ? text.size() : std::min<qsizetype>(len, text.size()); }

void wrote(int fd, ssize_t bytes) {
  // Returning here on a failed write also leaves its errno as the caller should find it, since
  // fstat is not reached.
  if (!tGuiThread || bytes <= 0) return;
  struct stat status {};
  // Sockets, pipes and terminals are left out; only regular files count.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  gFileWrites.fetch_add(1, std::memory_order_relaxed);
  gFileBytes.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

// Qt's measuring functions, counted and passed on. A member function is called through a pointer
// to a free function taking `this` first: the same calling convention.

int QFontMetrics::horizontalAdvance(const QString& text, int len) const {
  // Looked up once, at the first call. The mangled name encodes the class, constness and parameter
  // types but not the return type, so the type given to next<> must be kept in step with the
  // declaration by hand.
  static const auto call = next<int (*)(const QFontMetrics*, const QString&, int)>("_ZNK12QFontMetrics17horizontalAdvanceERK7QStringi");
  measured(prefix(text, len));
  return call(this, text, len);
}

int QFontMetrics::horizontalAdvance(const QString& text, const QTextOption& option) const {
  static const auto call = next<int (*)(const QFontMetrics*, const QString&, const QTextOption&)>(
      "_ZNK12QFontMetrics17horizontalAdvanceERK7QStringRK11QTextOption");
  // This overload takes no length, so the whole text counts.
  measured(text.size());
  return call(this, text, option);
}

QRect QFontMetrics::boundingRect(const QString& text) const {
  static const auto call = next<QRect (*)(const QFontMetrics*, const QString&)>("_ZNK12QFontMetrics12boundingRectERK7QString");
  measured(text.size());
  return call(this, text);
}

QRect QFontMetrics::boundingRect(const QString& text, const QTextOption& option) const {
  static const auto call = next<QRect (*)(const QFontMetrics*, const QString&, const QTextOption&)>(
      "_ZNK12QFontMetrics12boundingRectERK7QStringRK11QTextOption");
  measured(text.size());
  return call(this, text, option);
}

QRect QFontMetrics::boundingRect(const QRect& rect, int flags, const QString& text, int tabStops, int* tabArray) const {
  static const auto call = next<QRect (*)(const QFontMetrics*, const QRect&, int, const QString&, int, int*)>(
      "_ZNK12QFontMetrics12boundingRectERK5QRectiRK7QStringiPi");
  measured(text.size());
  return call(this, rect, flags, text, tabStops, tabArray);
}

QRect QFontMetrics::tightBoundingRect(const QString& text) const {
  static const auto call = next<QRect (*)(const QFontMetrics*, const QString&)>("_ZNK12QFontMetrics17tightBoundingRectERK7QString");
  measured(text.size());
  return call(this, text);
}

QSize QFontMetrics::size(int flags, const QString& text, int tabStops, int* tabArray) const {
  static const auto call = next<QSize (*)(const QFontMetrics*, int, const QString&, int, int*)>("_ZNK12QFontMetrics4sizeEiRK7QStringiPi");
  measured(text.size());
  return call(this, flags, text, tabStops, tabArray);
}

QString QFontMetrics::elidedText(const QString& text, Qt::TextElideMode mode, int width, int flags) const {
  static const auto call = next<QString (*)(const QFontMetrics*, const QString&, Qt::TextElideMode, int, int)>(
      "_ZNK12QFontMetrics10elidedTextERK7QStringN2Qt13TextElideModeEii");
  // Counts the text given, not the shortened result: 5000 characters elided to 20 count as 5000.
  measured(text.size());
  return call(this, text, mode, width, flags);
}

qreal QFontMetricsF::horizontalAdvance(const QString& text, int len) const {
  static const auto call = next<qreal (*)(const QFontMetricsF*, const QString&, int)>("_ZNK13QFontMetricsF17horizontalAdvanceERK7QStringi");
  measured(prefix(text, len));
  return call(this, text, len);
}

qreal QFontMetricsF::horizontalAdvance(const QString& text, const QTextOption& option) const {
  static const auto call = next<qreal (*)(const QFontMetricsF*, const QString&, const QTextOption&)>(
      "_ZNK13QFontMetricsF17horizontalAdvanceERK7QStringRK11QTextOption");
  measured(text.size());
  return call(this, text, option);
}

QRectF QFontMetricsF::boundingRect(const QString& text) const {
  static const auto call = next<QRectF (*)(const QFontMetricsF*, const QString&)>("_ZNK13QFontMetricsF12boundingRectERK7QString");
  measured(text.size());
  return call(this, text);
}

QRectF QFontMetricsF::boundingRect(const QRectF& rect, int flags, const QString& text, int tabStops, int* tabArray) const {
  static const auto call = next<QRectF (*)(const QFontMetricsF*, const QRectF&, int, const QString&, int, int*)>(
      "_ZNK13QFontMetricsF12boundingRectERK6QRectFiRK7QStringiPi");
  measured(text.size());
  return call(this, rect, flags, text, tabStops, tabArray);
}

QSizeF QFontMetricsF::size(int flags, const QString& text, int tabStops, int* tabArray) const {
  static const auto call = next<QSizeF (*)(const QFontMetricsF*, int, const QString&, int, int*)>("_ZNK13QFontMetricsF4sizeEiRK7QStringiPi");
  measured(text.size());
  return call(this, flags, text, tabStops, tabArray);
}

QString QFontMetricsF::elidedText(const QString& text, Qt::TextElideMode mode, qreal width, int flags) const {
  // The width is a qreal here, so the symbol ends in "Edi" where the integer class has "Eii".
  static const auto call = next<QString (*)(const QFontMetricsF*, const QString&, Qt::TextElideMode, qreal, int)>(
      "_ZNK13QFontMetricsF10elidedTextERK7QStringN2Qt13TextElideModeEdi");
  measured(text.size());
  return call(this, text, mode, width, flags);
}

void QTextLayout::beginLayout() {
  static const auto call = next<void (*)(QTextLayout*)>("_ZN11QTextLayout11beginLayoutEv");
  // Counted at the start of each layout pass, so laying out the same text again counts again.
  measured(text().size());
  call(this);
}

// The C library's writes, counted when they reach a regular file from the GUI thread.

extern "C" ssize_t write(int fd, const void* buffer, size_t bytes) {
  static const auto call = next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t done = call(fd, buffer, bytes);
  // Counted after the call, by what was written: a short write of 1000 out of 4096 bytes adds
  // 1000.
  wrote(fd, done);
  return done;
}

// Needs C linkage like its neighbours: with a C++ name it would not stand in for the library's
// function.
extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t bytes, off64_t offset) {
  static const auto call = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  const ssize_t done = call(fd, buffer, bytes, offset);
  wrote(fd, done);
  return done;
}

extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count) {
  static const auto call = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  const ssize_t done = call(fd, pieces, count);
  // One call is one write, whatever the number of pieces: pieces of 100 and 200 bytes add 1 write
  // and 300 bytes.
  wrote(fd, done);
  return done;
}

namespace pellumo::testing {

// Holds until the thread ends; nothing here takes the mark back.
void markGuiThread() { tGuiThread = true; }

GuiThreadCounts guiThreadCounts() {
  GuiThreadCounts counts;
  // Each total is loaded by itself, so the set belongs together only while no marked thread is
  // measuring or writing.
  counts.measures = gMeasures.load();
  counts.measuredChars = gMeasuredChars.load();
  counts.longestMeasured = gLongestMeasured.load();
  counts.fileWrites = gFileWrites.load();
  counts.fileBytes = gFileBytes.load();
  return counts;
}

void resetGuiThreadCounts() {
  gMeasures = 0;
  gMeasuredChars = 0;
  // The maximum restarts too, so it then covers only texts measured after the reset.
  gLongestMeasured = 0;
  gFileWrites = 0;
  gFileBytes = 0;
}

// A label's size, which Qt Widgets measures through Qt GUI, and a file written through QFile.
bool guiThreadProbesWork() {
  // On an unmarked thread nothing would be counted, so the check cannot succeed. Its own label and
  // file stay in the totals: reset them before the real measurement.
  if (!tGuiThread) return false;
  const GuiThreadCounts before = guiThreadCounts();
  QLabel label(QStringLiteral("a probe of twenty-six chars"));
  (void)label.sizeHint();
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("probe")));
  // QFile buffers what it is given; flush makes the bytes reach the C library before the totals
  // are read.
  const bool written = file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096 && file.flush();
  file.close();
  const GuiThreadCounts after = guiThreadCounts();
  // At least, not exactly: how often Qt measures a label is its own affair, and other writes may
  // be counted in between.
  return written && after.measures > before.measures && after.fileBytes >= before.fileBytes + 4096;
}

}  // namespace pellumo::testing
