#include "tests/support/contrast_check.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>

#include "tests/support/ink.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

constexpr double kSmallTextRatio = 4.5;
constexpr double kLargeTextRatio = 3.0;

// Large text (24 px, or 18.66 px bold) reads at 3:1.
double neededRatio(const QWidget* widget) {
  const QFontInfo info(widget->font());
  const bool bold = info.weight() >= QFont::Bold;
  const bool large = info.pixelSize() >= 24 || (bold && info.pixelSize() * 3 >= 56);
  return large ? kLargeTextRatio : kSmallTextRatio;
}

double channel(int value) {
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
  return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

QColor over(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                          float(top.blueF() * a + below.blueF() * (1 - a)));
}

int distance(QRgb a, const QColor& b) {
  return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

// Whether the text is drawn in this colour and not in one its widget paints itself: some pixel of
// the picture lies on the way from the background to the colour, at least half way. A thin glyph
// (a chevron, a small digit) is smoothed into its background and may never reach the colour itself.
bool drawnIn(const QImage& part, const QColor& colour, const QColor& background) {
  const double dr = colour.red() - background.red();
  const double dg = colour.green() - background.green();
  const double db = colour.blue() - background.blue();
  const double length = dr * dr + dg * dg + db * db;
  for (int y = 0; y < part.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      if (distance(line[x], colour) <= 60) return true;
      if (length < 60.0 * 60.0) continue;
      const double pr = qRed(line[x]) - background.red();
      const double pg = qGreen(line[x]) - background.green();
      const double pb = qBlue(line[x]) - background.blue();
      const double along = (pr * dr + pg * dg + pb * db) / length;
      if (along < 0.5 || along > 1.05) continue;
      const double off = std::abs(pr - along * dr) + std::abs(pg - along * dg) + std::abs(pb - along * db);
      if (off <= 24) return true;
    }
  }
  return false;
}

// The background behind a text: the colour most of its part is drawn in. Where that is the text's
// own colour (a large title over a gradient, whose every pixel differs), the commonest shade of the
// pixels away from the text's colour, as long as they make most of the part.
QColor backgroundOf(const QImage& part, const QColor& mostly, const QColor& ink) {
  if (!mostly.isValid() || distance(mostly.rgb(), ink) > 24) return mostly;
  QHash<int, std::array<qint64, 4>> shades;
  qint64 away = 0;
  qint64 all = 0;
  for (int y = 0; y < part.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      if (qAlpha(line[x]) < 200) continue;
      ++all;
      if (distance(line[x], ink) <= 120) continue;
      ++away;
      auto& shade = shades[(qRed(line[x]) >> 4) << 8 | (qGreen(line[x]) >> 4) << 4 | (qBlue(line[x]) >> 4)];
      shade[0] += qRed(line[x]);
      shade[1] += qGreen(line[x]);
      shade[2] += qBlue(line[x]);
      ++shade[3];
    }
  }
  if (away * 2 < all) return mostly;
  std::array<qint64, 4> best{};
  for (const auto& shade : std::as_const(shades)) {
    if (shade[3] > best[3]) best = shade;
  }
  return QColor(int(best[0] / best[3]), int(best[1] / best[3]), int(best[2] / best[3]));
}

// Whether a layout of `parent` (or a layout within it) places `child`.
bool laidOut(const QLayout* layout, const QWidget* child) {
  if (layout == nullptr) return false;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == child) return true;
    if (laidOut(item->layout(), child)) return true;
  }
  return false;
}

// What is drawn over a text at a point of the window: the branch of the widget tree, beside the
// text's own, that holds the topmost widget there; none where the text (or what holds it) is topmost.
QWidget* coverAt(const QWidget* widget, QWidget& window, QPoint point) {
  QWidget* top = window.childAt(point);
  if (top == nullptr || top == widget || widget->isAncestorOf(top) || top->isAncestorOf(widget)) return nullptr;
  while (top->parentWidget() != nullptr && !top->parentWidget()->isAncestorOf(widget)) top = top->parentWidget();
  return top;
}

