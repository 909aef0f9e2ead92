/*
 * Fills a list with one row per saved account, its user id stored in the row, and turns a click on
 * a row or on the add button into a signal, then closes the dialog.
 */
#include "desktop/app/controller/account_switcher.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/auth/stored_sessions.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

AccountSwitcher::AccountSwitcher(const QList<SavedAccount>& accounts, const QString& currentUserId, const I18n& i18n,
                                 QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("accountSwitcher"));
  setWindowTitle(i18n.tr(QStringLiteral("me.switch_account")));
  resize(320, 360);

  auto* list = new QListWidget(this);
  list->setObjectName(QStringLiteral("conversationList"));
  for (const SavedAccount& account : accounts) {
    // Accounts without a nickname share one label, so the id kept under Qt::UserRole, not the
    // text, tells which row was clicked.
    QString label = account.nickname.isEmpty() ? i18n.tr(QStringLiteral("conv.title.user")) : account.nickname;
    if (account.user_id == currentUserId) label += QStringLiteral("  \u2713");
    auto* item = new QListWidgetItem(label, list);
    item->setData(Qt::UserRole, account.user_id);
  }
  auto* add = new QPushButton(i18n.tr(QStringLiteral("me.add_account")), this);
  add->setObjectName(QStringLiteral("primaryButton"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addWidget(add);

  // The ticked row emits as well; AppController::switchAccount() returns early for the id already
  // signed in.
  connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QString userId = item->data(Qt::UserRole).toString();
    emit switchRequested(userId);
    close();
  });
  connect(add, &QPushButton::clicked, this, [this] {
    emit addRequested();
    close();
  });
}

}  // namespace pellumo::desktop
