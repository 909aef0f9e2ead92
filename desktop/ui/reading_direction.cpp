#include "desktop/ui/reading_direction.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace pellumo::desktop {
namespace {

bool rightToLeft(const QWidget* widget) { return widget != nullptr && widget->layoutDirection() == Qt::RightToLeft; }

}  // namespace

Qt::Alignment leadingAlignment(const QWidget* widget, Qt::Alignment vertical) {
  return Qt::AlignAbsolute | (rightToLeft(widget) ? Qt::AlignRight : Qt::AlignLeft) | (vertical & Qt::AlignVertical_Mask);
}

void alignToLeadingEdge(QLabel* label) {
  if (label == nullptr) return;
  label->setAlignment(leadingAlignment(label, label->alignment()));
}

void setLeadingMargins(QLayout* layout, const QWidget* owner, int leading, int top, int trailing, int bottom) {
  if (layout == nullptr) return;
  if (rightToLeft(owner)) {
    layout->setContentsMargins(trailing, top, leading, bottom);
  } else {
    layout->setContentsMargins(leading, top, trailing, bottom);
  }
}

void setLeadingContentsMargins(QWidget* widget, int leading, int top, int trailing, int bottom) {
  if (widget == nullptr) return;
  if (rightToLeft(widget)) {
    widget->setContentsMargins(trailing, top, leading, bottom);
  } else {
    widget->setContentsMargins(leading, top, trailing, bottom);
  }
}

QString leftToRightRun(const QString& text) {
  if (text.isEmpty()) return text;
  // Left-to-right isolate ... pop directional isolate.
  return QChar(0x2066) + text + QChar(0x2069);
}

QString chevronText(const QWidget* widget, Chevron way) {
  const bool pointsRight = (way == Chevron::Forward) != rightToLeft(widget);
  return QString(QChar(pointsRight ? 0x203A : 0x2039));
}

void setChevronText(QLabel* label, Chevron way) {
  if (label == nullptr) return;
  // A label lays out a text without letters left to right: the character is drawn as written.
  label->setText(chevronText(label, way));
  label->setProperty("chevron", way == Chevron::Forward ? QStringLiteral("forward") : QStringLiteral("back"));
}

void setChevronText(QAbstractButton* button, Chevron way) {
  if (button == nullptr) return;
  const QString chevron = chevronText(button, way);
  // A styled button draws its text in the page's direction, where the bidirectional algorithm would
  // mirror a lone chevron back: a mark on each side holds it left to right. A screen reader names
  // the button by the chevron alone, without the marks.
  const QChar mark(0x200E);
  button->setText(mark + chevron + mark);
  const QString named = button->accessibleName();
  if (named.isEmpty() || named == QString(QChar(0x203A)) || named == QString(QChar(0x2039))) button->setAccessibleName(chevron);
  button->setProperty("chevron", way == Chevron::Forward ? QStringLiteral("forward") : QStringLiteral("back"));
}

}  // namespace pellumo::desktop
