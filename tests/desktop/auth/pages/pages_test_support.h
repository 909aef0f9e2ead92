// Shared pieces of the login-window tests: the sign-in flows on a REST client talking to the local
// test peer, the English tables, a production client that no test may reach, and small finders.
#pragma once

#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/flows/password_login.h"
#include "desktop/auth/flows/qr_login.h"
#include "desktop/auth/flows/register_flow.h"
#include "desktop/security/code_cooldowns.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {

inline const QByteArray kPagesDevice = R"({"platform":4,"device_id":"dev-1","model":"M","os_version":"O"})";

class PagesTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    CodeCooldowns::instance().clear();
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    production = std::make_unique<ApiClient>(QUrl(QStringLiteral("https://api.pellumo.example")), 15000);
  }
  void TearDown() override {
    CodeCooldowns::instance().clear();
    PeerTest::TearDown();
  }

  // Flows over `client` (the peer's client unless told otherwise).
  struct Flows {
    std::unique_ptr<QrLogin> qr;
    std::unique_ptr<PasswordLogin> password;
    std::unique_ptr<RegisterFlow> registration;
  };
  Flows flowsOn(ApiClient& client) {
    return {std::make_unique<QrLogin>(client, kPagesDevice), std::make_unique<PasswordLogin>(client, kPagesDevice),
            std::make_unique<RegisterFlow>(client, kPagesDevice)};
  }
  // A full login window over `client`, shown offscreen.
  std::unique_ptr<LoginPage> pageOn(ApiClient& client, Flows& flows) {
    auto page = std::make_unique<LoginPage>(flows.qr.get(), i18n, nullptr, flows.password.get(),
                                            flows.registration.get(), &client);
    page->resize(480, 900);
    page->show();
    return page;
  }

  // True while the production client has never opened a connection.
  [[nodiscard]] bool productionUntouched() const {
    auto* manager = production->findChild<QNetworkAccessManager*>();
    return manager == nullptr || manager->findChildren<QNetworkReply*>().isEmpty();
  }

  I18n i18n;
  std::unique_ptr<ApiClient> production;
};

// One timeout of a repeating timer, now, as if a second had passed.
inline void tick(QTimer* timer) {
  ASSERT_NE(timer, nullptr);
  QMetaObject::invokeMethod(timer, "timeout");
}

}  // namespace pellumo::desktop::testing
