#include "tests/support/contrast_check.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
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

// Whether a pixel of the picture is drawn in (nearly) this colour: the text is drawn in it, not in
// a colour its widget paints itself.
bool drawnIn(const QImage& part, const QColor& colour) {
  for (int y = 0; y < part.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      if (distance(line[x], colour) <= 60) return true;
    }
  }
  return false;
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

QStringList lowContrastTexts(QWidget& window, const QImage& shot, const std::function<bool(const QWidget*)>& only) {
  QStringList problems;
  const qreal ratio = shot.devicePixelRatio() > 0 ? shot.devicePixelRatio() : 1.0;
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* widget : std::as_const(widgets)) {
    QString text;
    if (!widget->isVisible() || !widget->isEnabled() || !drawsText(widget, text)) continue;
    if (widget != &window && !window.isAncestorOf(widget)) continue;
    if (only && !only(widget)) continue;
    // Scrolled wholly out of view, a text is read where its view shows it: not on this picture.
    const QRect shown = shownPart(widget, window);
    if (shown.isEmpty()) continue;
    const QRect area(shown.topLeft() * ratio, shown.size() * ratio);
    const QImage part = shot.copy(area).convertToFormat(QImage::Format_ARGB32);
    const QColor background = dominantColour(part);
    const QString where = QStringLiteral(" at ") + widgetPath(widget);
    if (!background.isValid()) {
      problems.append(QStringLiteral("cannot measure the contrast of %1: no opaque background on the picture").arg(quotedText(text)) + where);
      continue;
    }
    const QColor ink = over(widget->palette().color(widget->foregroundRole()), background);
    if (!drawnIn(part, ink)) {
      // Partly scrolled out, the strip that shows may hold none of the text's glyphs: it is read
      // where its view shows more of it.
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
