/*
 * Grabs a screen and shows the picture in a frameless overlay on top, where the user picks a
 * rectangle, marks it and sends, pins, saves or recognises it. startWithSetting clears the
 * permission first, may hide the calling window, and the grab's callback opens the overlay through
 * showOn. Mouse events then drive one of two modes, selecting or drawing, and setSelection keeps
 * the toolbar and the repainted area in step. Selection and marks use overlay coordinates and are
 * scaled to the shot's pixels when it is cut. finished_ is shared by the ways to end, so that only
 * the first one takes effect.
 */
#include "desktop/capture/screen_capture.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>

#include "desktop/capture/capture_hide_window.h"
#include "desktop/capture/capture_permission.h"
#include "desktop/capture/capture_save.h"
#include "desktop/capture/pinned_image.h"
#include "desktop/capture/screen_grabber.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/platform_window_hooks.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

// Both sides must reach this before the toolbar appears or a picture can be made.
constexpr int kMinSelection = 4;
constexpr int kDimAlpha = 110;
// Gives the desktop time to take the hidden window off the screen before the grab.
constexpr int kHideDelayMs = 300;
constexpr int kToolbarGap = 8;
constexpr int kIconSize = 18;
// Room around a mark for the pen's width, the arrow's head and the border.
constexpr int kMarkMargin = 20;
// Covers the selection border, whose pen is 2 pixels wide, when part of the overlay is repainted.
constexpr int kBorderMargin = 3;
const QSize kSizeLabel(96, 20);

bool bigEnough(const QRect& r) { return r.width() >= kMinSelection && r.height() >= kMinSelection; }

QRect sizeLabelRect(const QRect& selection) {
  // The 20 pixel label sits 24 above the selection, leaving a gap of 4. Near the top edge it is
  // held at 0 and overlaps the selection: a top of 100 gives 76, a top of 10 gives 0.
  return QRect(QPoint(selection.left(), std::max(0, selection.top() - 24)), kSizeLabel);
}

// Puts the hidden caller back when the overlay goes (however it ends), raised when it was active.
void restoreWindow(QPointer<QWidget> window, bool wasActive) {
  // The caller may have been destroyed while the overlay was open.
  if (!window) return;
  window->show();
  if (!wasActive) return;
  window->raise();
  window->activateWindow();
}

void grabAndShow(const I18n& i18n, QWidget* caller, QObject* context, QPointer<QWidget> hidden, bool wasActive,
                 std::function<void(ScreenCapture*)> started) {
  // The callback keeps this pointer, so the I18n must outlive the grab.
  const I18n* texts = &i18n;
  QScreen* screen = captureScreen(caller);
  grabScreen(screen, context,
             [texts, screen = QPointer<QScreen>(screen), hidden, wasActive, started](const QPixmap& picture,
                                                                                      GrabOutcome outcome) {
               // A refusal brings the window back before the notice. started isn't called on this
               // path, while other failures call it with null.
               if (outcome == GrabOutcome::Refused) {
                 restoreWindow(hidden, wasActive);
                 if (const auto& notice = capturePermissionHooks().notice) notice(hidden, *texts);
                 return;
               }
               ScreenCapture* overlay =
                   outcome == GrabOutcome::Grabbed && screen ? ScreenCapture::showOn(picture, screen, *texts) : nullptr;
               if (overlay == nullptr) {
                 restoreWindow(hidden, wasActive);
               } else if (hidden) {
                 // The overlay deletes itself on close, so its destruction covers every ending.
                 // With the window as context, the connection goes away if the window dies first.
                 QObject::connect(overlay, &QObject::destroyed, hidden,
                                  [hidden, wasActive] { restoreWindow(hidden, wasActive); });
               }
               if (started) started(overlay);
             });
}

