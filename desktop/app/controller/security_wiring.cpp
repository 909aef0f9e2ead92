// The account's security: the Me area's security page.
#include "desktop/app/controller/app_controller.h"
#include "desktop/security/pages/security_page.h"

namespace pellumo::desktop {

void AppController::wireSecurityPage(SecurityPage* page) {
  if (page == nullptr) return;
}

}  // namespace pellumo::desktop
