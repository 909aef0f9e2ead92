/*
 * Shows a captured pixmap in a frameless window that stays on top, and lets the user drag, zoom,
 * copy, save or close it. Zoom changes the window's fixed size and painting stretches the pixmap
 * to fill it, while copying and saving use the pixmap at its full resolution. The window deletes
 * itself on close, so it must be created with new, and the translations must outlive it.
 */
#include "desktop/capture/pinned_image.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "desktop/capture/capture_save.h"
#include "desktop/capture/screen_grabber.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {
constexpr double kMinZoom = 0.2;
constexpr double kMaxZoom = 4.0;
constexpr double kZoomStep = 0.1;
}  // namespace

PinnedImage::PinnedImage(const QPixmap& pixmap, QPoint globalPos, const I18n& i18n, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), pixmap_(pixmap), i18n_(&i18n) {
  setObjectName(QStringLiteral("pinnedImage"));
  setAttribute(Qt::WA_DeleteOnClose);
  setCursor(Qt::SizeAllCursor);
  applySize();
  move(globalPos);
}

void PinnedImage::applySize() {
  // Measured in logical pixels: a pixmap 600 wide at ratio 2 shows 300 wide, and 60 at the
  // smallest zoom. The lower bound of 1 keeps a thin picture from vanishing.
  const QSizeF logical = pixmap_.deviceIndependentSize() * zoom_;
  setFixedSize(std::max(1, static_cast<int>(std::lround(logical.width()))),
               std::max(1, static_cast<int>(std::lround(logical.height()))));
}

void PinnedImage::setZoom(double z) {
  zoom_ = std::clamp(z, kMinZoom, kMaxZoom);
  applySize();
  update();
}

void PinnedImage::copy() { QGuiApplication::clipboard()->setPixmap(pixmap_, QClipboard::Clipboard); }

void PinnedImage::saveAs() {
  QPointer<PinnedImage> self(this);
  bool failed = false;
  // The window can be closed and deleted while the dialog runs, so the picture and the
  // translations are taken out first and no member is used afterwards.
  const QPixmap picture = pixmap_;
  const I18n& i18n = *i18n_;
  savePixmapAs(this, i18n.tr(QStringLiteral("files.save_as")), picture, &failed);
  // If the window is gone, `self` is null and the notice appears without a parent.
  if (failed) showSaveFailedNotice(self, i18n);
}

void PinnedImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // Wayland clients cannot place windows: the compositor moves it.
  if (usesScreenshotPortal() && windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  // Keeps the grabbed point under the pointer: a press at (130, 120) on a window at (100, 100)
  // stores (30, 20), and a move to (180, 150) puts the window at (150, 130).
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PinnedImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) close();
}

void PinnedImage::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // No release handler clears the flag; a move without the left button ends the drag.
  if (!(event->buttons() & Qt::LeftButton)) {
    dragging_ = false;
    return;
  }
  move(event->globalPosition().toPoint() - dragOffset_);
}

void PinnedImage::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120, so a delta of 240 takes the zoom from 1.0 to 1.2; setZoom keeps the
  // result between 0.2 and 4.0.
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) setZoom(zoom_ + kZoomStep * steps);
  event->accept();
}

void PinnedImage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PinnedImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawPixmap(rect(), pixmap_);
  // Light window text is taken as the sign of a dark theme.
  const bool dark = palette().color(QPalette::WindowText).lightness() > 128;
  painter.setPen(QPen(themeColor(dark).brand, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel outline covers one pixel more than its rectangle's size, so the size is cut by one
  // to keep the right and bottom edges inside.
  painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

void PinnedImage::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("pinnedImageMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction(i18n_->tr(QStringLiteral("chat.copy"))), &QAction::triggered, this, &PinnedImage::copy);
  connect(menu->addAction(i18n_->tr(QStringLiteral("files.save_as"))), &QAction::triggered, this,
          &PinnedImage::saveAs);
  menu->addSeparator();
  connect(menu->addAction(i18n_->tr(QStringLiteral("chat.pin_close"))), &QAction::triggered, this,
          &QWidget::close);
  // popup returns at once, so the menu lives on the heap and deletes itself when closed.
  menu->popup(event->globalPos());
}

}  // namespace pellumo::desktop
