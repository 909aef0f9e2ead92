#include "desktop/security/pages/security_page.h"

namespace pellumo::desktop {

SecurityPage::SecurityPage(ApiClient& api, const I18n& i18n, QWidget* parent)
    : QWidget(parent), api_(api), i18n_(i18n) {
  setObjectName(QStringLiteral("securityPage"));
}

void SecurityPage::setTwoFactor(std::optional<bool> on) { twoFactor_ = on; }

void SecurityPage::setDeletionTarget(const QString& target, bool needsEmailBinding) {
  deletionTarget_ = target;
  needsEmailBinding_ = needsEmailBinding;
}

void SecurityPage::setContacts(const QString& phone, const QString& email) {
  phone_ = phone.trimmed();
  email_ = email.trimmed();
}

}  // namespace pellumo::desktop
