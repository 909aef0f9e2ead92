/*
 * Writes sample PDF files, partly by painting through QPdfWriter and partly by putting the bytes
 * together by hand, where size or encryption matters more than looks. The hand-built files note
 * each object's byte offset as it is appended and list those offsets in the closing table, so
 * objects have to be added in the order of their numbers. Failures come back as false, and the
 * calling test decides what they mean. The last function turns the event loop until a viewer's
 * open has ended.
 */
#include "tests/desktop/viewers/documents/pdf_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <cmath>

#include "desktop/viewers/documents/doc_viewer.h"

namespace pellumo::desktop::test {

namespace {

// ExactMatch keeps the size as given; the default match may swap a near size for a standard one.
QPageSize pointSize(const QSizeF& points) {
  return QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch);
}

}  // namespace

bool writePdf(const QString& path, const QList<QSizeF>& pagePoints) {
  if (pagePoints.isEmpty()) return false;
  QPdfWriter writer(path);
  // At 72 dots per inch one painter unit is one point, so page sizes serve directly as
  // coordinates. With no margins, the origin is the corner of the paper.
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  // Beginning to paint starts the first page, so its size must be set before. Later pages likewise
  // get their size before newPage.
  writer.setPageSize(pointSize(pagePoints.first()));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  for (int i = 0; i < pagePoints.size(); ++i) {
    if (i > 0) {
      writer.setPageSize(pointSize(pagePoints.at(i)));
      writer.newPage();
    }
    const QSizeF size = pagePoints.at(i);
    painter.setPen(QPen(Qt::black, 4));
    painter.drawRect(QRectF(10, 10, size.width() - 20, size.height() - 20));
    QFont font = painter.font();
    // An eighth of the shorter side, so the label fits narrow pages: 74 pixels on A4, 12 on a page
    // 100 wide, and never under 8.
    font.setPixelSize(std::max(8, static_cast<int>(std::min(size.width(), size.height()) / 8)));
    painter.setFont(font);
    // The text box is no taller than the page is wide, which keeps the number near the top of a
    // very tall page.
    painter.drawText(QRectF(0, 0, size.width(), std::min(size.height(), size.width())), Qt::AlignCenter,
                     QStringLiteral("Page %1").arg(i + 1));
  }
  // Ending the painter finishes the document, so its result is the one that tells whether the file
  // was completed.
  return painter.end();
}

bool writeHeavyPdf(const QString& path, int pages, int noiseBytes) {
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(pointSize(kA4Points));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  // Each pixel takes three bytes, so 30,000 bytes give a side of 100: 100 * 100 * 3. The least
  // side is 8.
  const int side = std::max(8, static_cast<int>(std::sqrt(noiseBytes / 3.0)));
  // A fixed seed gives the same noise in every run, while each page still gets a different
  // picture.
  QRandomGenerator rng(42);
  for (int i = 0; i < pages; ++i) {
    if (i > 0) writer.newPage();
    QImage noise(side, side, QImage::Format_RGB888);
    for (int y = 0; y < side; ++y) {
      uchar* line = noise.scanLine(y);
      // Fills only the pixel bytes; a scan line may be longer, since QImage pads it to four bytes.
      for (int x = 0; x < side * 3; ++x) line[x] = static_cast<uchar>(rng.bounded(256));
    }
    painter.drawImage(QRectF(40, 200, 515, 515), noise);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(QRectF(40, 60, 515, 100), Qt::AlignLeft, QStringLiteral("Quarterly report, page %1").arg(i + 1));
  }
  return painter.end();
}

bool writeManyPagesPdf(const QString& path, int pages, const QSizeF& size, const QMap<int, QSizeF>& otherSizes) {
  if (pages < 1) return false;
  QByteArray out = "%PDF-1.4\n";
  QList<qint64> offsets;
  // Notes the offset before appending, so the list's new length is the object's number: the first
  // call writes object 1.
  const auto object = [&](const QByteArray& body) {
    offsets.append(out.size());
    out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const auto box = [](const QSizeF& points) {
    return "[0 0 " + QByteArray::number(points.width()) + ' ' + QByteArray::number(points.height()) + ']';
  };
  // The page tree names its pages before they are written, so page i must become object 4 + i.
  // Another object added before the pages would need this number raised.
  constexpr int kFirstPage = 4;  // after the catalogue, the page tree and the shared drawing
  object("<< /Type /Catalog /Pages 2 0 R >>");
  QByteArray kids;
  // An entry such as "10000 0 R " takes ten bytes; this is only an estimate that saves repeated
  // growing.
  kids.reserve(qsizetype(pages) * 10);
  for (int i = 0; i < pages; ++i) kids += QByteArray::number(kFirstPage + i) + " 0 R ";
  object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
  const QByteArray drawing = "0 0 1 rg 20 20 100 100 re f";
  object("<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream");
  const QByteArray usual = box(size);
  for (int i = 0; i < pages; ++i) {
    const QByteArray media = otherSizes.contains(i) ? box(otherSizes.value(i)) : usual;
    object("<< /Type /Page /Parent 2 0 R /MediaBox " + media + " /Contents 3 0 R >>");
  }
  const qint64 table = out.size();
  // The table starts with the fixed entry for object 0, hence one entry more than there are
  // objects.
  out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry must be exactly 20 bytes, line end included, because readers find an object's entry
  // by multiplying.
  for (const qint64 offset : std::as_const(offsets))
    out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(table) + "\n%%EOF\n";
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

bool writeEncryptedPdf(const QString& path) {
  // Standard security (RC4, revision 2) whose check values match no empty password.
  const QByteArray filler(32, '\x5a');
  const QByteArray hex = filler.toHex().toUpper();
  // An object's place in this list gives its number, and the trailer points to the encryption
  // entry as object 4, so the order must stay.
  QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Filter /Standard /V 1 /R 2 /O <" + hex + "> /U <" + QByteArray(filler.size(), '\x33').toHex() +
          "> /P -44 >>",
  };
  QByteArray out = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    offsets.append(out.size());
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  // The file identifier goes into the key that the standard encryption derives, so the trailer
  // carries one beside the encryption entry.
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
         " /Root 1 0 R /Encrypt 4 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>] >>\n";
  out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

bool openInViewer(DocViewer* viewer, const QString& path, int timeoutMs) {
  viewer->openFile(path);
  const QDeadlineTimer deadline(timeoutMs);
  // Events must run here because the worker's result is handed over through this thread's event
  // loop; a plain sleep would keep the viewer loading until the deadline.
  while (viewer->isLoading() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // A timeout and a refused file both give false; a caller can tell them apart by isLoading.
  return !viewer->isLoading() && viewer->isShowingPages();
}

}  // namespace pellumo::desktop::test
