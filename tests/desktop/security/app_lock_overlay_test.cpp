/*
 * Drives the lock screen through key events and direct passcode entry, over a real AppLock with
 * its own credential folder and settings file. A passcode entered in the overlay is checked
 * asynchronously by the lock, so the tests run the event loop before they look at the message, the
 * field or the lock state. The lock keeps its failures and cooldown in the settings, which some
 * tests read or write directly to observe or force a state. The fixture hides the overlay when the
 * lock reports an unlock, and hiding it gives the covered window its input back.
 */
#include "desktop/security/app_lock_overlay.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "desktop/host/credential_store.h"
#include "desktop/security/app_lock.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishTexts;

const QString kLockUser = QStringLiteral("u_1001");
const QString kPin = QStringLiteral("135790");

// The count goes in twice: once to choose the plural form, once as the text for the placeholder.
QString counted(const char* key, int count) {
  return englishTexts().trCount(QLatin1String(key), count, {{QStringLiteral("count"), QString::number(count)}});
}

// A main window stand-in with a composer that counts what it sends, the lock and its overlay.
class AppLockOverlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::qtApp(); }
  void SetUp() override {
    // Must come before setPasscode, so that the record is made at this low cost (n = 1024) and
    // each check stays quick.
    AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
    const QString dir = scratchDir(QStringLiteral("overlay"));
    store = std::make_unique<CredentialStore>(QStringLiteral("com.pellumo.desktop"), dir + QStringLiteral("/cred"), true);
    settings = std::make_unique<QSettings>(dir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    lock = std::make_unique<AppLock>(*store, kLockUser, settings.get(), false);
    // lockNow has no effect on a lock without a passcode, so this has to succeed before the screen
    // is shown.
    ASSERT_TRUE(lock->setPasscode(kPin));
    host.resize(640, 480);
    composer = new QLineEdit(&host);
    composer->setGeometry(10, 400, 300, 30);
    QObject::connect(composer, &QLineEdit::returnPressed, [this] { ++sent; });
    overlay = new AppLockOverlay(lock.get(), englishTexts(), &host);
    // The controller's part: hide on unlock.
    QObject::connect(lock.get(), &AppLock::lockedChanged, overlay, [this](bool locked) {
      if (!locked) overlay->hide();
    });
    host.show();
    lock->lockNow();
    overlay->showLocked(false);
  }
  // The override is static and would otherwise carry over into later tests.
  void TearDown() override { AppLock::setKdfForTesting(std::nullopt); }

  QLineEdit* input() const { return overlay->findChild<QLineEdit*>(QStringLiteral("appLockInput")); }
  // The check of the last passcode is answered.
  [[nodiscard]] bool answered() const {
    // Bounded to five seconds, so a check that never ends fails the test instead of hanging it.
    QDeadlineTimer deadline(5000);
    while (overlay->checking() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !overlay->checking();
  }

  std::unique_ptr<CredentialStore> store;
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<AppLock> lock;
  // Declared after the lock and therefore destroyed before it. The host owns the composer and the
  // overlay, so the overlay goes while the lock it points to still exists.
  QWidget host;
  QLineEdit* composer = nullptr;
  AppLockOverlay* overlay = nullptr;
  int sent = 0;
};

TEST_F(AppLockOverlayTest, TheSixthDigitSubmitsAndWrongOnesCountDown) {
  // Five digits alone start nothing; the sixth starts the check without Return.
  QTest::keyClicks(input(), QStringLiteral("13579"));
  EXPECT_EQ(input()->text(), QStringLiteral("13579"));
  EXPECT_TRUE(overlay->errorText().isEmpty());
  QTest::keyClicks(input(), QStringLiteral("1"));
  // The digits stay, unchangeable, while the passcode is checked.
  EXPECT_TRUE(overlay->checking());
  QTest::keyClick(input(), Qt::Key_Backspace);
  EXPECT_EQ(input()->text(), QStringLiteral("135791"));
  ASSERT_TRUE(answered());
  EXPECT_TRUE(input()->text().isEmpty());
  EXPECT_EQ(overlay->errorText(), counted("applock.wrong", 4));
  // Letters, spaces and other digits never reach the field.
  QTest::keyClicks(input(), QStringLiteral("a "));
  // U+0661 is a decimal digit in Unicode but not in ASCII. It is sent as a hand-made key event so
  // that the character arrives as text.
  QKeyEvent arabicOne(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u0661"));
  QApplication::sendEvent(input(), &arabicOne);
  EXPECT_TRUE(input()->text().isEmpty());
  // The first wrong passcode left 4 attempts, these three leave 3, 2 and 1, and the fifth below
  // starts the 30-second cooldown.
  for (int left = 3; left >= 1; --left) {
    overlay->enterPin(QStringLiteral("000000"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(overlay->errorText(), counted("applock.wrong", left));
  }
  overlay->enterPin(QStringLiteral("000000"));
  ASSERT_TRUE(answered());
  EXPECT_EQ(overlay->errorText(), counted("applock.too_many", 30));
  EXPECT_FALSE(overlay->inputEnabled());
  // Shown again during the cooldown: still refused, still counting.
  overlay->showLocked(false);
  EXPECT_FALSE(overlay->inputEnabled());
  EXPECT_EQ(overlay->errorText(), counted("applock.too_many", 30));
  EXPECT_FALSE(overlay->touchIdButtonShown());
}

TEST_F(AppLockOverlayTest, TheCountdownEndsWithTheFieldBackAndNoMessage) {
  // Puts the end of a cooldown 1.2 seconds ahead without five wrong entries. The remaining time is
  // rounded up, so the message starts at 2 seconds.
  settings->setValue(AppLock::settingsKey(kLockUser, QStringLiteral("cooldown_until")),
                     QDateTime::currentMSecsSinceEpoch() + 1200);
  overlay->showLocked(false);
  EXPECT_FALSE(overlay->inputEnabled());
  EXPECT_EQ(overlay->errorText(), counted("applock.too_many", 2));
  QTRY_VERIFY_WITH_TIMEOUT(overlay->inputEnabled(), 4000);
  EXPECT_TRUE(overlay->errorText().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), input());
}

TEST_F(AppLockOverlayTest, KeysStayOnTheLockScreenUntilItUnlocks) {
  host.activateWindow();
  QApplication::setActiveWindow(&host);
  input()->setFocus();
  // Every third press goes backwards: 7 Backtabs against 13 Tabs, so focus is pushed past the
  // overlay's edges in both directions.
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &host, i % 3 ? Qt::Key_Tab : Qt::Key_Backtab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus == nullptr || overlay->isAncestorOf(focus)) << i;
  }
  EXPECT_FALSE(composer->isEnabled());
  // Sent straight to the composer, past the focus handling: being disabled is what must stop it
  // here.
  QTest::keyClick(composer, Qt::Key_Return);
  EXPECT_EQ(sent, 0);

  overlay->enterPin(kPin);
  EXPECT_TRUE(lock->isLocked()) << "the answer comes from the event loop";
  ASSERT_TRUE(answered());
  EXPECT_FALSE(lock->isLocked());
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_TRUE(composer->isEnabled());
  composer->setFocus();
  QTest::keyClick(composer, Qt::Key_Return);
  EXPECT_EQ(sent, 1);
}

TEST_F(AppLockOverlayTest, OnlyWhatTheScreenDisabledIsEnabledAgain) {
  // The screen is taken down first so that the second field is already disabled when the cover
  // goes up again. Only then can the overlay tell it from the fields it disables itself.
  overlay->hide();
  auto* alreadyOff = new QLineEdit(&host);
  alreadyOff->setEnabled(false);
  overlay->showLocked(false);
  EXPECT_FALSE(composer->isEnabled());
  // Hiding the whole window (to the tray) keeps the cover.
  host.hide();
  EXPECT_FALSE(composer->isEnabled());
  host.show();
  overlay->hide();
  EXPECT_TRUE(composer->isEnabled());
  EXPECT_FALSE(alreadyOff->isEnabled());
}

TEST_F(AppLockOverlayTest, ForgotAsksAndFollowsTheAnswer) {
  QSignalSpy forgot(overlay, &AppLockOverlay::forgotConfirmed);
  QString asked;
  bool answer = false;
  // Stands in for the question dialog. The answer is captured by reference, so the second click
  // gets the changed value.
  overlay->setForgotConfirm([&](const QString& q) {
    asked = q;
    return answer;
  });
  auto* button = overlay->findChildren<QPushButton*>(QStringLiteral("linkButton")).last();
  button->click();
  EXPECT_EQ(asked, englishTexts().tr(QStringLiteral("applock.forgot_confirm")));
  EXPECT_EQ(forgot.count(), 0);
  EXPECT_TRUE(lock->isLocked());
  answer = true;
  button->click();
  EXPECT_EQ(forgot.count(), 1);
}

TEST_F(AppLockOverlayTest, ALockScreenShownAgainDropsTheAnswerStillComing) {
  overlay->enterPin(QStringLiteral("000000"));
  ASSERT_TRUE(overlay->checking());
  overlay->showLocked(false);
  EXPECT_FALSE(overlay->checking());
  // The overlay no longer reports on this check, so the stored failure count is the sign that it
  // finished. The extra event round after it gives a late answer the chance to show up before the
  // message is tested.
  const QString failures = AppLock::settingsKey(kLockUser, QStringLiteral("failures"));
  QTRY_COMPARE_WITH_TIMEOUT(settings->value(failures).toInt(), 1, 5000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(overlay->errorText().isEmpty()) << "the wrong passcode counts, its answer is not shown";
  EXPECT_TRUE(input()->text().isEmpty());
  QTest::keyClicks(input(), QStringLiteral("13579"));
  EXPECT_EQ(input()->text(), QStringLiteral("13579")) << "the field takes digits again";
}

TEST_F(AppLockOverlayTest, ClosedMidCheckTheLockStillAnswersAndNothingBreaks) {
  overlay->enterPin(kPin);
  // The fixture's hide-on-unlock connection has the overlay as its context and disappears with it.
  // Without that, the unlock below would call hide on a null pointer.
  delete overlay;
  overlay = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT(!lock->isLocked(), 5000);
}

TEST_F(AppLockOverlayTest, CoversTheWholeWindowThroughResizes) {
  host.resize(900, 700);
  EXPECT_EQ(overlay->geometry(), QRect(0, 0, 900, 700));
}

TEST_F(AppLockOverlayTest, WithoutABackendTheBiometricOptionStartsNothing) {
  // The option is on and the screen is asked to start with it, yet no backend is installed: there
  // must be neither a button nor an unlock.
  lock->setTouchIdEnabled(true);
  overlay->showLocked(true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(overlay->touchIdButtonShown());
  EXPECT_TRUE(lock->isLocked());
}

}  // namespace
}  // namespace pellumo::desktop::testing