void startGrab(const I18n& i18n, QPointer<QWidget> window, QObject* context,
               std::function<void(ScreenCapture*)> started) {
  if (window && window->isVisible() && captureHideWindow()) {
    // Read before hide(), which takes the active state away.
    const bool wasActive = window->isActiveWindow();
    window->hide();
    QPointer<QWidget> hidden = window;
    QTimer::singleShot(kHideDelayMs, context, [&i18n, hidden, context, wasActive, started] {
      grabAndShow(i18n, hidden, context, hidden, wasActive, started);
    });
    return;
  }
  // Nothing was hidden, so the null window and false leave restoreWindow nothing to do.
  grabAndShow(i18n, window, context, nullptr, false, std::move(started));
}

}  // namespace

QRect selectionRect(QPoint a, QPoint b, QSize bounds) {
  // The corners may come in either order and both pixels count: (50, 40) and (20, 10) give a 31 x
  // 31 rectangle at (20, 10). The part outside bounds is cut off.
  const QRect spanned(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                      QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
  return spanned.intersected(QRect(QPoint(0, 0), bounds));
}

ScreenCapture::ScreenCapture(const QPixmap& shot, const I18n& i18n, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), shot_(shot), i18n_(&i18n),
      penColor_(capturePalette().first()), ocrEnabled_(isOcrAvailable()) {
  setObjectName(QStringLiteral("screenCapture"));
  // close() therefore deletes the overlay, and the hidden caller is restored from its destroyed
  // signal.
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_MouseTracking);
  // Qt doesn't clear the background first, so paintEvent must cover each changed pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  // Logical size, not pixels: a 3840 x 2160 shot at ratio 2 makes a 1920 x 1080 overlay.
  const QSizeF size = shot_.deviceIndependentSize();
  resize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
}

void ScreenCapture::startWithSetting(const I18n& i18n, QWidget* window, QObject* context,
                                     std::function<void(ScreenCapture*)> started) {
  // Without a context nothing is started, and started isn't called.
  if (context == nullptr) return;
  QPointer<QWidget> weak(window);
  const CapturePermissionHooks& hooks = capturePermissionHooks();
  // The grab starts at once if there is no status hook, the status is 0, or there is no way to
  // ask. Otherwise it waits for the answer to the request.
  if (!hooks.status || hooks.status() == 0 || !hooks.request) {
    startGrab(i18n, weak, context, std::move(started));
    return;
  }
  const I18n* texts = &i18n;
  hooks.request(context, [texts, weak, context, started](bool allowed) {
    // A denial shows the notice, if one is set, and ends there without calling started.
    if (!allowed) {
      if (const auto& notice = capturePermissionHooks().notice) notice(weak, *texts);
      return;
    }
    startGrab(*texts, weak, context, started);
  });
}

ScreenCapture* ScreenCapture::grabUnderCursor(const I18n& i18n) {
  QScreen* screen = captureScreen(nullptr);
  ScreenCapture* overlay = nullptr;
  QObject guard;
  // The lambda holds locals by reference and guard lives only for this call, so the callback has
  // to run before grabScreen returns. If it doesn't, or the grab fails, the result is null.
  grabScreen(screen, &guard, [&](const QPixmap& picture, GrabOutcome outcome) {
    if (outcome == GrabOutcome::Grabbed) overlay = showOn(picture, screen, i18n);
  });
  return overlay;
}

ScreenCapture* ScreenCapture::showOn(const QPixmap& shot, QScreen* screen, const I18n& i18n) {
  if (shot.isNull() || screen == nullptr) return nullptr;
  auto* overlay = new ScreenCapture(shot, i18n);
  overlay->setGeometry(screen->geometry());
  // Creates the native window early, so that windowHandle() exists and the screen can be set
  // before the overlay is shown.
  overlay->create();
  if (QWindow* handle = overlay->windowHandle()) handle->setScreen(screen);
  overlay->showFullScreen();
  overlay->activateWindow();
  overlay->setFocus(Qt::OtherFocusReason);
  // From a global hotkey the desktop may refuse to activate the overlay; Escape must still reach it.
  overlay->grabKeyboard();
  return overlay;
}

