// Pictures of the lock screen as users meet it, light and dark, written to <build>/gallery/.
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/credential_store.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/host/api_client.h"
#include "desktop/security/chat_lock_gate.h"
#include "desktop/security/device_lock.h"
#include "desktop/security/pages/app_lock_section.h"
#include "desktop/security/pages/bind_contact_dialog.h"
#include "desktop/security/pages/chat_lock_section.h"
#include "desktop/security/pages/device_lock_section.h"
#include "desktop/security/pages/security_page.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::testing {
namespace {

// The bool parameter picks the theme, false for light and true for dark, so each test below runs
// and saves its pictures once per theme.
class SecurityGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    theme.apply(GetParam());
    // The setting is static and outlives the fixture's lock, so it has to be in place before
    // setPasscode() uses it, and TearDown clears it for the tests that run afterwards.
    AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
    const QString dir = scratchDir(QStringLiteral("gallery"));
    store = std::make_unique<CredentialStore>(QStringLiteral("com.pellumo.desktop"), dir + QStringLiteral("/cred"), true);
    settings = std::make_unique<QSettings>(dir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    lock = std::make_unique<AppLock>(*store, QStringLiteral("u_1"), settings.get(), false);
    // A fatal failure here makes gtest skip the test body, so no test takes pictures of a lock
    // without a passcode.
    ASSERT_TRUE(lock->setPasscode(QStringLiteral("123456")));
    // The tests start from the locked state; one that needs the page behind it has to unlock
    // first.
    lock->lockNow();
  }
  void TearDown() override {
    AppLock::setKdfForTesting(std::nullopt);
    test::GalleryTheme::restore();
  }

  // A stand-in for the main window with something under the lock screen.
  QImage shoot(const char* name, const std::function<void(AppLockOverlay&)>& prepare) {
    // The window lives on the stack and owns the line edit and the overlay as its children, so
    // both go with it at the end of each picture.
    QWidget window;
    window.setAttribute(Qt::WA_StyledBackground, true);
    auto* under = new QLineEdit(QStringLiteral("a message being written"), &window);
    under->setGeometry(20, 500, 400, 32);
    auto* overlay = new AppLockOverlay(lock.get(), test::englishTexts(), &window);
    window.resize(900, 620);
    window.show();
    // The overlay is shown before prepare() runs, so the callback acts on a visible lock screen
    // and the picture shows the result.
    overlay->showLocked(false);
    prepare(*overlay);
    return test::saveGalleryPicture(&window, QString::fromLatin1(name), GetParam(), QSize(900, 620));
  }

  test::GalleryTheme theme;
  // Members are destroyed in reverse order, so the lock, which was built from the store and the
  // settings, goes before both of them. Keep it declared last.
  std::unique_ptr<CredentialStore> store;
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<AppLock> lock;
};

