/*
 * Moves a line that is too wide by one pixel per timer tick and draws it twice, a gap apart, so
 * the loop shows no jump. setText and the resize, show, hide and font events call updateRunning,
 * which starts or stops the timer. The text width is measured on demand and cached.
 */
#include "desktop/chat/actions/notice_ticker.h"

#include <QEvent>
#include <QPainter>

namespace pellumo::desktop {

NoticeTicker::NoticeTicker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("noticeBarText"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ignored lets the layout make the line narrower than its sizeHint, so a long text cannot
    // force the bar wide.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
}

int NoticeTicker::textWidth() const {
    if (textWidth_ < 0) textWidth_ = fontMetrics().horizontalAdvance(text_);
    return textWidth_;
}

void NoticeTicker::setText(const QString& text) {
    QString flat = text;
    flat.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    text_ = flat.simplified();
    offset_ = 0;
    textWidth_ = -1;
    updateGeometry();
    updateRunning();
    update();
}

void NoticeTicker::updateRunning() {
    if (!text_.isEmpty() && isVisible() && width() < textWidth()) {
        if (!timer_.isActive()) timer_.start();
        return;
    }
    timer_.stop();
    offset_ = 0;
}

void NoticeTicker::step() {
    if (text_.isEmpty()) {
        offset_ = 0;
        return;
    }
    if (width() >= textWidth()) {
        offset_ = 0;
        return;
    }
    // A text 200 wide repeats every 248 steps: after 247 comes 0, where the first copy takes the
    // second one's place.
    offset_ = (offset_ + 1) % (textWidth() + kGap);
    update();
}

QSize NoticeTicker::sizeHint() const { return {textWidth(), fontMetrics().height()}; }
QSize NoticeTicker::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void NoticeTicker::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QFontMetrics fm = fontMetrics();
    // Centres the line: height 20, ascent 12 and descent 4 give baseline 14, leaving 2 above and
    // below.
    const int baseline = (height() + fm.ascent() - fm.descent()) / 2;
    const int tw = textWidth();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (width() >= tw) {
        p.drawText(rtl ? width() - tw : 0, baseline, text_);
        return;
    }
    if (rtl) {
        // Starts flush right and moves right: width 100 and text 200 give x -100, the second copy
        // -348.
        const int x = width() - tw + offset_;
        p.drawText(x, baseline, text_);
        p.drawText(x - (tw + kGap), baseline, text_);
    } else {
        p.drawText(-offset_, baseline, text_);
        p.drawText(tw + kGap - offset_, baseline, text_);
    }
}

void NoticeTicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateRunning();
}

void NoticeTicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateRunning();
}

void NoticeTicker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateRunning();
}

void NoticeTicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // -1 marks the width as unmeasured; the cached one belongs to the old font.
        textWidth_ = -1;
        updateGeometry();
        updateRunning();
    }
}

}  // namespace pellumo::desktop
