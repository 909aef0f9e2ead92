/*
 * Builds the masked line edit for passcode entry; the returned field belongs to the given parent.
 */
#include "desktop/security/passcode_edit.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace pellumo::desktop {

QLineEdit* makePasscodeEdit(const QString& placeholder, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(6);
  // The pattern allows zero to six digits so partial and empty input stays editable; callers must
  // check for completeness.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), edit));
  edit->setPlaceholderText(placeholder);
  return edit;
}

}  // namespace pellumo::desktop