// Types a passcode and waits for its answer.
void enterAnswered(AppLockOverlay& overlay, const QString& pin) {
  // The answer does not come inside enterPin(), so events are pumped until checking() turns false.
  // After 5 seconds the loop gives up without reporting a failure.
  overlay.enterPin(pin);
  QDeadlineTimer deadline(5000);
  while (overlay.checking() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_P(SecurityGallery, LockScreen) {
  EXPECT_FALSE(shoot("applock_overlay", [](AppLockOverlay&) {}).isNull());
  // SetUp set the passcode 123456, so 000000 is a wrong one.
  EXPECT_FALSE(shoot("applock_overlay_wrong", [](AppLockOverlay& o) { enterAnswered(o, QStringLiteral("000000")); }).isNull());
  // Each wrong entry is answered before the next is typed. The three pictures share the fixture's
  // lock, so these five entries come on top of the one made for the picture before.
  EXPECT_FALSE(shoot("applock_overlay_countdown", [](AppLockOverlay& o) {
                 for (int i = 0; i < 5; ++i) enterAnswered(o, QStringLiteral("000000"));
               }).isNull());
}

TEST_P(SecurityGallery, SecurityPageWithTheAppLock) {
  ApiClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
  // SetUp left the lock locked; it is opened before the page gets to see it.
  lock->setLocked(false);
  SecurityPage page(api, test::englishTexts());
  page.setAttribute(Qt::WA_StyledBackground, true);
  page.setAppLock(lock.get());
  EXPECT_FALSE(test::saveGalleryPicture(&page, QStringLiteral("security_page_applock_on"), GetParam(), QSize(600, 1500)).isNull());
  // The page is not told about this by the test, so the second picture shows how it follows a
  // change made on the lock itself.
  lock->disable();
  EXPECT_FALSE(test::saveGalleryPicture(&page, QStringLiteral("security_page_applock_off"), GetParam(), QSize(600, 1500)).isNull());
}

// The page's two-factor block before and after enrolment, the deletion block without a target, and
// the bind dialog for a first link and for a change.
TEST_P(SecurityGallery, TwoFactorContactsAndDeletion) {
  TestPeer peer;
  // The peer has to be running before the client is built, because the client's address comes from
  // httpUrl().
  ASSERT_TRUE(peer.start());
  ApiClient api(QUrl(peer.httpUrl()), 5000);
  peer.route("POST", "/v1/users/me/2fa",
             ok(R"({"secret":"JBSWY3DPEHPK3PXP","otpauth_url":"otpauth://totp/Tessavo:ann%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Tessavo"})"));
  const QSize pageSize(600, 1500);
  {
    // Each block closes its page or dialog before the next is built, while the client and the peer
    // declared outside outlive them all.
    SecurityPage page(api, test::englishTexts());
    page.setAttribute(Qt::WA_StyledBackground, true);
    page.setContacts(QStringLiteral("+8613800138000"), QString());
    page.setTwoFactor(false);
    page.setDeletionTarget(QString(), true);
    page.startEnable();
    // The secret and the address come from the peer's answer, so a picture taken right after
    // startEnable() could miss the enrolment block.
    ASSERT_TRUE(TestPeer::waitFor([&page] { return page.isEnrolmentShown(); }));
    EXPECT_FALSE(test::saveGalleryPicture(&page, QStringLiteral("security_page_2fa_enrolment"), GetParam(), pageSize).isNull());
  }
  {
    SecurityPage page(api, test::englishTexts());
    page.setAttribute(Qt::WA_StyledBackground, true);
    page.setTwoFactor(true);
    page.setContacts(QStringLiteral("+8613800138000"), QStringLiteral("ann@example.com"));
    page.setDeletionTarget(QStringLiteral("ann@example.com"), false);
    EXPECT_FALSE(test::saveGalleryPicture(&page, QStringLiteral("security_page_2fa_on"), GetParam(), pageSize).isNull());
  }
  {
    // Kind 0 is a phone and an empty current contact means a first link; the dialog below uses
    // kind 1 with an existing address, which makes it a change.
    BindContactDialog dialog(api, test::englishTexts(), 0, QString());
    EXPECT_FALSE(test::saveGalleryPicture(&dialog, QStringLiteral("bind_dialog_link_phone"), GetParam(), dialog.sizeHint()).isNull());
  }
  {
    BindContactDialog dialog(api, test::englishTexts(), 1, QStringLiteral("old@example.com"));
    // The domain has no dot, the same shape that normalizeBindTarget turns into an empty target,
    // so the picture is taken right after submit() without waiting for a reply.
    dialog.targetEdit()->setText(QStringLiteral("ann@example"));
    dialog.submit();
    EXPECT_FALSE(test::saveGalleryPicture(&dialog, QStringLiteral("bind_dialog_change_email"), GetParam(), dialog.sizeHint()).isNull());
  }
}

TEST_P(SecurityGallery, GatedChat) {
  // The lambda captures nothing and can still call GetParam(), because that is a static member of
  // the parameterised fixture.
  auto shootGate = [](const char* name, const QString& error) {
    QWidget panel;
    panel.setAttribute(Qt::WA_StyledBackground, true);
    auto* composer = new QLineEdit(QStringLiteral("a message being written"), &panel);
    composer->setGeometry(20, 520, 600, 32);
    panel.resize(760, 580);
    panel.show();
    // The title contains tags on purpose: the picture shows whether they are drawn as typed or
    // taken as formatting.
    auto* gate = new ChatLockGate(&panel, QStringLiteral("g_7"), QStringLiteral("Weekend <b>hikers</b>"),
                                  test::englishTexts());
    // An empty error leaves the gate in its first state, so one helper serves both pictures.
    if (!error.isEmpty()) gate->fail(error);
    return test::saveGalleryPicture(&panel, QString::fromLatin1(name), GetParam(), QSize(760, 580));
  };
  EXPECT_FALSE(shootGate("chatlock_gate", QString()).isNull());
  EXPECT_FALSE(shootGate("chatlock_gate_wait", test::englishTexts().tr(QStringLiteral("chatlock.locked_wait"),
                                                                      {{QStringLiteral("minutes"), QStringLiteral("2")}}))
                   .isNull());
}

TEST_P(SecurityGallery, ChatAndDeviceLockSections) {
  pellumo::testing::TestPeer peer;
  ASSERT_TRUE(peer.start());
  // Both routes are set before the sections exist, because the test never asks them to load and
  // only waits for the result. The last device has an empty model, so the picture also covers a
  // device without a name.
  peer.route("GET", "/v1/users/me/device-lock",
             ok(R"({"enabled":true,"devices":[{"device_id":"me","platform":4,"model":"DESKTOP-7Q2","current":true},)"
                R"({"device_id":"d1","platform":1,"model":"iPhone 15 Pro"},{"device_id":"d2","platform":3,"model":""}]})"));
  peer.route("GET", "/v1/chat-lock", ok(R"({"enabled":true,"retry_after_ms":90000})"));
  ApiClient api(QUrl(peer.httpUrl()), 5000);
  QWidget column;
  column.setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(&column);
  layout->setContentsMargins(24, 12, 24, 24);
  auto* device = new DeviceLockSection(api, test::englishTexts(), &column);
  auto* chat = new ChatLockSection(api, test::englishTexts(), &column);
  layout->addWidget(device);
  layout->addWidget(chat);
  layout->addStretch(1);
  // The two answers may come in either order, so both are awaited before the picture.
  ASSERT_TRUE(TestPeer::waitFor([&] { return device->lock()->loaded() && chat->isEnabledState(); }));
  QApplication::processEvents();
  EXPECT_FALSE(test::saveGalleryPicture(&column, QStringLiteral("security_chat_device_lock_on"), GetParam(), QSize(560, 720))
                   .isNull());
  peer.route("GET", "/v1/users/me/device-lock", ok(R"({"enabled":false,"devices":[]})"));
  peer.route("PUT", "/v1/users/me/device-lock", refusal(2020));
  device->reload();
  // The reload has to be applied before the switch is toggled, or its answer could arrive in the
  // middle of the refused change.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !device->lock()->enabled(); }));
  // The peer refuses the PUT with 2020, so the status text that appears is what the section says
  // after a failed switch.
  device->toggle(true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !device->statusText().isEmpty(); }));
  // The peer's chat lock route still answers "enabled", so the off state is set on the section
  // directly and its message is cleared.
  chat->applyStatus(false);
  chat->setMessage(QString(), false);
  EXPECT_FALSE(test::saveGalleryPicture(&column, QStringLiteral("security_chat_device_lock_off"), GetParam(), QSize(560, 720))
                   .isNull());
}

INSTANTIATE_TEST_SUITE_P(Themes, SecurityGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::testing
