/*
 * Shows a document's pages as one centred, scrolling column, at a zoom that either follows the
 * view's width or was set explicitly. relayout() turns page sizes into pixels, keeping one
 * estimated size and a sorted list of the pages that differ, so positions come from arithmetic and
 * binary search. Painting drives the measuring: paintEvent() has the pages in view measured, which
 * may lay out again and change the zoom, and only then draws them through the image cache. A
 * change of zoom_ or of the measured sizes needs a relayout() before positions are right again.
 */
#include "desktop/viewers/documents/pdf_pages_view.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/viewers/documents/pdf_document.h"

namespace pellumo::desktop {

namespace {

constexpr int kSingleStep = 40;
// Zooms closer than this count as equal, so rounding errors cause no new layout or jump.
constexpr double kZoomEpsilon = 0.000001;
constexpr double kWheelFactor = 1.2;

// Content beyond this height (a hostile document of huge pages) cannot be scrolled to.
constexpr qint64 kMaxContentHeight = std::numeric_limits<int>::max() / 2;
// Rounds of measuring the pages in view: each may bring other pages into view.
constexpr int kMeasureRounds = 4;

int roundAway(double value) { return static_cast<int>(std::lround(value)); }

// At least 1 pixel, so even a tiny page takes up height and can be drawn; 595 points at 4/3 pixels
// per point give 793.
int pixels(double points, double ppp) {
  return static_cast<int>(std::clamp<double>(std::lround(points * ppp), 1, kMaxContentHeight));
}

int clampedInt(qint64 value) { return static_cast<int>(std::clamp<qint64>(value, 0, kMaxContentHeight)); }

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
  // Needed even without a document: it gives extraBefore_ the first entry that pageTop() reads.
  relayout();
}

bool PdfPagesView::hasPages() const { return document_ != nullptr && document_->pageCount() > 0; }

int PdfPagesView::pageCount() const { return document_ != nullptr ? document_->pageCount() : 0; }

// From the widest page measured so far: a wider one found later fits the view anew.
double PdfPagesView::fitZoom() const {
  // Needs a document; defaultZoom() checks for one before calling.
  const double maxWidth = std::max(document_->widestMeasuredWidth(), document_->estimatedPageSize().width());
  const int available = viewport()->width() - verticalScrollBar()->sizeHint().width() - 2 * kMargin;
  // At zoom 1 a point is 96/72 pixels: a page 595 points wide takes about 793, so 1190 available
  // pixels give a zoom of 1.5.
  const double zoom = std::max(available, 1) / (maxWidth * 96.0 / 72.0);
  return std::clamp(zoom, kMinZoom, kMaxFitZoom);
}

double PdfPagesView::defaultZoom() const { return hasPages() ? fitZoom() : 1.0; }

void PdfPagesView::setDocument(PdfDocument* document) {
  document_ = document;
  // The keys name only page and width, so images of the previous document would be taken for the
  // new one's.
  imageCache_.clear();
  oversizeKey_.clear();
  oversizeImage_ = QImage();
  // Makes the first page be announced again even if the previous document also stood at page 0.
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
  // Set before the early return: asking for the zoom already in use still stops it from following
  // the width.
  fitWidth_ = false;
  const double next = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (std::abs(next - zoom_) < kZoomEpsilon) return;
  zoomKeepingCentre(next);
  viewport()->update();
  updateCurrentPage();
}

void PdfPagesView::zoomKeepingCentre(double zoom) {
  // Height and centre are read first, since relayout() replaces the height and may clip the scroll
  // value.
  const int oldHeight = contentHeight_;
  const double centre = verticalScrollBar()->value() + viewport()->height() * 0.5;
  zoom_ = zoom;
  relayout();
  // With a view 800 high at 4600 of 10000, the centre is 5000; if the content grows to 12000 the
  // value becomes 6000 - 400 = 5600. Margins do not scale, so the point held is approximate.
  const double value = centre / std::max(oldHeight, 1) * contentHeight_ - viewport()->height() * 0.5;
  verticalScrollBar()->setValue(static_cast<int>(value));
  emit zoomChanged(zoom_);
}

void PdfPagesView::fitToWidth() {
  const bool pages = hasPages();
  // Taken before the layout changes, when the scroll value still matches the old positions.
  const int page = pages ? currentPage() : -1;
  const double oldZoom = zoom_;
  zoom_ = defaultZoom();
  fitWidth_ = true;
  relayout();
  // An unchanged zoom leaves the view where it is instead of jumping to the top of the page.
  if (pages && page >= 0 && page < pageCount() && std::abs(zoom_ - oldZoom) > kZoomEpsilon) scrollToPage(page);
  viewport()->update();
  emit zoomChanged(zoom_);
}

void PdfPagesView::scrollToPage(int index) {
  verticalScrollBar()->setValue(clampedInt(pageTop(index) - kMargin));
  viewport()->update();
  updateCurrentPage();
}

void PdfPagesView::goToPage(int index) {
  if (index >= 0 && index < pageCount()) scrollToPage(index);
}

// The first page whose bottom + 11 reaches the middle line, else the last: bottoms grow with the
// index, so a binary search finds it.
int PdfPagesView::currentPage() const {
  const int count = pageCount();
  if (count == 0) return -1;
  const qint64 middle = verticalScrollBar()->value() + viewport()->height() / 2;
  int low = 0;
  int high = count - 1;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (pageTop(mid) + pageHeight(mid) - 1 + 11 >= middle) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// The last page whose top is at or above y: a y in the gap between two pages gives the upper one,
// and a y above the first page gives 0.
int PdfPagesView::pageAt(int y) const {
  const int count = pageCount();
  if (count == 0) return -1;
  int low = 0;
  int high = count - 1;
  while (low < high) {
    // Rounded up, because low = mid would never end otherwise: with low 3 and high 4, rounding
    // down gives 3 again.
    const int mid = low + (high - low + 1) / 2;
    if (pageTop(mid) <= y) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

QRect PdfPagesView::pageRect(int index) const {
  if (index < 0 || index >= pageCount()) return {};
  const int width = pageWidth(index);
  // When the content is wider than the view, pages are centred in the content, so the left edge
  // stays reachable by scrolling.
  const int span = std::max(viewport()->width(), contentWidth_);
  return QRect((span - width) / 2, clampedInt(pageTop(index)), width, pageHeight(index));
}

// Also the number of listed pages before `index`, which is what makes it the right position in
// extraBefore_.
size_t PdfPagesView::offPosition(int index) const {
  const auto it = std::lower_bound(offPages_.begin(), offPages_.end(), index,
                                   [](const OffPage& page, int value) { return page.index < value; });
  return static_cast<size_t>(it - offPages_.begin());
}

// With an estimated height of 1000 and page 2 measured at 1200, extraBefore_ is {0, 200}: page 2
// still adds 0, page 3 adds 200. The page count itself is a valid index and gives the end of the
// content.
qint64 PdfPagesView::pageTop(int index) const {
  return kMargin + qint64(index) * (estimatedHeight_ + kMargin) + extraBefore_[offPosition(index)];
}

int PdfPagesView::pageHeight(int index) const {
  const size_t at = offPosition(index);
  // The index must be compared, since offPosition() gives the next listed page when this one is
  // not listed.
  return at < offPages_.size() && offPages_[at].index == index ? offPages_[at].height : estimatedHeight_;
}

int PdfPagesView::pageWidth(int index) const {
  const size_t at = offPosition(index);
  return at < offPages_.size() && offPages_[at].index == index ? offPages_[at].width : estimatedWidth_;
}

// Walks only the pages measured off the estimate, never the whole document.
void PdfPagesView::relayout() {
  offPages_.clear();
  extraBefore_.assign(1, 0);
  const double ppp = pixelsPerPoint();
  const int count = pageCount();
  int widest = 0;
  if (count > 0) {
    const QSizeF estimate = document_->estimatedPageSize();
    estimatedWidth_ = pixels(estimate.width(), ppp);
    estimatedHeight_ = pixels(estimate.height(), ppp);
    widest = estimatedWidth_;
    const auto& off = document_->pagesOffEstimate();
    offPages_.reserve(off.size());
    extraBefore_.reserve(off.size() + 1);
    // The map runs in ascending index order, which the binary search in offPosition() relies on.
    for (const auto& [index, size] : off) {
      const OffPage page{index, pixels(size.width(), ppp), pixels(size.height(), ppp)};
      offPages_.push_back(page);
      extraBefore_.push_back(extraBefore_.back() + page.height - estimatedHeight_);
      widest = std::max(widest, page.width);
    }
  } else {
    estimatedWidth_ = 0;
    estimatedHeight_ = 0;
  }
  contentHeight_ = clampedInt(pageTop(count));
  contentWidth_ = widest + 2 * kMargin;

  // The scroll bars come last: a new range can clip the value and so call scrollContentsBy(),
  // which already reads the new layout.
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
  // Cost is in KiB, like the cache's limit, and at least 1: an 800 x 1000 image of 4 bytes a pixel
  // costs 3125.
  const qsizetype cost = bytes < 2048 ? 1 : bytes / 1024;
  // QCache deletes at once an object that costs more than its limit, so such an image gets a slot
  // of its own; otherwise each repaint would render it again.
  if (cost > kCacheKiB) {
    oversizeKey_ = key;
    oversizeImage_ = image;
    return image;
  }
  // The cache owns this copy and may drop it at any insert; the caller's image shares the pixels
  // and stays valid.
  imageCache_.insert(key, new QImage(image), cost);
  return image;
}

bool PdfPagesView::measureVisiblePages() {
  if (!hasPages()) return false;
  bool changed = false;
  for (int round = 0; round < kMeasureRounds; ++round) {
    const int top = verticalScrollBar()->value();
    const qint64 bottom = qint64(top) + viewport()->height();
    bool moved = false;
    // Measuring leaves the positions alone until the relayout below, so the loop's bounds hold
    // while it runs.
    for (int i = pageAt(top); i < pageCount() && pageTop(i) < bottom; ++i) {
      if (!document_->isPageMeasured(i) && document_->measurePage(i)) moved = true;
    }
    if (!moved) break;
    changed = true;
    // The pages measured start at the top one, whose top stays: the scroll value holds.
    if (fitWidth_ && std::abs(defaultZoom() - zoom_) > kZoomEpsilon) {
      // A wider page lowers the fitting zoom; this call does its own relayout.
      zoomKeepingCentre(defaultZoom());
    } else {
      relayout();
    }
  }
  return changed;
}

void PdfPagesView::paintEvent(QPaintEvent*) {
  if (document_ == nullptr) return;
  // Comes before the scroll values are read, because a new layout can move them.
  if (measureVisiblePages()) updateCurrentPage();
  QPainter painter(viewport());
  const int dx = horizontalScrollBar()->value();
  const int dy = verticalScrollBar()->value();
  const QRect visible(dx, dy, viewport()->width(), viewport()->height());
  // Pages are rendered in device pixels: a page 794 wide at ratio 1.5 asks for an image 1191 wide,
  // drawn back into 794.
  const double ratio = devicePixelRatioF();
  for (int i = std::max(0, pageAt(dy)); i < pageCount() && pageTop(i) < qint64(dy) + visible.height(); ++i) {
    const QRect content = pageRect(i);
    // The first page may end above the view when the view's top lies in a gap.
    if (!content.intersects(visible)) continue;
    const QRect rect = content.translated(-dx, -dy);
    // A rendered page is opaque paper; white stands in for one that cannot render.
    const QImage image = pageImage(i, roundAway(rect.width() * ratio));
    if (image.isNull()) {
      painter.fillRect(rect, Qt::white);
    } else {
      // Scales to the page's rectangle, as the image is smaller when the renderer's side limit
      // applied.
      painter.drawImage(rect, image, image.rect());
    }
    painter.setPen(QColor(0, 0, 0, 90));
    // A one-pixel outline reaches one pixel past the rectangle's size, hence the smaller one.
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
      // The base class decides whether an unhandled key is accepted, so accept() below is skipped.
      return;
  }
  event->accept();
}

void PdfPagesView::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // One wheel notch is 120: a fine-grained 60 is half a step, a factor of about 1.095, and two of
  // them make the full 1.2.
  const double steps = event->angleDelta().y() / 120.0;
  // A purely sideways turn gives 0 steps and must not reach setZoom(), which would end the fit to
  // width.
  if (steps != 0) setZoom(zoom_ * std::pow(kWheelFactor, steps));
  event->accept();
}

void PdfPagesView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (fitWidth_) {
    zoom_ = defaultZoom();
    emit zoomChanged(zoom_);
  }
  // Needed at a fixed zoom too, as the scroll ranges and page steps depend on the view's size.
  relayout();
  updateCurrentPage();
}

// Qt calls this when a scroll bar's value changes, so keys, wheel and jumps to a page all repaint
// and update the current page here. The distances are not needed: painting reads the scroll values
// afresh.
void PdfPagesView::scrollContentsBy(int, int) {
  viewport()->update();
  updateCurrentPage();
}

}  // namespace pellumo::desktop