// ---- Selection and toolbar ----

QRect ScreenCapture::selectionPaintRect(QRect selection) const {
  if (selection.isEmpty()) return {};
  QRect dirty = selection.adjusted(-kBorderMargin, -kBorderMargin, kBorderMargin, kBorderMargin);
  if (showSizeLabel_) dirty = dirty.united(sizeLabelRect(selection));
  return dirty;
}

void ScreenCapture::setSelection(QRect wanted) {
  const QRect before = selection_;
  selection_ = wanted.intersected(rect());
  // One form for "no selection", whatever empty rectangle the intersection gave; it contains no
  // point.
  if (selection_.isEmpty()) selection_ = QRect(0, 0, -1, -1);
  updateToolbar();
  // Only what changed: the dimming moves between the two selections, plus borders and labels.
  QRegion dirty = QRegion(before.isEmpty() ? rect() : before).xored(QRegion(selection_.isEmpty() ? rect() : selection_));
  dirty += selectionPaintRect(before);
  dirty += selectionPaintRect(selection_);
  // The hint text, drawn from 24 to 56, comes or goes when the selection appears or vanishes.
  if (before.isEmpty() != selection_.isEmpty()) dirty += QRect(0, 0, width(), 56);
  if (before.isEmpty() && selection_.isEmpty()) return;
  update(dirty);
}

bool ScreenCapture::isToolbarShown() const { return toolbar_ != nullptr && !toolbar_->isHidden(); }

void ScreenCapture::buildToolbar() {
  toolbar_ = new QWidget(this);
  toolbar_->setObjectName(QStringLiteral("captureToolbar"));
  toolbar_->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(4);
  auto addButton = [this, row](const QString& tipKey, const QString& name) {
    auto* button = new QToolButton(toolbar_);
    // A click on the toolbar must not take the focus from the overlay or an open text editor.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    if (!tipKey.isEmpty()) button->setToolTip(i18n_->tr(tipKey));
    if (!name.isEmpty()) button->setObjectName(name);
    row->addWidget(button);
    return button;
  };
  // Indexed by kind - 1, so the order must follow AnnotationKind from Rect to Mosaic. The icon
  // numbers, 33 + kind, rely on the same order.
  static const char* const kToolKeys[] = {"chat.capture_rect",  "chat.capture_ellipse", "chat.capture_arrow",
                                          "chat.capture_pen",   "chat.capture_text",    "chat.capture_mosaic"};
  QColor checked;
  for (int kind = AnnotationKind::Rect; kind <= AnnotationKind::Mosaic; ++kind) {
    QToolButton* button = addButton(QLatin1String(kToolKeys[kind - 1]), QString());
    button->setCheckable(true);
    if (!checked.isValid()) {
      // The style has to be applied before the palette is read. Light button text then means a
      // dark theme, which picks the brand colour for the checked icons.
      button->ensurePolished();
      const bool dark = button->palette().color(QPalette::ButtonText).lightness() > 127;
      checked = themeColor(dark).brand;
    }
    setButtonLineIcon(button, 33 + kind, kIconSize, checked);
    toolButtons_.insert(kind, button);
    connect(button, &QToolButton::clicked, this, [this, kind] { setTool(kind); });
  }
  for (const QColor& colour : capturePalette()) {
    QToolButton* swatch = addButton(QString(), QStringLiteral("captureSwatch"));
    swatch->setToolTip(colour.name());
    swatch->setFixedSize(16, 16);
    swatch->setStyleSheet(QStringLiteral("background: %1;").arg(colour.name()));
    // Changes the colour for later marks; those already added carry their own.
    connect(swatch, &QToolButton::clicked, this, [this, colour] { penColor_ = colour; });
  }
  if (ocrEnabled_) {
    QToolButton* ocr = addButton(QStringLiteral("chat.capture_ocr"), QStringLiteral("captureOcr"));
    ocr->setText(QStringLiteral("文"));
    connect(ocr, &QToolButton::clicked, this, &ScreenCapture::recognize);
  }
  // Read when the toolbar is first built, so a later change of the flag doesn't add or remove
  // these buttons.
  if (pinSaveEnabled_) {
    QToolButton* pinButton = addButton(QStringLiteral("chat.capture_pin"), QStringLiteral("capturePin"));
    setButtonLineIcon(pinButton, 4, kIconSize);
    connect(pinButton, &QToolButton::clicked, this, &ScreenCapture::pin);
    QToolButton* saveButton = addButton(QStringLiteral("chat.capture_save"), QStringLiteral("captureSave"));
    setButtonLineIcon(saveButton, 59, kIconSize);
    connect(saveButton, &QToolButton::clicked, this, [this] { save(); });
  }
  QToolButton* undoButton = addButton(QStringLiteral("chat.capture_undo"), QString());
  setButtonLineIcon(undoButton, 40, kIconSize);
  connect(undoButton, &QToolButton::clicked, this, &ScreenCapture::undo);
  QToolButton* cancelButton = addButton(QStringLiteral("chat.capture_cancel"), QString());
  setButtonLineIcon(cancelButton, 41, kIconSize);
  connect(cancelButton, &QToolButton::clicked, this, &ScreenCapture::cancel);
  QToolButton* doneButton = addButton(QStringLiteral("chat.capture_done"), QStringLiteral("captureDone"));
  setButtonLineIcon(doneButton, 42, kIconSize);
  connect(doneButton, &QToolButton::clicked, this, &ScreenCapture::accept);
  toolbar_->adjustSize();
}

