/*
 * Runs a top-level window around one chat panel with its own size, pin state and header dragging.
 * setPinned is the single path for the header's pin button and for the pin in a native title bar;
 * it keeps the flag, the window level and both buttons in step. The native title bar is set up
 * when the window is shown, because the platform calls work on a shown window, and the header
 * button stays visible where that fails. Dragging is a small state machine in the event filter on
 * the panel's header.
 */
#include "desktop/chat/actions/chat_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include "desktop/ui/platform_window_hooks.h"
#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {

namespace {

const char* const kSizeKey = "chatWindow/size";

}  // namespace

// The translations are kept by pointer, so they must outlive the window. The window has no parent
// and deletes itself on close; holders of a pointer to it need a guard.
ChatWindow::ChatWindow(const QString& convId, const QString& title, const I18n& i18n)
    : QWidget(nullptr, Qt::Window), i18n_(&i18n), convId_(convId) {
    panel_ = new ChatPanel(i18n, this, true);
    installChatPanelParts(i18n, panel_);
    setObjectName(QStringLiteral("chatWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinWidth, kMinHeight);
    QSize size = QSettings().value(QLatin1String(kSizeKey), QSize(kMinWidth, kMinHeight)).toSize();
    // A stored size below the minimum is raised per dimension: 300 x 600 becomes 380 x 600.
    size = size.expandedTo(QSize(kMinWidth, kMinHeight));
    resize(size);
    if (QGuiApplication::platformName() == QLatin1String("cocoa")) {
        setWindowFlags(windowFlags() | Qt::WindowFlags(0x00400000) | Qt::WindowFlags(0x00800000));
        setAttribute(Qt::WA_StyledBackground);
    }
    placeOnFirstShow(this);

    pinButton_ = new QPushButton;
    QIcon icon;
    const qreal dpr = devicePixelRatioF();
    // The grey pixmap belongs to the unchecked state and the blue one to the checked state, so the
    // button changes its picture by itself when toggled.
    icon.addPixmap(renderLineIcon(4, 18, QColor(0x99, 0x99, 0x99), dpr, false), QIcon::Normal, QIcon::Off);
    icon.addPixmap(renderLineIcon(4, 18, QColor(0x2F, 0x6B, 0xFF), dpr, false), QIcon::Normal, QIcon::On);
    pinButton_->setIcon(icon);
    pinButton_->setIconSize(QSize(18, 18));
    pinButton_->setObjectName(QStringLiteral("chatWindowPin"));
    pinButton_->setFlat(true);
    pinButton_->setCheckable(true);
    pinButton_->setFocusPolicy(Qt::NoFocus);
    pinButton_->setToolTip(i18n.tr(QStringLiteral("chat.window_pin")));
    connect(pinButton_, &QPushButton::toggled, this, &ChatWindow::setPinned);
    panel_->addHeaderWidget(pinButton_);
    if (auto* header = panel_->findChild<QWidget*>(QStringLiteral("chatHeader"))) header->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel_);

    panel_->setConversation(convId, title, {}, 0);
    panel_->setTitle(title);
    setWindowTitle(panel_->title());
    auto* close = new QShortcut(QKeySequence::Close, this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

void ChatWindow::setTitle(const QString& title, qsizetype nameLength) {
    // The panel gets the title first and the window title is read back from it, so both show the
    // same text.
    panel_->setTitle(title, nameLength);
    setWindowTitle(panel_->title());
}

QString ChatWindow::pinToolTip() const {
    return i18n_->tr(pinned_ ? QStringLiteral("chat.window_unpin") : QStringLiteral("chat.window_pin"));
}

void ChatWindow::applyStayOnTop() {
    // The native call needs a window handle and changes the level without touching Qt's flags. The
    // flag route below is the fallback, and it does nothing when the flag already matches, which
    // avoids a needless hide and show.
    if (windowHandle() && setNativeStayOnTop(this, pinned_)) return;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == pinned_) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, pinned_);
    // Changing a window flag hides the window.
    if (visible) show();
}

void ChatWindow::setPinned(bool pinned) {
    // This check also ends the loop with the button: setChecked below emits toggled, which calls
    // back here with the value pinned_ already has. For that reason pinned_ must be set before the
    // button is.
    if (pinned == pinned_) return;
    pinned_ = pinned;
    applyStayOnTop();
    pinButton_->setChecked(pinned_);
    pinButton_->setToolTip(pinToolTip());
    applyNativeWindowStyle(this, pinned_, pinButton_->toolTip());
}

bool ChatWindow::isDarkPalette() const {
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    return palette().color(QPalette::Current, QPalette::Window).lightness() < 128;
}

QImage ChatWindow::pinImage(const QColor& color, qreal dpr) {
    const int side = qRound(16 * dpr);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Setting the ratio before the painter starts lets the path below use 16-unit coordinates at
    // every scale: at 1.5 the image has 24 x 24 pixels and the drawing code stays the same.
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.translate(0.35, 0);
    QPainterPath head;
    head.moveTo(5.75, 0.8);
    head.lineTo(10.25, 0.8);
    head.quadTo(11, 1, 10.5, 2.5);
    head.lineTo(9.9, 3.8);
    head.quadTo(9.75, 4.5, 10.25, 5);
    head.lineTo(12.5, 8.5);
    head.quadTo(13.25, 9.75, 12, 9.75);
    head.lineTo(4, 9.75);
    head.quadTo(2.75, 9.75, 3.5, 8.5);
    head.lineTo(5.75, 5);
    head.quadTo(6.25, 4.5, 6.1, 3.8);
    head.lineTo(5.5, 2.5);
    head.quadTo(5, 1, 5.75, 0.8);
    head.closeSubpath();
    p.drawPath(head);
    p.drawLine(QPointF(8, 9.75), QPointF(8, 14.9));
    return image;
}

void ChatWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs again on later shows until a native title bar has been adopted; after that the block is
    // skipped.
    if (!nativeTitleBar_) {
        const ThemePalette colors = themeColor(isDarkPalette());
        const qreal dpr = devicePixelRatioF();
        const QImage off = pinImage(colors.textSecondary, dpr);
        const QImage on = pinImage(colors.brand, dpr);
        const QString tip = pinToolTip();
        // The platform side keeps this callback, so it checks a guarded pointer instead of relying
        // on the window still being there.
        QPointer<ChatWindow> self(this);
        nativeTitleBar_ = adoptNativeTitleBar(this, off, on, tip, [self] {
            if (self) self->setPinned(!self->pinned_);
        });
        // Exactly one pin is on offer: the header's button gives way once the title bar has its
        // own.
        pinButton_->setVisible(!nativeTitleBar_);
        applyNativeWindowStyle(this, pinned_, tip);
        hideNativeTitleText(this);
        if (nativeTitleBar_) positionNativeWindowButtons(this, QPointF(17, 16), 22);
    }
    // A window pinned before it was shown may have had no handle for the native call, so the level
    // is applied again here.
    if (pinned_) applyStayOnTop();
}

void ChatWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!nativeTitleBar_ || event->type() != QEvent::PaletteChange) return;
    const ThemePalette colors = themeColor(isDarkPalette());
    // The title bar holds finished images, which do not follow the palette, so both are drawn
    // again in the new colours.
    nativeWindowChanged(this, pinImage(colors.textSecondary, devicePixelRatioF()),
                        pinImage(colors.brand, devicePixelRatioF()));
}

void ChatWindow::closeEvent(QCloseEvent* event) {
    // The key is shared by all chat windows: the one closed last decides the size of the next one
    // opened.
    QSettings().setValue(QLatin1String(kSizeKey), size());
    QWidget::closeEvent(event);
}

bool ChatWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* header = qobject_cast<QWidget*>(watched);
    if (!header) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press on a child of the header, such as the pin button, is left to that child.
        if (mouse->button() != Qt::LeftButton || header->childAt(mouse->position().toPoint())) break;
        moved_ = false;
        pressGlobal_ = mouse->globalPosition().toPoint();
        dragging_ = true;
        // The offset is taken from the frame because move() places the frame. A press at (500,
        // 300) with the frame at (400, 250) gives (100, 50); a pointer at (520, 310) then puts the
        // frame at (420, 260).
        dragOffset_ = pressGlobal_ - frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || header->childAt(mouse->position().toPoint())) break;
        dragging_ = false;
        if (isMaximized()) showNormal();
        else showMaximized();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragging_ || !(mouse->buttons() & Qt::LeftButton)) break;
        const QPoint global = mouse->globalPosition().toPoint();
        // Small jitter is not a drag: with a drag distance of 10, a shift of (6, 3) measures 9 and
        // leaves the window alone.
        if (!moved_ && (global - pressGlobal_).manhattanLength() < QApplication::startDragDistance()) break;
        // The window system is asked first and then owns the rest of the move, so the own drag
        // ends. If it refuses, moved_ becomes true and the following events move the window by
        // hand without asking again.
        if (!moved_ && windowHandle() && windowHandle()->startSystemMove()) {
            dragging_ = false;
            return true;
        }
        moved_ = true;
        move(global - dragOffset_);
        return true;
    }
    case QEvent::MouseButtonRelease:
    // Hiding or losing the mouse grab can swallow the release, so these end the drag as well.
    case QEvent::Hide:
    case QEvent::UngrabMouse:
        dragging_ = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
