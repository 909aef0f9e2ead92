/*
 * Draws each icon as strokes and fills on a 24 by 24 grid through the caller's painter.
 * paintLineIcon drops ids out of range, saves the painter, wraps it in an Ink and passes the id to
 * one of four switch functions split by id range. Ink copies the pen and brush when it is built,
 * so it has to exist before a drawing changes them; later width and fill changes start from those
 * copies. Path builds curves as one chained expression that Ink then strokes and fills. Drawings
 * may leave pen, brush or transform changed, because the outer save and restore undo it.
 */
#include "desktop/ui/line_icon_set.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <initializer_list>
#include <vector>

namespace pellumo::desktop {
namespace {

using Pts = std::initializer_list<QPointF>;

// Small drawing vocabulary over the caller's painter; the caller's pen and brush are the defaults.
class Ink {
 public:
  // The colour is read from the pen's brush, so shapes filled through solid() match the strokes,
  // alpha included.
  explicit Ink(QPainter& painter)
      : p(painter), basePen_(painter.pen()), callerBrush_(painter.brush()),
        color_(painter.pen().brush().color()) {}

  // Held by reference, so the painter must outlive the Ink. It is public because the drawings
  // save, restore and transform it directly.
  QPainter& p;

  // Looks at the brush in force now, not at the caller's copy. Ask before solid() or noBrush(),
  // since after solid() the answer is true even for an outlined icon.
  [[nodiscard]] bool filled() const { return p.brush().style() != Qt::NoBrush; }
  // Starts from the caller's pen, so colour, caps and joins are kept and a stroke comes back after
  // noPen(). The width is in grid units and scales with the icon: 1.5 becomes 3 logical pixels at
  // size 48.
  void penWidth(qreal w) {
    QPen pen = basePen_;
    pen.setWidthF(w);
    p.setPen(pen);
  }
  void callerPen() { p.setPen(basePen_); }
  void noPen() { p.setPen(Qt::NoPen); }
  // Fills with the stroke colour whatever brush the caller set, for details that must be solid in
  // the outlined form too.
  void solid() { p.setBrush(QBrush(color_, Qt::SolidPattern)); }
  void noBrush() { p.setBrush(Qt::NoBrush); }
  // Undoes solid() or noBrush() in the middle of an icon, so that later shapes follow the caller's
  // choice of filled or outlined again.
  void callerBrush() { p.setBrush(callerBrush_); }

  void circle(qreal x, qreal y, qreal r) { p.drawEllipse(QPointF(x, y), r, r); }
  void ellipse(qreal x, qreal y, qreal rx, qreal ry) { p.drawEllipse(QPointF(x, y), rx, ry); }
  void rrect(qreal x, qreal y, qreal w, qreal h, qreal r) { p.drawRoundedRect(QRectF(x, y, w, h), r, r); }
  void rect(qreal x, qreal y, qreal w, qreal h) { p.drawRect(QRectF(x, y, w, h)); }
  void line(qreal x1, qreal y1, qreal x2, qreal y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }
  // A point takes its size and shape from the pen: with round caps and width 1.8 it is a disc 1.8
  // units across, and after noPen() nothing appears.
  void dot(qreal x, qreal y) { p.drawPoint(QPointF(x, y)); }
  // The line stays open and is not filled even when a brush is set, unlike path(), which fills
  // open curves as well.
  void polyline(Pts pts) {
    const std::vector<QPointF> v(pts);
    p.drawPolyline(v.data(), static_cast<int>(v.size()));
  }
  // The last point is joined back to the first, so the list need not repeat it, and the current
  // brush fills the inside.
  void polygon(Pts pts) {
    const std::vector<QPointF> v(pts);
    p.drawPolygon(v.data(), static_cast<int>(v.size()), Qt::OddEvenFill);
  }
  // The rectangle bounds the whole ellipse, not just the visible piece. Angles are in degrees,
  // zero at three o'clock and positive anticlockwise; Qt wants sixteenths, so a start of -50 with
  // a sweep of 100 is passed as -800 and 1600.
  void arc(qreal x, qreal y, qreal w, qreal h, qreal start, qreal sweep) {
    p.drawArc(QRectF(x, y, w, h), qRound(start * 16), qRound(sweep * 16));
  }
  // Strokes with the pen and fills with the brush. An open subpath is filled as if a straight line
  // closed it, so call noBrush() first where that is unwanted.
  void path(const QPainterPath& path) { p.drawPath(path); }

