/*
 * Builds labels and captioned fields for the sections and asks their yes-or-cancel questions.
 */
#include "desktop/security/pages/section_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace pellumo::desktop {

QLabel* wrappedPlainLabel(const QString& text, const char* objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(objectName));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QWidget* captionedField(QLineEdit* field, const QString& caption) {
  // The box takes the field's present parent, so this must be read before the field moves into the
  // box below.
  auto* box = new QWidget(field->parentWidget());
  QLabel* label = wrappedPlainLabel(caption, "contactSub", box);
  label->setBuddy(field);
  field->setParent(box);
  // The caption replaces the placeholder, and the accessible name keeps it readable for assistive
  // tools.
  field->setPlaceholderText(QString());
  field->setAccessibleName(caption);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(label);
  column->addWidget(field);
  return box;
}

bool askYesOrCancel(QWidget* parent, const QString& title, const QString& text) {
  // Closing the box with Escape counts as Cancel and gives false.
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) ==
         QMessageBox::Yes;
}

}  // namespace pellumo::desktop