void ScreenCapture::updateToolbar() {
  if (selecting_ || !bigEnough(selection_)) {
    if (toolbar_ != nullptr) toolbar_->hide();
    return;
  }
  // Built when the first usable selection needs it, then kept and moved.
  if (toolbar_ == nullptr) buildToolbar();
  const QSize hint = toolbar_->sizeHint();
  const int w = hint.width();
  const int h = hint.height();
  const int W = width();
  const int H = height();
  // Lines up the right edges; the + 1 is there because QRect::right() is the last pixel inside.
  // With w = 400 and a right of 1000, x is 601. A toolbar wider than the overlay takes 0, since
  // std::clamp needs its upper limit not below the lower.
  const int x = W - w <= 0 ? 0 : std::clamp(selection_.right() - w + 1, 0, W - w);
  // Below the selection if it fits, else above, else inside at the bottom. For a selection from 0
  // to 1079 on a 1080 high overlay and h = 40, the tries are 1087, -48 and finally 1031.
  int y = selection_.bottom() + kToolbarGap;
  if (y + h > H) y = selection_.top() - kToolbarGap - h;
  if (y < 0) y = selection_.bottom() - kToolbarGap - h;
  toolbar_->setGeometry(x, y, w, h);
  toolbar_->show();
  toolbar_->raise();
}

// ---- Tools and annotations ----

void ScreenCapture::setTool(int kind) {
  // An open text is kept as a mark before the tool changes.
  commitTextEdit();
  // Choosing the active tool again switches it off. The loop below then sets the checked states
  // from tool_, because a click has already flipped the button's own.
  tool_ = kind == tool_ ? int(AnnotationKind::None) : kind;
  for (auto it = toolButtons_.cbegin(); it != toolButtons_.cend(); ++it) it.value()->setChecked(it.key() == tool_);
  setCursor(tool_ == AnnotationKind::Text ? Qt::IBeamCursor : Qt::CrossCursor);
}

void ScreenCapture::addAnnotation(CaptureAnnotation a) {
  if (!isDrawable(a)) return;
  // Before the append, because the list stores a copy that later changes to a would not reach.
  prepareMosaic(a, shot_);
  annotations_.append(a);
  update();
}

void ScreenCapture::undo() {
  if (annotations_.isEmpty()) return;
  // Newest first. Once the list is empty and no tool is active, the selection can be dragged anew.
  annotations_.removeLast();
  update();
}

