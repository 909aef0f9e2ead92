#include "desktop/viewers/documents/pdf_document.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <algorithm>
#include <atomic>

namespace pellumo::desktop {

namespace {

const QSizeF kA4Points(595, 842);

std::atomic<bool>& libraryAvailable() {
  static std::atomic<bool> available{true};
  return available;
}

}  // namespace

bool pdfiumAvailable() { return libraryAvailable().load(); }

QString pdfiumLibraryPath() { return pdfiumAvailable() ? QStringLiteral("libQt6Pdf.so.6") : QString(); }

void setPdfLibraryAvailableForTesting(bool available) { libraryAvailable().store(available); }

PdfDocument::PdfDocument() = default;

PdfDocument::~PdfDocument() { close(); }

void PdfDocument::close() {
  if (doc_) doc_->close();
  doc_.reset();
  buffer_.reset();
  bytes_.clear();
  pageSizes_.clear();
}

int PdfDocument::open(const QString& path) {
  close();
  if (!pdfiumAvailable()) return NoLibrary;
  QFile file(path);
  const qint64 size = file.size();
  if (size <= 0 || size > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) return Unreadable;
  QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return Unreadable;

  bytes_ = std::move(bytes);
  buffer_ = std::make_unique<QBuffer>(&bytes_);
  buffer_->open(QIODevice::ReadOnly);
  doc_ = std::make_unique<QPdfDocument>();
  // A random-access device loads at once: the status is final when load returns.
  doc_->load(buffer_.get());
  const QPdfDocument::Error error = doc_->error();
  if (doc_->status() != QPdfDocument::Status::Ready || error != QPdfDocument::Error::None) {
    close();
    return error == QPdfDocument::Error::IncorrectPassword ? Password : Damaged;
  }
  const int pages = doc_->pageCount();
  if (pages < 1) {
    close();
    return Damaged;
  }
  pageSizes_.reserve(pages);
  for (int i = 0; i < pages; ++i) {
    const QSizeF size = doc_->pagePointSize(i);
    pageSizes_.append(size.width() > 0 && size.height() > 0 ? size : kA4Points);
  }
  return Opened;
}

QSizeF PdfDocument::pageSize(int index) const {
  if (index < 0 || index >= pageSizes_.size()) return {-1, -1};
  return pageSizes_.at(index);
}

QImage PdfDocument::renderPage(int index, int targetWidth) const {
  if (!doc_ || index < 0 || index >= pageSizes_.size() || targetWidth <= 0) return {};
  const QSizeF points = pageSizes_.at(index);
  const double w = points.width();
  const double h = points.height();
  if (w <= 0 || h <= 0) return {};
  const double scale = std::min({targetWidth / w, kMaxSidePixels / w, kMaxSidePixels / h});
  const int pw = std::max(1, static_cast<int>(w * scale));
  const int ph = std::max(1, static_cast<int>(h * scale));

  QPdfDocumentRenderOptions options;
  options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
  const QImage rendered = doc_->render(index, QSize(pw, ph), options);
  if (rendered.isNull()) return {};
  // The library hands back a transparent background: lay it on paper.
  QImage page(pw, ph, QImage::Format_RGB32);
  if (page.isNull()) return {};
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.drawImage(QRect(0, 0, pw, ph), rendered);
  painter.end();
  return page;
}

}  // namespace pellumo::desktop
