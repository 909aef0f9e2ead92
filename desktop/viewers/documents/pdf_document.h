// One open PDF file: its pages' sizes in points and each page rendered on demand onto white.
// Qt's PDF module is linked in, so the library is always present; tests can pretend it is missing.
// A page's size is read from the file when it is first needed: a document of 100,000 pages opens
// without reading them all (that took the library 85 µs and 2 KB a page), and every page not yet
// measured counts as the size of the first.
// A document belongs to one thread at a time: it may be opened on a worker and handed on.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QBuffer;
class QPdfDocument;
class QThread;

namespace pellumo::desktop {

// Whether documents can be shown inside the program at all.
[[nodiscard]] bool pdfiumAvailable();
// The PDF library in use, for diagnostics.
[[nodiscard]] QString pdfiumLibraryPath();
// Lets tests take the "no PDF library" paths.
void setPdfLibraryAvailableForTesting(bool available);

class PdfDocument {
 public:
  // Result codes of open.
  enum : int { Opened = 0, NoLibrary = 1, Unreadable = 2, Damaged = 3, Password = 4 };
  static constexpr qint64 kMaxFileBytes = 200LL * 1024 * 1024;
  static constexpr int kMaxSidePixels = 8000;
  // Pages measured as the document opens; the rest as they are needed.
  static constexpr int kPagesMeasuredAtOpen = 64;

  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Closes what was open, then opens the file; 0 when open, else one of the codes above. The parse
  // always runs to its end: failing the library's reads to stop it can make it loop for good.
  [[nodiscard]] int open(const QString& path);
  void close();
  // Hands the library's objects to `thread`; null leaves them on none, so any thread may close them.
  // Called on the thread they belong to.
  void moveToThread(QThread* thread);
  // Documents the library holds open in this process, on any thread.
  [[nodiscard]] static int openDocuments();
  [[nodiscard]] int pageCount() const { return pageCount_; }
  // In points: as measured, or the first page's size for a page not measured yet; (-1, -1) for an
  // index out of range.
  [[nodiscard]] QSizeF pageSize(int index) const;
  [[nodiscard]] QSizeF estimatedPageSize() const { return estimate_; }
  [[nodiscard]] bool isPageMeasured(int index) const;
  [[nodiscard]] int measuredPages() const { return measuredCount_; }
  // Reads the page's size if not yet done; true when it turned out other than the estimate.
  bool measurePage(int index);
  // The measured pages whose size differs from the estimate, by index.
  [[nodiscard]] const std::map<int, QSizeF>& pagesOffEstimate() const { return offEstimate_; }
  // The widest page measured so far, in points.
  [[nodiscard]] double widestMeasuredWidth() const { return widest_; }
  // About targetWidth pixels wide (no side above 8000), RGB32 on white; null on any failure.
  [[nodiscard]] QImage renderPage(int index, int targetWidth);

 private:
  [[nodiscard]] QSizeF readPageSize(int index) const;

  // The file's bytes stay alive exactly as long as the document reads from them.
  QByteArray bytes_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QPdfDocument> doc_;
  int pageCount_ = 0;
  QSizeF estimate_;
  std::vector<bool> measured_;
  int measuredCount_ = 0;
  std::map<int, QSizeF> offEstimate_;
  double widest_ = 0;
};

}  // namespace pellumo::desktop