QRect ScreenCapture::currentPaintRect() const {
  if (current_.points.isEmpty()) return {};
  QRectF bounds(current_.points.first(), QSizeF(0, 0));
  if (current_.kind == AnnotationKind::Pen && current_.points.size() >= 2) {
    // Only the newest segment changes while a line is drawn.
    const QPointF a = current_.points.at(current_.points.size() - 2);
    const QPointF b = current_.points.last();
    bounds = QRectF(a, b).normalized();
  } else {
    // The other kinds are spanned by their first and last points, the two that a press sets up.
    bounds = bounds.united(QRectF(current_.points.first(), current_.points.last()).normalized());
  }
  return bounds.toAlignedRect().adjusted(-kMarkMargin, -kMarkMargin, kMarkMargin, kMarkMargin);
}

void ScreenCapture::finishDrawing() {
  drawing_ = false;
  // A stroke that isn't drawable is dropped, and the repaint below wipes its preview.
  if (isDrawable(current_)) {
    prepareMosaic(current_, shot_);
    annotations_.append(current_);
  }
  current_ = CaptureAnnotation{};
  update(selection_.adjusted(-kBorderMargin, -kBorderMargin, kBorderMargin, kBorderMargin));
}

// ---- Text editing ----

void ScreenCapture::startTextEdit(QPoint position) {
  // Finishes the previous editor, so at most one is open.
  commitTextEdit();
  textAnchor_ = position;
  textEditor_ = new QLineEdit(this);
  textEditor_->setObjectName(QStringLiteral("captureText"));
  textEditor_->setFrame(false);
  QFont font = textEditor_->font();
  font.setPixelSize(18);
  textEditor_->setFont(font);
  textEditor_->setStyleSheet(
      QStringLiteral("background: transparent; color: %1; border: 1px dashed %1;").arg(penColor_.name()));
  // Reaches to the selection's right edge but is at least 80 wide: with a right of 500, x = 300
  // gives 200 and x = 450 gives 80.
  textEditor_->setGeometry(position.x(), position.y(), std::max(80, selection_.right() - position.x()), 28);
  textEditor_->show();
  textEditor_->setFocus();
  textEditor_->installEventFilter(this);
}

void ScreenCapture::commitTextEdit() {
  QLineEdit* editor = textEditor_;
  if (editor == nullptr) return;
  // Cleared before the editor is hidden and loses focus, so a nested call returns at once and the
  // text isn't added twice.
  textEditor_ = nullptr;
  editor->removeEventFilter(this);
  CaptureAnnotation text;
  text.kind = AnnotationKind::Text;
  text.color = penColor_;
  // Offset from the editor's corner: an editor at (100, 50) puts the mark at (103, 54).
  text.points = {QPointF(textAnchor_) + QPointF(3.0, 4.0)};
  text.text = editor->text();
  if (isDrawable(text)) {
    annotations_.append(text);
    update();
  }
  // The editor lives on until the event loop deletes it, so it gives up its name and a search for
  // "captureText" won't find it.
  editor->setObjectName(QString());
  editor->hide();
  // Not a plain delete: eventFilter can call this while the editor's own key event is being
  // delivered.
  editor->deleteLater();
  setFocus(Qt::OtherFocusReason);
}

