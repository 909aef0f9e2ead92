/*
 * Shows one translated message in a box that is already open when the function returns.
 */
#include "desktop/ui/link_notice.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

QMessageBox* showLinkNotice(QWidget* parent, const I18n& i18n, const QString& key) {
  auto* box = new QMessageBox(parent ? parent->window() : nullptr);
  box->setObjectName(QStringLiteral("linkNotice"));
  box->setIcon(QMessageBox::Information);
  box->setWindowTitle(QGuiApplication::applicationDisplayName());
  box->setText(i18n.tr(key));
  // The message is shown literally, so markup characters in a translation stay visible text.
  box->setTextFormat(Qt::PlainText);
  QPushButton* ok = box->addButton(i18n.tr(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Without a parent there is no window to block, so the box blocks the whole application instead.
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->open();
  return box;
}

}  // namespace pellumo::desktop
