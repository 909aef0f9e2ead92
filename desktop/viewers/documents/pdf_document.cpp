/*
 * Loads a whole PDF into memory, hands it to Qt's PDF module and renders single pages from it.
 * open() starts with close() and calls it again when the library rejects the file, so a failed
 * open leaves the object empty and ready for another try. Sizes are stored sparsely: measurePage()
 * records only pages that differ from the first one's size, and pageSize() answers with that
 * estimate for the others. The availability flag and the count of open documents are shared by the
 * whole process and atomic, as documents may open and close on different threads.
 */
#include "desktop/viewers/documents/pdf_document.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include "desktop/host/freed_memory.h"

#include <algorithm>
#include <atomic>

namespace pellumo::desktop {

namespace {

// Replaces a size without positive width and height, so the estimate is never zero and can be
// divided by.
const QSizeF kA4Points(595, 842);

std::atomic<bool>& libraryAvailable() {
  static std::atomic<bool> available{true};
  return available;
}

std::atomic<int> openCount{0};

}  // namespace

bool pdfiumAvailable() { return libraryAvailable().load(); }

QString pdfiumLibraryPath() { return pdfiumAvailable() ? QStringLiteral("libQt6Pdf.so.6") : QString(); }

void setPdfLibraryAvailableForTesting(bool available) { libraryAvailable().store(available); }

PdfDocument::PdfDocument() = default;

PdfDocument::~PdfDocument() { close(); }

int PdfDocument::openDocuments() { return openCount.load(); }

void PdfDocument::moveToThread(QThread* thread) {
  // Both objects must change thread together, because the document reads through the buffer.
  if (doc_) doc_->moveToThread(thread);
  if (buffer_) buffer_->moveToThread(thread);
}

void PdfDocument::close() {
  const bool wasOpen = doc_ != nullptr;
  // The order matters: the document reads from the buffer and the buffer from bytes_, so each goes
  // before what it reads.
  if (doc_) doc_->close();
  doc_.reset();
  if (wasOpen) --openCount;
  buffer_.reset();
  bytes_ = QByteArray();
  pageCount_ = 0;
  estimate_ = QSizeF();
  measured_ = std::vector<bool>();
  measuredCount_ = 0;
  offEstimate_.clear();
  widest_ = 0;
  // The library's parsed pages and the file's bytes were freed between blocks still in use: hand
  // them back, or a closed document of many pages would keep its memory.
  if (wasOpen) releaseFreedMemorySoon();
}

int PdfDocument::open(const QString& path) {
  close();
  if (!pdfiumAvailable()) return NoLibrary;
  QFile file(path);
  const qint64 size = file.size();
  // A missing file has size 0 and ends here too; exactly 200 MiB still passes.
  if (size <= 0 || size > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) return Unreadable;
  QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return Unreadable;

  bytes_ = std::move(bytes);
  buffer_ = std::make_unique<QBuffer>(&bytes_);
  buffer_->open(QIODevice::ReadOnly);
  doc_ = std::make_unique<QPdfDocument>();
  ++openCount;
  // A random-access device loads at once: the status is final when load returns.
  doc_->load(buffer_.get());
  // Kept in a local because close() destroys the document before the code is chosen.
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
  pageCount_ = pages;
  measured_.assign(static_cast<size_t>(pages), false);
  // Must be set before the loop, as measurePage() compares each page with it.
  estimate_ = readPageSize(0);
  for (int i = 0; i < std::min(pages, kPagesMeasuredAtOpen); ++i) measurePage(i);
  return Opened;
}

QSizeF PdfDocument::readPageSize(int index) const {
  const QSizeF size = doc_->pagePointSize(index);
  return size.width() > 0 && size.height() > 0 ? size : kA4Points;
}

bool PdfDocument::isPageMeasured(int index) const {
  return index >= 0 && index < pageCount_ && measured_[static_cast<size_t>(index)];
}

// True at most once per page, and only when a layout built on the estimate is now out of date.
bool PdfDocument::measurePage(int index) {
  if (!doc_ || index < 0 || index >= pageCount_ || measured_[static_cast<size_t>(index)]) return false;
  measured_[static_cast<size_t>(index)] = true;
  ++measuredCount_;
  const QSizeF size = readPageSize(index);
  widest_ = std::max(widest_, size.width());
  if (size == estimate_) return false;
  offEstimate_.emplace(index, size);
  return true;
}

QSizeF PdfDocument::pageSize(int index) const {
  if (index < 0 || index >= pageCount_) return {-1, -1};
  const auto off = offEstimate_.find(index);
  return off == offEstimate_.end() ? estimate_ : off->second;
}

QImage PdfDocument::renderPage(int index, int targetWidth) {
  if (!doc_ || index < 0 || index >= pageCount_ || targetWidth <= 0) return {};
  measurePage(index);
  const QSizeF points = pageSize(index);
  const double w = points.width();
  const double h = points.height();
  if (w <= 0 || h <= 0) return {};
  // A page of 100 x 2000 points asked for at 1000 wide gets min(10, 80, 4) = 4, so 400 x 8000: the
  // side limit can make the image narrower than asked.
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