 private:
  QPen basePen_;
  QBrush callerBrush_;
  QColor color_;
};

// Path builder mirroring the M/L/Q/C/A/Z notation of the icon drawings.
class Path {
 public:
  // Starts a new subpath without closing the one before, which lets one Path hold several separate
  // strokes.
  Path& M(qreal x, qreal y) { path_.moveTo(x, y); return *this; }
  Path& L(qreal x, qreal y) { path_.lineTo(x, y); return *this; }
  Path& Q(qreal cx, qreal cy, qreal x, qreal y) { path_.quadTo(cx, cy, x, y); return *this; }
  Path& C(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y) {
    path_.cubicTo(c1x, c1y, c2x, c2y, x, y);
    return *this;
  }
  // Continues from the current point and adds a straight line if the arc starts elsewhere. A
  // negative sweep runs clockwise: the box 8, 3, 8, 10 with start 180 and sweep -180 leaves (8,
  // 8), passes over the top and ends at (16, 8).
  Path& A(qreal x, qreal y, qreal w, qreal h, qreal start, qreal sweep) {
    path_.arcTo(QRectF(x, y, w, h), start, sweep);
    return *this;
  }
  // Moves to the point at this angle on the ellipse without drawing. Followed by A() with the same
  // box and angle, it gives an arc with no connecting line.
  Path& arcMove(qreal x, qreal y, qreal w, qreal h, qreal angle) {
    path_.arcMoveTo(QRectF(x, y, w, h), angle);
    return *this;
  }
  // Joins the end to the start of the subpath, so that corner gets a line join instead of two
  // caps.
  Path& Z() { path_.closeSubpath(); return *this; }
  Path& roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r) {
    path_.addRoundedRect(QRectF(x, y, w, h), r, r);
    return *this;
  }
  // The reference is good only while the Path lives. A chained temporary lasts until the end of
  // the full expression, which is enough for a call argument or for a returned copy.
  [[nodiscard]] const QPainterPath& get() const { return path_; }
  operator const QPainterPath&() const { return path_; }  // NOLINT: reads like the drawing table

