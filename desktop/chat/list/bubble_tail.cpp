/*
 * Paints a 4 by 30 pixel pointer as one filled path, drawn around y = 0 with a 12-pixel base at x
 * = 0, then shifted and, where needed, mirrored into place.
 */
#include "desktop/chat/list/bubble_tail.h"

#include <QPainter>
#include <QPainterPath>

namespace pellumo::desktop {

BubbleTail::BubbleTail(bool flipped, QWidget* parent) : QWidget(parent), flipped_(flipped) {
    setObjectName(QStringLiteral("bubbleTail"));
    setFixedSize(4, 30);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BubbleTail::paintEvent(QPaintEvent*) {
    const qreal w = width();
    QPainterPath path(QPointF(0, -6));
    path.cubicTo(QPointF(0, -4), QPointF(w, -2), QPointF(w, -0.75));
    path.lineTo(QPointF(w, 0.75));
    path.cubicTo(QPointF(w, 2), QPointF(0, 4), QPointF(0, 6));
    path.closeSubpath();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A right-to-left row stands mirrored: its bubble is on the other side of the tail.
    if (flipped_ != (layoutDirection() == Qt::RightToLeft)) {
        // The flip maps x = 0 to w and x = w to 0, so the tip lands left; the base spans y 12 to
        // 24.
        p.translate(w, 18);
        p.scale(-1, 1);
    } else {
        p.translate(0, 18);
    }
    p.fillPath(path, palette().color(QPalette::WindowText));
}

}  // namespace pellumo::desktop
