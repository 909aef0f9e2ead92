#include "desktop/auth/pages/page_widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <limits>

namespace pellumo::desktop {

QPushButton* makeLinkButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("linkButton"));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* makeCentredLabel(const QString& text, const char* objectName, bool wrap, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(objectName));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(wrap);
  return label;
}

QLineEdit* makePasswordField(const QString& placeholder, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(placeholder);
  field->setFixedWidth(kLoginFieldWidth);
  field->setEchoMode(QLineEdit::Password);
  field->setMaxLength(std::numeric_limits<int>::max());
  return field;
}

QWidget* makeFixedRow(QWidget* parent, QHBoxLayout** layout) {
  auto* row = new QWidget(parent);
  row->setFixedWidth(kLoginFieldWidth);
  *layout = new QHBoxLayout(row);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(8);
  return row;
}

void makeLeftToRight(QLineEdit* field) {
  field->setLayoutDirection(Qt::LeftToRight);
  if (QApplication::isRightToLeft()) field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

int fieldWidthFor(QLineEdit* field, const QString& text) {
  if (field == nullptr) return 0;
  field->ensurePolished();
  QStyleOptionFrame option;
  option.initFrom(field);
  option.rect = field->rect();
  option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
  constexpr int kInnerMargin = 2;  // QLineEdit keeps this much on each side of its text
  const QMargins margins = field->textMargins();
  const QFontMetrics metrics = field->fontMetrics();
  const QSize contents(metrics.horizontalAdvance(text) + 2 * kInnerMargin + margins.left() + margins.right() + 1,
                       metrics.height());
  return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, field).width();
}

}  // namespace pellumo::desktop