 private:
  QPainterPath path_;
};

// One closed outline with the tail at the lower left, going out to about (4.6, 20.4) and back to
// (5.4, 17.5). Icon 83 and the filled form of icon 5 share it, so a change here shows in both.
QPainterPath roundBubble() {
  return Path()
      .M(12, 2.8).C(17.6, 2.8, 22, 6.6, 22, 11.5).C(22, 16.5, 17.5, 20, 12, 20).Q(10.3, 20, 9, 19.7)
      .L(5.3, 21).Q(4.4, 21.3, 4.6, 20.4).L(5.4, 17.5).C(3.3, 15.8, 2, 13.9, 2, 11.5)
      .C(2, 6.6, 6.4, 2.8, 12, 2.8).Z();
}

// The last curve ends on the starting point (6.5, 3.5), which closes the shape without Z(). Icon
// 55 draws it as it is and icon 57 turns it.
QPainterPath handset() {
  return Path()
      .M(6.5, 3.5).L(9.5, 3.5).L(11, 8).L(8.8, 9.6).C(10, 12, 12, 14, 14.4, 15.2).L(16, 13).L(20.5, 14.5)
      .L(20.5, 17.5).C(20.5, 19.2, 19.2, 20.5, 17.5, 20.5).C(10, 20, 4, 14, 3.5, 6.5)
      .C(3.5, 4.8, 4.8, 3.5, 6.5, 3.5);
}

// Solid hexagon with its three inner edges cut out (filled cube of icons 67 to 69).
void solidCube(Ink& k) {
  // Keeps the clear mode set below from reaching whatever is drawn next.
  k.p.save();
  k.polygon({{12, 3}, {20, 7.5}, {20, 16.5}, {12, 21}, {4, 16.5}, {4, 7.5}});
  // From here the strokes erase to transparent instead of painting, and they take away whatever
  // lay underneath as well. The target therefore needs an alpha channel, like the transparent
  // pixmap renderLineIcon paints on.
  k.p.setCompositionMode(QPainter::CompositionMode_Clear);
  k.line(4.8, 8, 12, 12);
  k.line(19.2, 8, 12, 12);
  // Stops short of the corner at (12, 21) so that a rim is left: with a 1.8 pen the round cap
  // reaches 21.1, while the hexagon's own stroke reaches about 21.9.
  k.line(12, 12, 12, 20.2);
  k.p.restore();
}

// The filled form is the plain solid cube at its normal width; the widening below applies to the
// outlined form alone.
void wideCube(Ink& k) {
  if (k.filled()) {
    solidCube(k);
    return;
  }
  k.p.save();
  k.penWidth(1.4);
  // Transforms act on points in reverse order: move x = 12 to zero, stretch by 1.06, move back.
  // The centre line stays put while the corner at x = 20 goes to 20.48 and the one at x = 4 to
  // 3.52.
  k.p.translate(12, 0);
  k.p.scale(1.06, 1);
  k.p.translate(-12, 0);
  k.polygon({{12, 3}, {20, 7.5}, {20, 16.5}, {12, 21}, {4, 16.5}, {4, 7.5}});
  k.line(4.8, 8, 12, 12);
  k.line(19.2, 8, 12, 12);
  k.line(12, 12, 12, 21);
  k.p.restore();
}

// Draws a small solid shape with two curves to its right. The shape is filled in the outlined form
// too, and its own save and restore hand the caller's brush back before the curves are stroked.
void voiceWaves(Ink& k) {
  k.p.save();
  k.noPen();
  k.solid();
  k.path(Path().M(5.1, 11.3).L(6.9, 9.2).Q(8.5, 8.3, 8.5, 12).Q(8.5, 15.7, 6.9, 14.8).L(5.1, 12.7)
             .Q(4.5, 12, 5.1, 11.3));
  k.p.restore();
  k.p.save();
  k.penWidth(2.15);
  k.path(Path().M(11, 6.1).Q(15.6, 12, 11, 17.9).M(15.1, 2.5).Q(22.7, 12, 15.1, 21.5));
  k.p.restore();
}

// Leaves the pen at 1.5. In icon 66 the restore in mirrored() undoes that, in icon 65 the one in
// paintLineIcon.
void backChevron(Ink& k) {
  k.penWidth(1.5);
  k.polyline({{14.3, 6.5}, {8.3, 12.5}, {14.3, 18.5}});
}

// Maps x to 24 - x, so the chevron's tip at 8.3 lands on 15.7 and y is unchanged. The drawing is a
// plain function pointer, so a lambda with captures cannot be passed.
void mirrored(Ink& k, void (*draw)(Ink&)) {
  k.p.save();
  k.p.translate(24, 0);
  k.p.scale(-1, 1);
  draw(k);
  k.p.restore();
}

// The two lobes are fixed; the arguments set the lower tip and the control points beside it, c1 on
// the left and c6 on the right. The halves mirror each other when c1x + c6x is 24 and c1y equals
// c6y, as with 5 and 19 or 4 and 20.
void heart(Ink& k, qreal tipY, qreal c1x, qreal c1y, qreal c6x, qreal c6y) {
  k.path(Path()
             .M(12, tipY).C(c1x, c1y, 3, 11.5, 3, 8.8).C(3, 6, 5.2, 4, 7.8, 4).C(9.6, 4, 11.1, 5, 12, 6.6)
             .C(12.9, 5, 14.4, 4, 16.2, 4).C(18.8, 4, 21, 6, 21, 8.8).C(21, 11.5, c6x, c6y, 12, tipY));
}

// A case needs its own save and restore only when a later shape in the same icon relies on the
// earlier state. An id outside the range reaches the default and draws nothing.
void drawIcon0to19(Ink& k, int id) {
  switch (id) {
    case 0:
      k.p.save();
      k.penWidth(1.6);
      k.path(Path()
                 .M(8.5, 8).Q(9.5, 7, 10.5, 7).C(10.5, 3.5, 14, 3.5, 14, 7).Q(17.5, 8, 17.5, 12).L(17.5, 16.5)
                 .M(7, 11).L(7, 16).L(5.8, 20.2).L(15.8, 20.2));
      // Brings the caller's pen width back for the dot and the slash, which are then heavier than
      // the 1.6 outline when the caller's pen is 1.8.
      k.p.restore();
      k.dot(12, 22.7);
      k.line(5, 6, 21, 22);
      return;
    case 1:
      k.rrect(5, 11, 14, 10, 2);
      k.path(Path().M(8, 11).L(8, 8).A(8, 3, 8, 10, 180, -180).L(16, 11));
      return;
    case 2:
      k.penWidth(1.2);
      // Keeps the four tiles as outlines even when the caller asks for the filled form.
      k.noBrush();
      for (const QPointF& at : {QPointF(3.6, 4.2), QPointF(13.2, 4.2), QPointF(3.6, 13.8), QPointF(13.2, 13.8)})
        k.rrect(at.x(), at.y(), 6.6, 6.6, 0.8);
      return;
    case 3:
      k.rrect(3.5, 4.5, 17, 4.5, 1);
      k.rrect(5, 9, 14, 11, 1);
      k.line(10, 13, 14, 13);
      return;
    case 4:
      // With the origin at the centre and the axes turned 45 degrees clockwise, the pin can be
      // drawn as if it stood upright. Its needle end at (0, 10.5) lands near (4.6, 19.4).
      k.p.translate(12, 12);
      k.p.rotate(45);
      k.line(0, 1.5, 0, 10.5);
      k.solid();
      k.rrect(-6.5, -0.5, 13, 2.5, 1.2);
      k.rrect(-4, -9.5, 8, 9.5, 2.5);
      return;
    case 5:
      // The filled form is a different shape, the round bubble. It has no pen, since a stroke
      // would make it larger by half the pen width all round.
      if (k.filled()) {
        k.noPen();
        k.path(roundBubble());
        return;
      }
      k.path(Path().roundedRect(3, 4, 18, 13, 3.5));
      k.path(Path().M(7, 17).L(6, 21).L(11, 17));
      return;
    case 6:
      k.circle(12, 8, 4);
      // The box has its middle at y = 20.5, so the upper half of the ellipse starts exactly at the
      // M point and no joining line appears.
      k.path(Path().M(4.5, 20.5).A(4.5, 13.5, 15, 14, 180, -180));
      return;
    case 7:
      k.penWidth(1.5);
      k.ellipse(11, 7.375, 3.25, 3.625);
      k.path(Path()
                 .M(2.75, 19.75).C(2.75, 12.25, 19.25, 12.25, 19.25, 19.75).Q(19.25, 20.25, 18.5, 20.25)
                 .L(3.5, 20.25).Q(2.75, 20.25, 2.75, 19.75).Z());
      k.penWidth(1.25);
      k.line(17, 9, 23, 9);
      k.line(19, 12, 23, 12);
      k.line(21, 15, 23, 15);
      return;
    case 8: {
      // Ten corners, one every 36 degrees, alternate between radius 9 and radius 4. Sine for x and
      // minus cosine for y start at the top: corner 0 is (12, 3.8) and corner 1 about (14.35,
      // 9.56). The centre sits at 12.8 because the lowest tips reach only about 7.3 below it, so
      // the star spans roughly 3.8 to 20.1 and looks centred.
      QPolygonF star;
      for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? 9 : 4;
        const qreal a = qDegreesToRadians(36.0 * i);
        star << QPointF(12 + r * qSin(a), 12.8 - r * qCos(a));
      }
      k.p.drawPolygon(star, Qt::OddEvenFill);
      return;
    }
    case 9:
      k.path(Path().M(3, 6).L(9, 6).L(11, 8.5).L(21, 8.5).L(21, 19).L(3, 19).Z());
      return;
    case 10:
      k.path(Path()
                 .M(2.5, 6).Q(2.5, 4.4, 4.3, 4.4).L(8.6, 4.4).L(11.1, 6.2).L(19.5, 6.2).Q(21.3, 6.2, 21.3, 8)
                 .L(21.3, 18).Q(21.3, 19.8, 19.5, 19.8).L(4.3, 19.8).Q(2.5, 19.8, 2.5, 18).Z());
      k.line(2.5, 10.2, 21.3, 10.2);
      return;
    case 11:
      k.p.save();
      k.penWidth(1.5);
      k.circle(12, 12, 9.25);
      k.noPen();
      k.solid();
      k.polygon({{16.5, 7.5}, {13.4, 13.4}, {7.5, 16.5}, {10.6, 10.6}});
      k.p.restore();
      return;
    case 12:
      k.p.save();
      k.penWidth(1.5);
      k.line(4, 7, 20, 7);
      k.line(4, 12, 20, 12);
      k.line(4, 17, 20, 17);
      k.p.restore();
      return;
    case 13:
      k.penWidth(1.5);
      k.circle(12, 12, 9.5);
      // The arc begins where the straight line ends, at (16.7, 13.3), and runs clockwise through
      // the bottom back to (7.3, 13.3), which closes the mouth.
      k.path(Path().M(7.3, 13.3).L(16.7, 13.3).A(7.3, 8.9, 9.4, 8.8, 0, -180));
      k.noPen();
      k.solid();
      k.ellipse(8.9, 9, 1.25, 1.65);
      k.ellipse(15.1, 9, 1.25, 1.65);
      return;
    case 14:
      k.path(Path()
                 .M(21, 14).L(21, 6).Q(21, 3, 18, 3).L(6, 3).Q(3, 3, 3, 6).L(3, 18).Q(3, 21, 6, 21).L(14, 21).Z());
      k.line(14, 21, 14, 17);
      k.line(14, 17, 17, 14);
      k.line(17, 14, 21, 14);
      k.solid();
      k.circle(9, 10, 1.1);
      k.circle(15, 10, 1.1);
      // The eyes needed a solid fill; without this line the mouth would be filled in the outlined
      // form too.
      k.callerBrush();
      // The path is still empty here, so without arcMove the arc would be joined by a line from
      // (0, 0).
      k.path(Path().arcMove(7.5, 8.5, 9, 7, 200).A(7.5, 8.5, 9, 7, 200, 140));
      return;
    case 15:
      k.p.save();
      k.p.translate(1.2, -1.2);
      k.penWidth(1.45);
      // The two rings are mirror images: their centres 7.6 and 16.4 add up to 24 and their angles
      // are opposite. The inner save and restore keep the second from being placed relative to the
      // first.
      for (const auto& [cx, angle] : {std::pair<qreal, qreal>{7.6, 30}, std::pair<qreal, qreal>{16.4, -30}}) {
        k.p.save();
        k.p.translate(cx, 17.5);
        k.p.rotate(angle);
        k.ellipse(0, 0, 2.55, 4.35);
        k.p.restore();
      }
      k.line(8.1, 2.8, 13.5, 15.1);
      // This blade is drawn in two pieces. The gap between (13.2, 10.1) and (11.5, 13.2) is where
      // the other blade passes over it.
      k.line(15.9, 2.8, 13.2, 10.1);
      k.line(11.5, 13.2, 10.3, 15.1);
      k.p.restore();
      return;
    case 16:
      k.rrect(9, 3, 6, 11, 3);
      // Here the sweep is positive, so the arc runs from (6, 11) through the bottom to (18, 11)
      // and forms a cup under the capsule.
      k.path(Path().M(6, 11).A(6, 5, 12, 12, 180, 180));
      k.line(12, 17, 12, 21);
      k.line(9, 21, 15, 21);
      return;
    case 17:
      k.penWidth(1.5);
      k.rrect(12, 2.3, 7, 12.9, 3.5);
      // The arc ends at (22, 12), where the next line picks up to make the right side as tall as
      // the left.
      k.path(Path().M(9, 9.5).L(9, 12).A(9, 5.5, 13, 13, 180, 180));
      k.line(22, 12, 22, 9.5);
      k.line(15.5, 18.5, 15.5, 21.5);
      return;
    case 18:
      k.rrect(5, 3, 14, 18, 2);
      k.path(Path().M(5, 8).Q(12, 13, 19, 8));
      k.solid();
      k.circle(12, 11, 1.8);
      return;
    case 19:
      k.line(4, 8.5, 20, 8.5);
      k.line(16, 4.5, 20, 8.5);
      k.line(20, 15.5, 4, 15.5);
      k.line(8, 19.5, 4, 15.5);
      return;
    default:
      return;
  }
}