// The part of `shown` that nothing else covers. A part drawn over the text that floats (a drawer,
// a bar raised over a list) leaves the rest of the text to be read; one that a layout placed there
// hides it by a fault, named in `laidOver`.
QRect uncoveredPart(const QWidget* widget, QWidget& window, QRect shown, QString& laidOver) {
  for (int round = 0; round < 4 && !shown.isEmpty(); ++round) {
    const QRect inner = shown.adjusted(1, 1, -1, -1);
    QWidget* cover = nullptr;
    for (const QPoint point : {shown.center(), inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()}) {
      if (!shown.contains(point)) continue;
      cover = coverAt(widget, window, point);
      if (cover != nullptr) break;
    }
    if (cover == nullptr) return shown;
    if (laidOut(cover->parentWidget()->layout(), cover)) {
      laidOver = widgetPath(cover);
      return {};
    }
    const QRect over(cover->mapTo(&window, QPoint()), cover->size());
    const QRect strips[] = {QRect(shown.topLeft(), QPoint(over.left() - 1, shown.bottom())) & shown,
                            QRect(QPoint(over.right() + 1, shown.top()), shown.bottomRight()) & shown,
                            QRect(shown.topLeft(), QPoint(shown.right(), over.top() - 1)) & shown,
                            QRect(QPoint(shown.left(), over.bottom() + 1), shown.bottomRight()) & shown};
    QRect largest;
    for (const QRect& strip : strips) {
      if (strip.width() * strip.height() > largest.width() * largest.height()) largest = strip;
    }
    shown = largest;
  }
  return shown;
}

// Buttons whose text is drawn (a switch only tells its text to assistive technology).
bool drawsText(const QWidget* widget, QString& text) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (!label->pixmap().isNull() || label->movie() != nullptr) return false;
    text = label->text();
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (button->inherits("pellumo::desktop::ToggleSwitch")) return false;
    if (qobject_cast<const QPushButton*>(button) == nullptr && qobject_cast<const QToolButton*>(button) == nullptr &&
        qobject_cast<const QCheckBox*>(button) == nullptr && qobject_cast<const QRadioButton*>(button) == nullptr)
      return false;
    if (const auto* tool = qobject_cast<const QToolButton*>(button); tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
      return false;
    text = button->text();
  } else {
    return false;
  }
  return !text.trimmed().isEmpty();
}

// The part of a widget the window shows (a scrolled view or the window's edge may hide the rest),
// in the window's coordinates.
QRect shownPart(const QWidget* widget, const QWidget& window) {
  const QRect visible = widget->visibleRegion().boundingRect();
  if (visible.isEmpty()) return {};
  return QRect(widget->mapTo(&window, visible.topLeft()), visible.size()) & window.rect();
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList lowContrastTexts(QWidget& window, const QImage& shot) {
  QStringList problems;
  const qreal ratio = shot.devicePixelRatio() > 0 ? shot.devicePixelRatio() : 1.0;
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* widget : std::as_const(widgets)) {
    QString text;
    if (!widget->isVisible() || !widget->isEnabled() || !drawsText(widget, text)) continue;
    if (widget != &window && !window.isAncestorOf(widget)) continue;
    // Scrolled wholly out of view, a text is read where its view shows it: not on this picture.
    const QString where = QStringLiteral(" at ") + widgetPath(widget);
    QString laidOver;
    const QRect whole = shownPart(widget, window);
    if (whole.isEmpty()) continue;
    const QRect shown = uncoveredPart(widget, window, whole, laidOver);
    if (!laidOver.isEmpty()) {
      problems.append(QStringLiteral("cannot measure the contrast of %1: %2 is laid out over it").arg(quotedText(text), laidOver) + where);
      continue;
    }
    // Under a drawer or a floating bar, a text is read where it shows without one.
    if (shown.isEmpty()) continue;
    const QRect area(shown.topLeft() * ratio, shown.size() * ratio);
    const QImage part = shot.copy(area).convertToFormat(QImage::Format_ARGB32);
    const QColor mostly = dominantColour(part);
    if (!mostly.isValid()) {
      problems.append(QStringLiteral("cannot measure the contrast of %1: no opaque background on the picture").arg(quotedText(text)) + where);
      continue;
    }
    const QColor colour = widget->palette().color(widget->foregroundRole());
    const QColor background = backgroundOf(part, mostly, over(colour, mostly));
    const QColor ink = over(colour, background);
    if (!drawnIn(part, ink, background)) {
      // Partly scrolled out or covered, the strip that shows may hold none of the text's glyphs: it
      // is read where its view shows more of it.
      if (shown.size() != widget->size()) continue;
      problems.append(QStringLiteral("cannot measure the contrast of %1: its colour %2 is drawn nowhere on %3")
                          .arg(quotedText(text), ink.name(), background.name()) + where);
      continue;
    }
    const double contrast = contrastRatio(ink, background);
    if (contrast >= neededRatio(widget)) continue;
    problems.append(QStringLiteral("text %1 hard to read: %2 on %3, %4:1")
                        .arg(quotedText(text), ink.name(), background.name(), QString::number(contrast, 'f', 2)) + where);
  }
  return problems;
}

}  // namespace pellumo::desktop::test
