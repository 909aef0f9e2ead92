/*
 * Paints a check box by hand while QCheckBox keeps its state and handles input; the size is fixed
 * at construction, and one rectangle places both the disc and the ring.
 */
#include "desktop/ui/round_check.h"

#include <QApplication>
#include <QPainter>
#include <QPen>

namespace pellumo::desktop {

RoundCheck::RoundCheck(QWidget* parent, int indicatorX, int height)
    : QCheckBox(parent), indicatorX_(indicatorX), height_(height) {
    // The 14 px circle plus half a pixel on each side: with indicatorX 10 the widget is 25 px wide
    // and the circle spans 10.5 to 24.5.
    setFixedSize(indicatorX + 15, height);
}

QRectF RoundCheck::indicatorRect() const {
    // Centred vertically: for height 21 the top is 3 + 0.5 and the bottom 17.5.
    return {indicatorX_ + 0.5, (height_ - 15) / 2.0 + 0.5, 14.0, 14.0};
}

void RoundCheck::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = indicatorRect();
    if (isChecked()) {
        // The application palette, so a row's own styled palette never recolours the mark.
        p.setPen(Qt::NoPen);
        p.setBrush(QApplication::palette().color(QPalette::Highlight));
        p.drawEllipse(r);
        QPen tick(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        const QPointF c = r.center();
        const QPointF points[] = {{c.x() - 3.6, c.y() + 0.2}, {c.x() - 1.0, c.y() + 2.8}, {c.x() + 3.8, c.y() - 2.4}};
        p.drawPolyline(points, 3);
        return;
    }
    QColor ring(QStringLiteral("#BCBCBC"));
    ring.setAlphaF(isEnabled() ? 1.0 : 0.45);
    p.setPen(QPen(ring, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
}

}  // namespace pellumo::desktop