// Cases that call solid() before their first shape, such as 30, 32 and 33, look the same with or
// without the caller's brush.
void drawIcon20to44(Ink& k, int id) {
  switch (id) {
    case 20:
      k.circle(12, 12, 9);
      k.line(12, 6.5, 12, 12);
      k.line(12, 12, 15.5, 14.5);
      return;
    case 21:
      k.penWidth(1.65);
      k.circle(12, 12, 9.2);
      k.path(Path().M(12, 6.3).L(12, 12).L(14.7, 14.8));
      return;
    case 22:
      k.rrect(3, 5, 18, 14, 2.5);
      k.solid();
      k.polygon({{10, 9}, {15.5, 12}, {10, 15}});
      return;
    case 23:
      k.path(Path().M(15, 3).L(6, 3).L(6, 21).L(19, 21).L(19, 7).Z());
      k.line(9, 11, 16, 11);
      k.line(9, 14.5, 16, 14.5);
      k.line(9, 18, 13.5, 18);
      return;
    case 24:
      k.path(Path().M(12, 21.5).C(8, 16.5, 5, 13, 5, 9.5).A(5, 2.5, 14, 14, 180, -180).C(19, 13, 16, 16.5, 12, 21.5));
      k.circle(12, 9.5, 2.5);
      return;
    case 25:
      k.path(Path().M(14, 3).L(6, 3).L(6, 21).L(18, 21).L(18, 7).Z());
      k.path(Path().M(14, 3).L(14, 7).L(18, 7));
      return;
    case 26:
      k.path(Path().M(3, 8.5).L(7.5, 8.5).L(9, 5.5).L(15, 5.5).L(16.5, 8.5).L(21, 8.5).L(21, 19).L(3, 19).Z());
      k.circle(12, 13.5, 3.5);
      return;
    case 27:
      k.rrect(3, 4.5, 18, 15, 2);
      k.circle(8.5, 9.5, 1.6);
      k.path(Path().M(4, 18).L(10, 12).L(14, 16).L(16.5, 13.5).L(20, 17));
      return;
    case 28:
      heart(k, 20, 5, 15, 19, 15);
      return;
    case 29:
      k.solid();
      k.polygon({{4, 18}, {3, 8}, {8.5, 12}, {12, 5}, {15.5, 12}, {21, 8}, {20, 18}});
      k.line(4, 20.5, 20, 20.5);
      return;
    case 30:
      k.solid();
      k.circle(12, 12, 7);
      return;
    case 31:
      k.circle(12, 12, 9);
      k.ellipse(12, 12, 4, 9);
      k.line(3.5, 9, 20.5, 9);
      k.line(3.5, 15, 20.5, 15);
      return;
    case 32:
      k.solid();
      k.polygon({{8, 5}, {19, 12}, {8, 19}});
      return;
    case 33:
      k.solid();
      k.rrect(7, 5, 3, 14, 1);
      k.rrect(14, 5, 3, 14, 1);
      return;
    case 34:
      k.rrect(4, 6, 16, 12, 1.5);
      return;
    case 35:
      k.ellipse(12, 12, 8.5, 6.5);
      return;
    case 36:
      k.line(5, 19, 18.5, 5.5);
      k.line(10, 5, 19, 5);
      k.line(19, 5, 19, 14);
      return;
    case 37:
      k.polygon({{16, 4}, {20, 8}, {9, 19}, {4, 20}, {5, 15}});
      k.line(13.5, 6.5, 17.5, 10.5);
      return;
    case 38:
      k.line(5, 5, 19, 5);
      k.line(12, 5, 12, 20);
      k.line(9.5, 20, 14.5, 20);
      return;
    case 39:
      k.rect(4, 4, 16, 16);
      k.solid();
      k.rect(4, 4, 8, 8);
      k.rect(12, 12, 8, 8);
      return;
    case 40:
      k.path(Path().M(5, 10).L(14, 10).C(17.5, 10, 20, 12.5, 20, 15).C(20, 17.5, 17.5, 20, 14, 20).L(9, 20));
      k.line(5, 10, 9, 6);
      k.line(5, 10, 9, 14);
      return;
    case 41:
      k.line(6, 6, 18, 18);
      k.line(18, 6, 6, 18);
      return;
    case 42:
      k.polyline({{4.5, 12.5}, {10, 18}, {19.5, 6.5}});
      return;
    case 43:
      // One corner bracket is drawn four times while quarter turns about (12, 12) add up. The end
      // at (4, 9) moves to (15, 4), then (20, 15), then (9, 20).
      for (int i = 0; i < 4; ++i) {
        k.polyline({{4, 9}, {4, 4}, {9, 4}});
        k.p.translate(12, 12);
        k.p.rotate(90);
        k.p.translate(-12, -12);
      }
      return;
    case 44:
      k.polyline({{11, 5}, {5, 5}, {5, 19}, {19, 19}, {19, 13}});
      k.line(11, 13, 19.5, 4.5);
      k.line(14, 4.5, 19.5, 4.5);
      k.line(19.5, 4.5, 19.5, 10);
      return;
    default:
      return;
  }
}

