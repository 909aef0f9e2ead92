/*
 * Builds and measures small widgets shared by the login pages. For a code row, makeCodeRow stores
 * the room each part needs as its minimum width, widthForCodeRow reads those minimums to pick the
 * form width, and fitCodeRow applies a width and chooses between one line and two. They have to
 * run in that order, because folding the row clears the button's minimum.
 */
#include "desktop/auth/pages/page_widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <limits>

#include "desktop/ui/readable_placeholders.h"

namespace pellumo::desktop {
namespace {

constexpr int kRowSpacing = 8;

// The width field and button take side by side; 0 for a row that is not a code row.
int codeRowLineWidth(QWidget* row) {
  auto* line = qobject_cast<QBoxLayout*>(row->layout());
  if (line == nullptr || line->count() != 2) return 0;
  return line->itemAt(0)->widget()->minimumWidth() + line->spacing() + line->itemAt(1)->widget()->minimumWidth();
}

}  // namespace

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
  // QLineEdit cuts text at 32767 characters by default, so a very long paste would be shortened
  // without notice.
  field->setMaxLength(std::numeric_limits<int>::max());
  return field;
}

QWidget* makeFixedRow(QWidget* parent, QHBoxLayout** layout) {
  auto* row = new QWidget(parent);
  row->setFixedWidth(kLoginFieldWidth);
  *layout = new QHBoxLayout(row);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(kRowSpacing);
  return row;
}

void makeLeftToRight(QLineEdit* field) {
  field->setLayoutDirection(Qt::LeftToRight);
  // The field itself now runs left to right, so AlignRight is not mirrored and means the physical
  // right edge.
  if (QApplication::isRightToLeft()) field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

int fieldWidthFor(QLineEdit* field, const QString& text) {
  if (field == nullptr) return 0;
  // Applies the style sheet's font and padding first; measured before that, the width could come
  // out too small.
  field->ensurePolished();
  QStyleOptionFrame option;
  option.initFrom(field);
  option.rect = field->rect();
  option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
  constexpr int kInnerMargin = 2;  // QLineEdit keeps this much on each side of its text
  const QMargins margins = field->textMargins();
  const QFontMetrics metrics = field->fontMetrics();
  // A text 100 pixels wide with no text margins asks for 100 + 4 + 0 + 0 + 1 = 105; the style then
  // adds its frame and padding.
  const QSize contents(metrics.horizontalAdvance(text) + 2 * kInnerMargin + margins.left() + margins.right() + 1,
                       metrics.height());
  return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, field).width();
}

// Needs of 200 and 240 give 260; needs of 240 and 300 give 300. `needs` must not be empty, since
// std::max has no result for an empty list.
int formWidthFor(std::initializer_list<int> needs) { return std::max(kLoginFieldWidth, std::max(needs)); }

QWidget* makeCodeRow(QLineEdit* field, QPushButton* button, const QStringList& buttonTexts, QWidget* parent) {
  auto* row = new QWidget(parent);
  field->setParent(row);
  button->setParent(row);
  field->setMinimumWidth(fieldWidthFor(field, ReadablePlaceholders::wholePlaceholder(field)));
  button->ensurePolished();
  const QFontMetrics metrics = button->fontMetrics();
  // What the size hint holds beyond the text. With a hint of 90 and a text of 60 the padding is
  // 30, and a longest text of 110 makes the minimum 140.
  const int padding = std::max(0, button->sizeHint().width() - metrics.horizontalAdvance(button->text()));
  int widest = 0;
  for (const QString& text : buttonTexts) widest = std::max(widest, metrics.horizontalAdvance(text));
  button->setMinimumWidth(widest + padding);
  auto* line = new QBoxLayout(QBoxLayout::LeftToRight, row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(kRowSpacing);
  line->addWidget(field, 1);
  line->addWidget(button);
  return row;
}

int widthForCodeRow(QWidget* row, int width) {
  const int line = codeRowLineWidth(row);
  // At width 260, a line of 300 widens the form to 300, while a line of 400 passes the limit of
  // 380 and leaves 260.
  return line <= kWidestLoginForm ? std::max(width, line) : width;
}

void fitCodeRow(QWidget* row, int width) {
  auto* line = qobject_cast<QBoxLayout*>(row->layout());
  if (line == nullptr || line->count() != 2) return;
  row->setFixedWidth(width);
  QWidget* button = line->itemAt(1)->widget();
  // Compared with the given width, not with kWidestLoginForm, so a form already widened by its
  // other fields can hold a longer row.
  const bool oneLine = codeRowLineWidth(row) <= width;
  line->setDirection(oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  line->setAlignment(button, oneLine ? Qt::Alignment() : Qt::AlignTrailing);
  // On a line of its own the button has room for any of its texts and ends at the field's edge.
  if (!oneLine) button->setMinimumWidth(0);
}

}  // namespace pellumo::desktop
