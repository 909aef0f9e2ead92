// The list of the accounts saved on this computer, the signed-in one ticked, with a button that adds
// another. It only asks: the controller switches or adds.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

namespace pellumo::desktop {

class I18n;
struct SavedAccount;

class AccountSwitcher : public QDialog {
  Q_OBJECT

 public:
  AccountSwitcher(const QList<SavedAccount>& accounts, const QString& currentUserId, const I18n& i18n,
                  QWidget* parent);

 signals:
  // Asked just before the dialog closes: the switch itself belongs on a later turn, since it
  // deletes the window the dialog stands over.
  void switchRequested(const QString& userId);
  void addRequested();
};

}  // namespace pellumo::desktop