void drawIcon45to64(Ink& k, int id) {
  switch (id) {
    case 45:
      voiceWaves(k);
      return;
    case 46:
      mirrored(k, voiceWaves);
      return;
    case 47:
      k.circle(12, 12, 9.5);
      k.p.save();
      k.solid();
      k.noPen();
      k.ellipse(8.7, 12, 1.1, 1.3);
      // Brings the pen back after noPen(). Both arc boxes are centred on the small ellipse at
      // (8.7, 12), so the waves spread evenly from it.
      k.penWidth(1.4);
      k.arc(5.5, 8.8, 6.4, 6.4, -50, 100);
      k.arc(2.5, 5.8, 12.4, 12.4, -50, 100);
      k.p.restore();
      return;
    case 48:
      k.rect(4, 4, 6, 6);
      k.rect(14, 4, 6, 6);
      k.rect(4, 14, 6, 6);
      k.p.save();
      // The small squares are drawn without a stroke. Those in the lower right quarter are one
      // unit apart, and a 1.8 pen would close that gap.
      k.noPen();
      k.solid();
      k.rect(6, 6, 2, 2);
      k.rect(16, 6, 2, 2);
      k.rect(6, 16, 2, 2);
      for (const QPointF& at : {QPointF(14, 14), QPointF(17.5, 17.5), QPointF(17.5, 14), QPointF(14, 17.5)})
        k.rect(at.x(), at.y(), 2.5, 2.5);
      k.p.restore();
      return;
    case 49:
      k.solid();
      k.noPen();
      k.circle(5, 12, 1.8);
      k.circle(12, 12, 1.8);
      k.circle(19, 12, 1.8);
      return;
    case 50:
      k.penWidth(2.9);
      k.polyline({{7.5, 10.5}, {13, 16}, {18.5, 10.5}});
      return;
    case 51:
      k.polyline({{6, 9}, {12, 15}, {18, 9}});
      return;
    case 52:
      k.polyline({{9, 6}, {15, 12}, {9, 18}});
      return;
    case 53:
      k.polyline({{6, 15}, {12, 9}, {18, 15}});
      return;
    case 54:
      k.rrect(6, 2, 12, 20, 2);
      k.line(10, 19, 14, 19);
      return;
    case 55:
      k.path(handset());
      return;
    case 56:
      k.rrect(3, 6.5, 12.5, 11, 2.5);
      k.polygon({{15.5, 10.5}, {21, 7.5}, {21, 16.5}, {15.5, 13.5}});
      return;
    case 57:
      k.p.save();
      // Turns the handset of icon 55 by 135 degrees clockwise about the middle of the grid.
      k.p.translate(12, 12);
      k.p.rotate(135);
      k.p.translate(-12, -12);
      k.path(handset());
      k.p.restore();
      return;
    case 58:
      k.path(Path().roundedRect(2.5, 7, 19, 13, 2.5));
      k.line(9, 7, 10, 4.5);
      k.line(10, 4.5, 14, 4.5);
      k.line(14, 4.5, 15, 7);
      // Each arc covers 150 degrees, which leaves two gaps of 30. The first ends at the left, (8,
      // 13.5), the second at the right, (16, 13.5), and the arrowheads below sit on those ends.
      k.arc(8, 9.5, 8, 8, 30, 150);
      k.arc(8, 9.5, 8, 8, 210, 150);
      k.polyline({{6.5, 12}, {8, 13.8}, {9.8, 12.3}});
      k.polyline({{17.5, 15}, {16, 13.2}, {14.2, 14.7}});
      return;
    case 59:
      k.line(12, 4, 12, 15);
      k.polyline({{7.5, 10.5}, {12, 15}, {16.5, 10.5}});
      k.polyline({{4.5, 15}, {4.5, 19.5}, {19.5, 19.5}, {19.5, 15}});
      return;
    case 60:
      k.path(Path().M(4.5, 19).Q(5, 10.5, 13, 10.5).L(19.5, 10.5));
      k.polyline({{15, 6}, {19.5, 10.5}, {15, 15}});
      return;
    case 61:
      k.circle(10.5, 10.5, 7);
      k.line(15.6, 15.6, 21, 21);
      return;
    case 62:
      k.penWidth(1.65);
      k.circle(10.9, 10.85, 7.5);
      k.line(16.3, 16.3, 21.5, 21.5);
      return;
    case 63:
      k.penWidth(1.5);
      k.ellipse(12, 12, 9.25, 9.31);
      k.line(12, 7.5, 12, 16.5);
      k.line(7.5, 12, 16.5, 12);
      return;
    case 64:
      k.circle(12, 12, 9.5);
      k.line(12, 7.5, 12, 16.5);
      k.line(7.5, 12, 16.5, 12);
      return;
    default:
      return;
  }
}

