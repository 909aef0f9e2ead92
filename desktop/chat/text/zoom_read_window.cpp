/*
 * Shows one text in a window of its own with an adjustable font size. A text up to kLabelTextLimit
 * units goes into a centred label inside a scroll area, a longer one into a TextReaderView; just
 * one of text_ and reader_ is set, and textWidget() gives the one in use. Wheel and double click
 * events are caught by an event filter on that widget, while keys are handled by the window.
 */
#include "desktop/chat/text/zoom_read_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "desktop/chat/text/text_reader_view.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {

ZoomReadWindow::ZoomReadWindow(const QString& text, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("zoomReadWindow"));
    // Closing destroys the window, so it must be created with new and not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    resize(720, 480);
    placeOnFirstShow(this);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (text.size() > kLabelTextLimit) {
        reader_ = new TextReaderView(text, this);
        reader_->setObjectName(QStringLiteral("zoomReadText"));
        reader_->document()->setDocumentMargin(24);
        // A scroll area gets its mouse and wheel events through its viewport, so a filter on
        // reader_ itself would miss them.
        reader_->viewport()->installEventFilter(this);
        box->addWidget(reader_);
        applyFontSize();
        return;
    }

    text_ = new QLabel(text);
    text_->setObjectName(QStringLiteral("zoomReadText"));
    // Keeps markup in the text from being rendered as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setContentsMargins(24, 24, 24, 24);
    text_->installEventFilter(this);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("zoomReadScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the label fill the viewport, so that long lines wrap at its width and a short text sits
    // in the middle.
    scroll_->setWidgetResizable(true);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setWidget(text_);
    box->addWidget(scroll_);
    applyFontSize();
}

QWidget* ZoomReadWindow::textWidget() const { return text_ ? static_cast<QWidget*>(text_) : reader_; }

void ZoomReadWindow::applyFontSize() {
    // The rule selects by object name, so both branches of the constructor set the same name
    // before they call this.
    textWidget()->setStyleSheet(QStringLiteral("#zoomReadText { font-size: %1px; }").arg(fontPx_));
}

void ZoomReadWindow::zoom(int delta) {
    // A step past a limit stops at the limit.
    fontPx_ = std::clamp(fontPx_ + delta, kMinPx, kMaxPx);
    applyFontSize();
}

bool ZoomReadWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool reader = reader_ && watched == reader_->viewport();
    if (!reader && (!text_ || watched != text_)) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y();
        if ((wheel->modifiers() & Qt::ControlModifier) && dy != 0) {
            // The size of the wheel turn is ignored: each event with Ctrl is one step of 4 pixels.
            // Returning true keeps the text from scrolling as well.
            zoom(dy > 0 ? 4 : -4);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick &&
               !(reader ? reader_->textCursor().hasSelection() : text_->hasSelectedText())) {
        // The filter runs before the widget handles the double click, so the selection tested is
        // the one that existed before it. With a selection the event goes on to the widget.
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ZoomReadWindow::mouseDoubleClickEvent(QMouseEvent*) { close(); }

void ZoomReadWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_Plus:
            // On many keyboards plus is Shift with the equals key, so Ctrl and that key zoom in
            // without Shift too.
            case Qt::Key_Equal: zoom(4); return;
            case Qt::Key_Minus: zoom(-4); return;
            default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

}  // namespace pellumo::desktop
