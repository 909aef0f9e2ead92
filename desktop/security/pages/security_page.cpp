#include "desktop/security/pages/security_page.h"

#include <QVBoxLayout>

#include "desktop/security/app_lock.h"
#include "desktop/security/pages/app_lock_section.h"
#include "desktop/security/pages/chat_lock_section.h"
#include "desktop/security/pages/device_lock_section.h"

namespace pellumo::desktop {

SecurityPage::SecurityPage(ApiClient& api, const I18n& i18n, QWidget* parent)
    : QWidget(parent), api_(api), i18n_(i18n) {
  setObjectName(QStringLiteral("securityPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 12, 24, 24);
  layout->setSpacing(12);
  deviceLockSection_ = new DeviceLockSection(api_, i18n_, this);
  layout->addWidget(deviceLockSection_);
  chatLockSection_ = new ChatLockSection(api_, i18n_, this);
  layout->addWidget(chatLockSection_);
  layout->addStretch(1);
}

AppLock* SecurityPage::appLock() const { return appLock_.data(); }

AppLockSection* SecurityPage::appLockSection() const { return appLockSection_.data(); }

void SecurityPage::setAppLock(AppLock* lock) {
  if (lock == appLock_.data() && (appLockSection_ || !lock)) return;
  delete appLockSection_.data();
  appLock_ = lock;
  if (!lock) return;
  appLockSection_ = new AppLockSection(lock, i18n_, this);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, appLockSection_);
}

void SecurityPage::setTwoFactor(std::optional<bool> on) { twoFactor_ = on; }

void SecurityPage::setDeletionTarget(const QString& target, bool needsEmailBinding) {
  deletionTarget_ = target;
  needsEmailBinding_ = needsEmailBinding;
  chatLockSection_->setResetTarget(target, needsEmailBinding);
}

void SecurityPage::setContacts(const QString& phone, const QString& email) {
  phone_ = phone.trimmed();
  email_ = email.trimmed();
}

}  // namespace pellumo::desktop