void drawIcon65to85(Ink& k, int id) {
  switch (id) {
    case 65:
      backChevron(k);
      return;
    case 66:
      mirrored(k, backChevron);
      return;
    case 67:
      // Icons 67, 68 and 69 share one filled cube and differ in their outlines; 69 also sits 1.5
      // units higher.
      if (k.filled()) {
        solidCube(k);
        return;
      }
      k.penWidth(1.5);
      k.polygon({{12, 2.75}, {20.25, 7.3}, {20.25, 16.7}, {12, 21.25}, {3.75, 16.7}, {3.75, 7.3}});
      k.polyline({{3.75, 7.3}, {12, 12}, {20.25, 7.3}});
      k.line(12, 12, 12, 21.25);
      return;
    case 68:
      wideCube(k);
      return;
    case 69:
      k.p.translate(0, -1.5);
      wideCube(k);
      return;
    case 70:
      k.p.save();
      // Both links stay outlines in the filled form, so their holes and the two-unit overlap
      // around the centre remain visible.
      k.noBrush();
      k.p.translate(12, 12);
      k.p.rotate(-45);
      k.rrect(-10, -3.6, 11, 7.2, 3.6);
      k.rrect(-1, -3.6, 11, 7.2, 3.6);
      k.p.restore();
      return;
    case 71:
      k.path(Path()
                 .M(8.5, 5.5).L(8.5, 4.5).Q(8.5, 3, 10, 3).L(18, 3).Q(19.5, 3, 19.5, 4.5).L(19.5, 15.5)
                 .Q(19.5, 17, 18, 17).L(16.5, 17));
      k.rrect(4.5, 7, 11, 14, 1.5);
      return;
    case 72:
      k.line(4, 9, 10, 9);
      k.line(4, 14, 19.5, 14);
      k.line(4, 19, 19.5, 19);
      k.path(Path().M(13, 10).Q(13.5, 5, 19.5, 5));
      k.polyline({{16.5, 2.5}, {19.5, 5}, {16.5, 7.5}});
      return;
    case 73:
      k.line(3.5, 6, 20.5, 6);
      k.polyline({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}});
      k.path(Path().M(5.5, 6).L(6.5, 19.5).Q(6.6, 21, 8, 21).L(16, 21).Q(17.4, 21, 17.5, 19.5).L(18.5, 6));
      k.line(10, 10, 10, 17);
      k.line(14, 10, 14, 17);
      return;
    case 74:
      k.penWidth(1.5);
      k.rrect(3.75, 5.25, 16.5, 16.5, 1.25);
      k.line(11.5, 9.5, 12, 10.75);
      k.line(8, 10.75, 16, 10.75);
      k.path(Path().M(15, 11.5).Q(13, 16, 8, 18).M(9.25, 11.5).Q(11.5, 16, 16, 18));
      return;
    case 75:
      k.circle(12, 12, 6);
      k.circle(12, 12, 2.5);
      // Eight teeth, one every 45 degrees, run outward from the ring at radius 6 to radius 8.5.
      for (int i = 0; i < 8; ++i) {
        const qreal a = qDegreesToRadians(45.0 * i);
        k.line(12 + 6 * qCos(a), 12 + 6 * qSin(a), 12 + 8.5 * qCos(a), 12 + 8.5 * qSin(a));
      }
      return;
    case 76:
      k.rrect(3, 6, 18, 12, 2);
      for (qreal y : {9.5, 12.5})
        for (qreal x : {7.0, 10.5, 14.0, 17.5}) k.dot(x, y);
      k.line(8.5, 15.5, 15.5, 15.5);
      return;
    case 77:
      k.path(Path().M(6, 17).L(6, 11).A(6, 4, 12, 12, 180, -180).L(18, 17).Z());
      k.line(10, 20.5, 14, 20.5);
      return;
    case 78:
      k.circle(12, 12, 8.5);
      k.line(12, 11, 12, 16.5);
      k.dot(12, 7.8);
      return;
    case 79: {
      k.p.save();
      k.penWidth(1.5);
      QPainterPath bubble;
      bubble.addEllipse(QPointF(12, 11.5), 9.1, 7.8);
      // Merging the ellipse and the tail leaves a single outline, with no line across the place
      // where they meet. The tail's three points count as a closed triangle in the union.
      k.path(bubble.united(Path().M(6, 16).L(5.2, 20.7).L(9.5, 18).get()));
      k.noPen();
      k.solid();
      k.circle(8, 11.5, 1.13);
      k.circle(12, 11.5, 1.13);
      k.circle(16, 11.5, 1.13);
      k.p.restore();
      return;
    }
    case 80:
      k.path(Path().M(4, 9.5).L(8, 9.5).L(14.5, 5).L(14.5, 19).L(8, 14.5).L(4, 14.5).Z());
      k.p.save();
      k.noBrush();
      k.arc(13, 7.5, 7, 9, -60, 120);
      k.p.restore();
      return;
    case 81:
      k.penWidth(1.55);
      k.ellipse(9.45, 7.9, 3.1, 3.3);
      // Z() closes only the shoulders in front. The two curves after it start with M() and stay
      // open, hinting at a second person behind.
      k.path(Path()
                 .M(1.9, 19.3).C(1.9, 11.9, 16.5, 11.9, 16.5, 19.3).Z()
                 .M(14.8, 5.7).C(18, 6.3, 17.9, 10.5, 14.5, 11)
                 .M(14.8, 13).C(18.1, 13.5, 20.6, 15.4, 19.6, 17.2));
      return;
    case 82:
      heart(k, 21.3, 4, 15, 20, 15);
      return;
    case 83:
      k.path(roundBubble());
      return;
    case 84:
      k.circle(9.5, 8, 4);
      k.path(Path().M(2.5, 20.5).A(2.5, 13.5, 14, 14, 180, -180));
      k.line(19.5, 6, 19.5, 12);
      k.line(16.5, 9, 22.5, 9);
      return;
    case 85:
      // Each quarter arc starts where the line before it ends: the first rounds the upper left
      // corner from (6.5, 3.5) to (3.5, 6.5), the second the lower left one. The right side stays
      // open for the pencil.
      k.path(Path()
                 .M(13, 3.5).L(6.5, 3.5).A(3.5, 3.5, 6, 6, 90, 90).L(3.5, 18.5).A(3.5, 15.5, 6, 6, 180, 90)
                 .L(13.5, 21.5));
      k.line(7.5, 9, 12, 9);
      k.line(7.5, 13, 10.5, 13);
      k.path(Path().M(20.6, 6.2).L(22.2, 7.8).L(14.8, 15.2).L(12.6, 15.6).L(13, 13.4).Z());
      return;
    default:
      return;
  }
}

}  // namespace

void paintLineIcon(QPainter& painter, int id) {
  if (id < 0 || id >= kLineIconCount) return;
  painter.save();  // pen, brush and transform changes stay inside the icon
  Ink ink(painter);
  // These limits must match the case labels in the four functions, because an id sent to the wrong
  // one falls into its default and draws nothing. A new icon at the end also needs a higher
  // kLineIconCount, or the check above rejects it.
  if (id < 20) {
    drawIcon0to19(ink, id);
  } else if (id < 45) {
    drawIcon20to44(ink, id);
  } else if (id < 65) {
    drawIcon45to64(ink, id);
  } else {
    drawIcon65to85(ink, id);
  }
  // Each save inside a drawing must have its own restore, early returns included; otherwise this
  // call would undo only the inner one and the caller would get a changed painter back.
  painter.restore();
}

}  // namespace pellumo::desktop
