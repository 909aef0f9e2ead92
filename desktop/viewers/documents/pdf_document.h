// One open PDF file: its pages' sizes in points and each page rendered on demand onto white.
// Qt's PDF module is linked in, so the library is always present; tests can pretend it is missing.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <memory>

class QBuffer;
class QPdfDocument;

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

  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Closes what was open, then opens the file; 0 when open, else one of the codes above.
  [[nodiscard]] int open(const QString& path);
  void close();
  [[nodiscard]] int pageCount() const { return static_cast<int>(pageSizes_.size()); }
  // In points; (-1, -1) for an index out of range.
  [[nodiscard]] QSizeF pageSize(int index) const;
  // About targetWidth pixels wide (no side above 8000), RGB32 on white; null on any failure.
  [[nodiscard]] QImage renderPage(int index, int targetWidth) const;

 private:
  // The file's bytes stay alive exactly as long as the document reads from them.
  QByteArray bytes_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QPdfDocument> doc_;
  QList<QSizeF> pageSizes_;
};

}  // namespace pellumo::desktop
