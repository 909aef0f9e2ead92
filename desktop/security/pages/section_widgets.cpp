#include "desktop/security/pages/section_widgets.h"

#include <QLabel>
#include <QMessageBox>

namespace pellumo::desktop {

QLabel* wrappedPlainLabel(const QString& text, const char* objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(objectName));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

bool askYesOrCancel(QWidget* parent, const QString& title, const QString& text) {
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) ==
         QMessageBox::Yes;
}

}  // namespace pellumo::desktop
