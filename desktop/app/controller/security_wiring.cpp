// The account's security: the Me area's security page.
#include "desktop/app/controller/app_controller.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/login_info.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/pages/security_page.h"

namespace pellumo::desktop {

void AppController::wireSecurityPage(SecurityPage* page) {
  if (page == nullptr) return;
  securityPage_ = page;
  page->setAppLock(appLock_.get());
  // The server has already ended the old tokens: the new ones go to the keeper of this account,
  // while it lives, even when the page is gone by then.
  page->sessionRenewer = [this, keeper = QPointer<TokenKeeper>(tokenKeeper())](const LoginInfo& info) {
    if (keeper && keeper == tokenKeeper()) keeper->adopt(info);
  };
  connect(page, &SecurityPage::accountDeleted, this,
          [this] { logout(QStringLiteral("security.delete_done")); }, Qt::QueuedConnection);
}

}  // namespace pellumo::desktop
