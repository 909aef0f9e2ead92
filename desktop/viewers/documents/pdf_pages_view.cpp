#include "desktop/viewers/documents/pdf_pages_view.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "desktop/viewers/documents/pdf_document.h"

namespace pellumo::desktop {

namespace {

constexpr int kSingleStep = 40;
constexpr double kZoomEpsilon = 0.000001;
constexpr double kWheelFactor = 1.2;

int roundAway(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

PdfPagesView::PdfPagesView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("docPages"));
  viewport()->setObjectName(QStringLiteral("docPagesViewport"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(kSingleStep);
  horizontalScrollBar()->setSingleStep(kSingleStep);
  setStyleSheet(QStringLiteral("#docPages, #docPagesViewport { background: %1; border: none; }")
                    .arg(QColor(0x28, 0x28, 0x28).name()));
  imageCache_.setMaxCost(kCacheKiB);
  relayout();
}

bool PdfPagesView::hasPages() const { return document_ != nullptr && document_->pageCount() > 0; }

double PdfPagesView::fitZoom() const {
  double maxWidth = 0;
  for (int i = 0; i < document_->pageCount(); ++i) maxWidth = std::max(maxWidth, document_->pageSize(i).width());
  const int available = viewport()->width() - verticalScrollBar()->sizeHint().width() - 2 * kMargin;
  const double zoom = std::max(available, 1) / (maxWidth * 96.0 / 72.0);
  return std::clamp(zoom, kMinZoom, kMaxFitZoom);
}

double PdfPagesView::defaultZoom() const { return hasPages() ? fitZoom() : 1.0; }

void PdfPagesView::setDocument(PdfDocument* document) {
  document_ = document;
  imageCache_.clear();
  oversizeKey_.clear();
  oversizeImage_ = QImage();
  currentPage_ = -1;
  fitWidth_ = true;
  zoom_ = defaultZoom();
  relayout();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  emit zoomChanged(zoom_);
  updateCurrentPage();
}

void PdfPagesView::setZoom(double zoom) {
  fitWidth_ = false;
  const double next = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (std::abs(next - zoom_) < kZoomEpsilon) return;
  const int oldHeight = contentHeight_;
  const double centre = verticalScrollBar()->value() + viewport()->height() * 0.5;
  zoom_ = next;
  relayout();
  const double value = centre / std::max(oldHeight, 1) * contentHeight_ - viewport()->height() * 0.5;
  verticalScrollBar()->setValue(static_cast<int>(value));
  viewport()->update();
  emit zoomChanged(zoom_);
  updateCurrentPage();
}

void PdfPagesView::fitToWidth() {
  const bool pages = hasPages();
  const int page = pages ? currentPage() : -1;
  const double oldZoom = zoom_;
  zoom_ = defaultZoom();
  fitWidth_ = true;
  relayout();
  if (pages && page >= 0 && page < pageRects_.size() && std::abs(zoom_ - oldZoom) > kZoomEpsilon) scrollToPage(page);
  viewport()->update();
  emit zoomChanged(zoom_);
}

void PdfPagesView::scrollToPage(int index) {
  verticalScrollBar()->setValue(pageRects_.at(index).top() - kMargin);
  viewport()->update();
  updateCurrentPage();
}

void PdfPagesView::goToPage(int index) {
  if (index >= 0 && index < pageRects_.size()) scrollToPage(index);
}

int PdfPagesView::currentPage() const {
  if (pageRects_.isEmpty()) return -1;
  const int middle = verticalScrollBar()->value() + viewport()->height() / 2;
  for (int i = 0; i < pageRects_.size(); ++i) {
    if (pageRects_.at(i).bottom() + 11 >= middle) return i;
  }
  return static_cast<int>(pageRects_.size()) - 1;
}

QRect PdfPagesView::pageRect(int index) const {
  if (index < 0 || index >= pageRects_.size()) return {};
  return pageRects_.at(index);
}

void PdfPagesView::relayout() {
  pageRects_.clear();
  int y = kMargin;
  int widest = 0;
  const double ppp = pixelsPerPoint();
  const int pages = document_ != nullptr ? document_->pageCount() : 0;
  for (int i = 0; i < pages; ++i) {
    const QSizeF size = document_->pageSize(i);
    const int pw = std::max(1, roundAway(size.width() * ppp));
    const int ph = std::max(1, roundAway(size.height() * ppp));
    pageRects_.append(QRect(0, y, pw, ph));
    y += ph + kMargin;
    widest = std::max(widest, pw);
  }
  contentHeight_ = y;
  contentWidth_ = widest + 2 * kMargin;
  const int span = std::max(viewport()->width(), contentWidth_);
  for (QRect& rect : pageRects_) rect.moveLeft((span - rect.width()) / 2);

  QScrollBar* vertical = verticalScrollBar();
  vertical->setPageStep(viewport()->height());
  vertical->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setPageStep(viewport()->width());
  horizontal->setRange(0, std::max(0, contentWidth_ - viewport()->width()));
}

void PdfPagesView::updateCurrentPage() {
  const int page = currentPage();
  if (page == currentPage_) return;
  currentPage_ = page;
  emit currentPageChanged(page);
}

QImage PdfPagesView::pageImage(int index, int pixelWidth) {
  const QString key = QStringLiteral("%1|%2").arg(index).arg(pixelWidth);
  if (QImage* cached = imageCache_.object(key)) return *cached;
  if (key == oversizeKey_) return oversizeImage_;
  if (document_ == nullptr) return {};
  const QImage image = document_->renderPage(index, pixelWidth);
  if (image.isNull()) return {};
  const qsizetype bytes = image.sizeInBytes();
  const qsizetype cost = bytes < 2048 ? 1 : bytes / 1024;
  if (cost > kCacheKiB) {
    oversizeKey_ = key;
    oversizeImage_ = image;
    return image;
  }
  imageCache_.insert(key, new QImage(image), cost);
  return image;
}

void PdfPagesView::paintEvent(QPaintEvent*) {
  if (document_ == nullptr) return;
  QPainter painter(viewport());
  const int dx = horizontalScrollBar()->value();
  const int dy = verticalScrollBar()->value();
  const QRect visible(dx, dy, viewport()->width(), viewport()->height());
  const double ratio = devicePixelRatioF();
  for (int i = 0; i < pageRects_.size(); ++i) {
    const QRect& content = pageRects_.at(i);
    if (!content.intersects(visible)) continue;
    const QRect rect = content.translated(-dx, -dy);
    // A rendered page is opaque paper; white stands in for one that cannot render.
    const QImage image = pageImage(i, roundAway(rect.width() * ratio));
    if (image.isNull()) {
      painter.fillRect(rect, Qt::white);
    } else {
      painter.drawImage(rect, image, image.rect());
    }
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
}

void PdfPagesView::keyPressEvent(QKeyEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_PageDown:
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      break;
    case Qt::Key_PageUp:
      bar->triggerAction(QAbstractSlider::SliderPageStepSub);
      break;
    case Qt::Key_Down:
      bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    case Qt::Key_Up:
      bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Home:
      bar->setValue(0);
      break;
    case Qt::Key_End:
      bar->setValue(bar->maximum());
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

void PdfPagesView::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) setZoom(zoom_ * std::pow(kWheelFactor, steps));
  event->accept();
}

void PdfPagesView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (fitWidth_) {
    zoom_ = defaultZoom();
    emit zoomChanged(zoom_);
  }
  relayout();
  updateCurrentPage();
}

void PdfPagesView::scrollContentsBy(int, int) {
  viewport()->update();
  updateCurrentPage();
}

}  // namespace pellumo::desktop
