// The account and security page: two-factor sign-in, the bound phone and e-mail, the account's
// deletion.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pellumo::desktop {

class ApiClient;
class I18n;

class SecurityPage : public QWidget {
  Q_OBJECT

 public:
  SecurityPage(ApiClient& api, const I18n& i18n, QWidget* parent = nullptr);

  // Blank while unknown.
  void setTwoFactor(std::optional<bool> on);
  // The contact that receives the deletion codes; the deletion actions need one.
  void setDeletionTarget(const QString& target, bool needsEmailBinding);
  void setContacts(const QString& phone, const QString& email);

 signals:
  void twoFactorChanged(bool on);
  void contactsChanged(QString phone, QString email);

 private:
  ApiClient& api_;
  const I18n& i18n_;
  std::optional<bool> twoFactor_;
  QString deletionTarget_;
  bool needsEmailBinding_ = false;
  QString phone_;
  QString email_;
};

}  // namespace pellumo::desktop
