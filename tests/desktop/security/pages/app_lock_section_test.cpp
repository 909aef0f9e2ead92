/*
 * Drives the app lock settings through their widgets and compares what the section shows with the
 * state of the lock behind it. Passcode prompts are replaced by a function that records the prompt
 * text and takes the next queued answer, so a case queues entries, clicks, then reads lock, switch
 * and message. The lock can also be changed directly, and the section has to follow. The last case
 * checks how the page creates, keeps and destroys the section.
 */
#include "desktop/security/pages/app_lock_section.h"

#include <QComboBox>
#include <QSettings>
#include <QSignalSpy>

#include <deque>
#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/host/credential_store.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/ui/toggle_switch.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishText;
using test::englishTexts;

const QString kSectionUser = QStringLiteral("u_7");


// A section over a fresh lock whose passcode prompts answer from a queue (empty: cancelled).
class AppLockSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // The setting is static, so it outlives the fixture: it goes in before a passcode is set, and
    // TearDown takes it back.
    AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
    const QString dir = scratchDir(QStringLiteral("section"));
    store = std::make_unique<CredentialStore>(QStringLiteral("com.pellumo.desktop"), dir + QStringLiteral("/cred"), true);
    settings = std::make_unique<QSettings>(dir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    lock = std::make_unique<AppLock>(*store, kSectionUser, settings.get(), false);
    section = std::make_unique<AppLockSection>(lock.get(), englishTexts());
    section->setPasscodePrompt([this](const QString& prompt) -> std::optional<QString> {
      prompts << prompt;
      if (answers.empty()) return std::nullopt;
      QString a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  void TearDown() override {
    section.reset();
    AppLock::setKdfForTesting(std::nullopt);
  }
  void clickSwitch() { section->findChild<ToggleSwitch*>(QStringLiteral("appLockSwitch"))->click(); }

  // Order matters: the lock is built on the store and settings, the section on the lock, and
  // members are destroyed in reverse.
  std::unique_ptr<CredentialStore> store;
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<AppLock> lock;
  std::unique_ptr<AppLockSection> section;
  std::deque<QString> answers;
  QStringList prompts;
};

// The rows share one lock, so the one that turns it on must stay last; a click after it would
// start turning the lock off. Five digits fail at the first prompt, as does a six-character entry
// with a full-width 1. A single good entry leaves the queue empty at the repeat prompt, which
// counts as cancelling.
TEST_F(AppLockSectionTest, TurningOnAsksTwiceAndRefusesBadOrDifferentEntries) {
  const struct {
    std::deque<QString> answers;
    const char* message;  // empty: no message
    bool on;
  } cases[] = {
      {{}, "", false},
      {{QStringLiteral("12345")}, "applock.new", false},
      {{QStringLiteral("１23456")}, "applock.new", false},
      {{QStringLiteral("123456"), QStringLiteral("123457")}, "applock.mismatch", false},
      {{QStringLiteral("123456")}, "", false},
      {{QStringLiteral("123456"), QStringLiteral("123456")}, "applock.turned_on", true},
  };
  for (const auto& c : cases) {
    answers = c.answers;
    section->setPasscodePrompt([this](const QString& prompt) -> std::optional<QString> {
      prompts << prompt;
      if (answers.empty()) return std::nullopt;
      QString a = answers.front();
      answers.pop_front();
      return a;
    });
    // A cancelled prompt leaves the old text: the fifth row still shows the mismatch message of
    // the fourth.
    const QString before = section->messageText();
    clickSwitch();
    EXPECT_EQ(lock->isEnabled(), c.on) << c.message;
    EXPECT_EQ(section->isLockSwitchOn(), c.on);
    EXPECT_EQ(section->detailsShown(), c.on);
    if (*c.message) EXPECT_EQ(section->messageText(), englishText(c.message));
    else EXPECT_EQ(section->messageText(), before);
  }
  EXPECT_FALSE(section->touchIdRowShown());
}

TEST_F(AppLockSectionTest, TurningOffNeedsTheCurrentPasscodeAndCountsWrongOnes) {
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("123456")));
  // The passcode was set on the lock itself, without a click, and the switch followed.
  EXPECT_TRUE(section->isLockSwitchOn());
  answers = {QStringLiteral("000000")};
  clickSwitch();
  EXPECT_TRUE(lock->isEnabled());
  // The click asked for off, but a wrong passcode must leave the switch matching the lock.
  EXPECT_TRUE(section->isLockSwitchOn());
  EXPECT_EQ(section->messageText(),
            englishTexts().tr(QStringLiteral("applock.wrong"), {{QStringLiteral("count"), QStringLiteral("4")}}));
  answers = {QStringLiteral("123456")};
  clickSwitch();
  EXPECT_FALSE(lock->isEnabled());
  EXPECT_FALSE(section->isLockSwitchOn());
  EXPECT_EQ(section->messageText(), englishText("applock.turned_off"));
  EXPECT_EQ(prompts.last(), englishText("applock.disable_prompt"));
}

TEST_F(AppLockSectionTest, ChangeAndDelayGoThroughTheLock) {
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("123456")));
  // Taken in prompt order: the current passcode, the new one, the new one again.
  answers = {QStringLiteral("123456"), QStringLiteral("654321"), QStringLiteral("654321")};
  section->findChild<QPushButton*>(QStringLiteral("appLockChange"))->click();
  EXPECT_EQ(section->messageText(), englishText("applock.changed"));
  EXPECT_EQ(lock->verify(QStringLiteral("654321"), 1).status, 0);
  auto* delay = section->findChild<QComboBox*>(QStringLiteral("appLockDelay"));
  ASSERT_EQ(delay->count(), 4);
  // The delay is checked both ways: choosing index 2 stores 3600 in the lock, and choosing 300
  // moves the box to index 1.
  delay->setCurrentIndex(2);
  EXPECT_EQ(lock->delay(), 3600);
  section->chooseDelay(300);
  EXPECT_EQ(delay->currentIndex(), 1);
}

TEST_F(AppLockSectionTest, ThePageHoldsOneSectionForItsLock) {
  ApiClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
  SecurityPage page(api, englishTexts());
  EXPECT_EQ(page.appLockSection(), nullptr);
  page.setAppLock(lock.get());
  QPointer<AppLockSection> first = page.appLockSection();
  ASSERT_NE(first, nullptr);
  page.setAppLock(lock.get());
  EXPECT_EQ(page.appLockSection(), first.data());
  page.setAppLock(nullptr);
  // QPointer turns null only on destruction, so the section is gone by the time
  // setAppLock(nullptr) returns, with no event loop pass needed.
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(page.appLock(), nullptr);
}

}  // namespace
}  // namespace pellumo::desktop::testing