bool ScreenCapture::eventFilter(QObject* watched, QEvent* event) {
  if (watched != textEditor_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Returning true keeps the key from going further; in keyPressEvent, Return would finish the
  // whole capture and Escape would cancel it.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    commitTextEdit();
    return true;
  }
  if (key == Qt::Key_Escape) {
    // Emptied first, so that the shared clean-up in commitTextEdit runs without the typed text.
    textEditor_->clear();
    commitTextEdit();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Mouse and keys ----

void ScreenCapture::mousePressEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    cancel();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (tool_ != AnnotationKind::None && selection_.contains(position)) {
    if (tool_ == AnnotationKind::Text) {
      startTextEdit(position);
      return;
    }
    commitTextEdit();
    // Two equal points from the start: a move replaces the last one for most shapes and appends
    // for the pen.
    current_ = CaptureAnnotation{tool_, penColor_, {QPointF(position), QPointF(position)}, QString(), QImage()};
    currentDirty_ = currentPaintRect();
    drawing_ = true;
    return;
  }
  // The selection is frozen while a tool is active or marks exist, since the marks hold overlay
  // positions and don't move with it.
  if (!annotations_.isEmpty() || tool_ != AnnotationKind::None) return;
  anchor_ = position;
  if (selection_.contains(position)) {
    // Kept unless the press turns into a drag: a double click inside sends.
    pressPending_ = true;
    return;
  }
  // A press outside the old selection drops it and starts a new one from anchor_.
  selecting_ = true;
  setSelection(QRect(0, 0, -1, -1));
}

void ScreenCapture::mouseMoveEvent(QMouseEvent* event) {
  if (drawing_) {
    if (current_.kind == AnnotationKind::Pen) {
      current_.points.append(event->position());
    } else {
      current_.points.last() = event->position();
    }
    const QRect now = currentPaintRect();
    // A pen stroke only grows, so its newest piece is enough. Other shapes change as a whole, so
    // the area of the previous preview has to be wiped as well.
    update(current_.kind == AnnotationKind::Pen ? now : currentDirty_.united(now));
    currentDirty_ = now;
    return;
  }
  const QPoint position = event->position().toPoint();
  if (pressPending_) {
    // Small jitter during a click must not replace the selection. Once the distance is reached,
    // the new one still starts at the press point.
    if ((position - anchor_).manhattanLength() < QApplication::startDragDistance()) return;
    pressPending_ = false;
    selecting_ = true;
  }
  if (selecting_) setSelection(selectionRect(anchor_, position, size()));
}

void ScreenCapture::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (drawing_) {
    finishDrawing();
    return;
  }
  // A plain click inside leaves the selection as it was.
  if (pressPending_) {
    pressPending_ = false;
    return;
  }
  if (!selecting_) return;
  // Cleared before setSelection, because updateToolbar keeps the toolbar hidden while selecting_
  // is set.
  selecting_ = false;
  setSelection(selectionRect(anchor_, event->position().toPoint(), size()));
}

void ScreenCapture::mouseDoubleClickEvent(QMouseEvent* event) {
  pressPending_ = false;
  // With a tool active, two quick clicks must not send the picture.
  if (tool_ != AnnotationKind::None || !selection_.contains(event->position().toPoint())) return;
  commitTextEdit();
  accept();
}

void ScreenCapture::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Z && (event->modifiers() & Qt::ControlModifier)) {
    undo();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    commitTextEdit();
    accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- Painting ----

void ScreenCapture::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const double ratio = shot_.devicePixelRatio();
  const QRect overlay = rect();
  const bool hasSelection = !selection_.isEmpty();
  // Only the rectangles that changed: at 4K a full repaint is most of a frame.
  for (const QRect& part : event->region()) {
    const QRect target = part.intersected(overlay);
    if (target.isEmpty()) continue;
    // Each changed part starts again from the shot, so the half-transparent dimming below doesn't
    // build up over repeated repaints.
    painter.drawPixmap(target, shot_, scaleRect(target, ratio));
    QRegion dim(target);
    if (hasSelection) dim -= selection_;
    for (const QRect& dark : dim) painter.fillRect(dark, QColor(0, 0, 0, kDimAlpha));
  }
  if (!hasSelection) {
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 24, width(), 32), Qt::AlignHCenter | Qt::AlignTop,
                     i18n_->tr(QStringLiteral("chat.capture_hint")));
    return;
  }
  painter.save();
  // Marks are cut at the selection's edge on screen just as the finished picture cuts them.
  painter.setClipRect(selection_);
  for (const CaptureAnnotation& a : annotations_) paintAnnotation(painter, a, shot_);
  if (drawing_) paintAnnotation(painter, current_, shot_);
  painter.restore();
  painter.setPen(QPen(themeColor(false).brand, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  // A one pixel outline from drawRect reaches one past the rectangle's right and bottom, hence the
  // - 1.
  painter.drawRect(selection_.adjusted(0, 0, -1, -1));
  if (!showSizeLabel_) return;
  const QRect box = sizeLabelRect(selection_);
  painter.fillRect(box, QColor(0, 0, 0, 180));
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter,
                   QStringLiteral("%1 × %2").arg(selection_.width()).arg(selection_.height()));
}

