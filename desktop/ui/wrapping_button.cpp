#include "desktop/ui/wrapping_button.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace pellumo::desktop {
namespace {

// The text a button shows is short: a bounded prefix is all that is ever measured.
constexpr int kMeasuredLetters = 512;

QStyleOptionButton optionOf(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.features = button.isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
  if (button.isDown()) option.state |= QStyle::State_Sunken;
  return option;
}

}  // namespace

WrappingButton::WrappingButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// What the style adds around the text: padding, border and margins.
QSize WrappingButton::frameRoom() const {
  const QStyleOptionButton option = optionOf(*this);
  return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), this);
}

int WrappingButton::textFlags() const {
  return int(Qt::TextWordWrap | Qt::TextShowMnemonic | QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
}

QSize WrappingButton::sizeHint() const {
  // Measured as the wrap measures it, so that the width it asks for holds its text on one line.
  const QFontMetrics metrics(font());
  const QRect line = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), textFlags(), text().left(kMeasuredLetters));
  const QSize frame = frameRoom();
  return {line.width() + 1 + frame.width(), std::max(line.height(), metrics.height()) + frame.height()};
}

QSize WrappingButton::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (const QString& word : text().left(kMeasuredLetters).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  // One line high, as a wrapping label's minimum: its layout asks for the height of its width.
  const QSize frame = frameRoom();
  return {widest + frame.width(), metrics.height() + frame.height()};
}

int WrappingButton::heightForWidth(int width) const {
  const QSize frame = frameRoom();
  const int room = std::max(1, width - frame.width());
  const QFontMetrics metrics(font());
  const QRect text = metrics.boundingRect(QRect(0, 0, room, 1 << 20), textFlags(), this->text().left(kMeasuredLetters));
  return std::max(text.height(), metrics.height()) + frame.height();
}

void WrappingButton::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionButton option = optionOf(*this);
  painter.drawControl(QStyle::CE_PushButtonBevel, option);
  option.text = text().left(kMeasuredLetters);
  const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.drawItemText(room, textFlags(), option.palette, isEnabled(), option.text, QPalette::ButtonText);
}

}  // namespace pellumo::desktop