// ---- Finishing ----

QPixmap ScreenCapture::composedPixmap() const {
  // A null pixmap makes accept, pin and save return with the overlay still open.
  if (!bigEnough(selection_)) return {};
  const double ratio = shot_.devicePixelRatio();
  QPixmap picture = shot_.copy(scaleRect(selection_, ratio));
  // Set before the painter opens, so marks are drawn in logical units at the shot's full
  // resolution.
  picture.setDevicePixelRatio(ratio);
  if (annotations_.isEmpty()) return picture;
  QPainter painter(&picture);
  // Moves the selection's corner to the origin: with a selection at (100, 50), a mark at (130, 90)
  // lands on (30, 40).
  painter.translate(-QPointF(selection_.topLeft()));
  for (const CaptureAnnotation& a : annotations_) paintAnnotation(painter, a, shot_);
  return picture;
}

void ScreenCapture::accept() {
  commitTextEdit();
  const QPixmap picture = composedPixmap();
  if (picture.isNull() || finished_) return;
  // Set before the signal, so a slot that calls back into the overlay can't end it a second time.
  finished_ = true;
  emit captured(picture);
  close();
}

void ScreenCapture::pin() {
  commitTextEdit();
  const QPixmap picture = composedPixmap();
  if (picture.isNull() || finished_) return;
  // Placed while the overlay is still there to map the corner to the screen. It gets no parent, so
  // it outlives the overlay, but it does refer to the same I18n. Neither captured nor canceled is
  // emitted for a pin.
  auto* pinned = new PinnedImage(picture, mapToGlobal(selection_.topLeft()), *i18n_);
  finished_ = true;
  close();
  pinned->show();
  pinned->raise();
  pinned->activateWindow();
}

QString ScreenCapture::save() {
  commitTextEdit();
  const QPixmap picture = composedPixmap();
  if (picture.isNull() || finished_) return {};
  finished_ = true;
  // The overlay stays above other windows and holds the keyboard, so both are given up before the
  // user is asked for a file.
  hide();
  releaseKeyboard();
  // The overlay could be deleted before savePixmapAs returns. From here on the code uses locals,
  // and closes only if self is still set.
  QPointer<ScreenCapture> self(this);
  const I18n& i18n = *i18n_;
  bool failed = false;
  const QString path = savePixmapAs(nullptr, i18n.tr(QStringLiteral("chat.capture_save")), picture, &failed);
  // The capture would be lost silently: say so before the overlay goes.
  if (failed) showSaveFailedNotice(nullptr, i18n);
  if (self) close();
  return path;
}

void ScreenCapture::recognize() {
  if (finished_ || !bigEnough(selection_)) return;
  const double ratio = shot_.devicePixelRatio();
  // Cut from the bare shot, so marks drawn over the text don't get into the recognition. An open
  // text editor isn't committed either.
  QImage image = shot_.copy(scaleRect(selection_, ratio)).toImage();
  image.setDevicePixelRatio(ratio);
  finished_ = true;
  emit recognizeRequested(image);
  close();
}

void ScreenCapture::cancel() {
  // Unlike the other endings this needs no usable selection. The check keeps canceled from
  // following a capture that has already been delivered.
  if (finished_) return;
  finished_ = true;
  emit canceled();
  close();
}

}  // namespace pellumo::desktop
