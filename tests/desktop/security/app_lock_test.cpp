/*
 * Tests the passcode lock of one account: how the passcode is stored, how failures lead to
 * cooldowns, when absence locks, and how checks behave when they run off the GUI thread. The
 * hashed passcode lives in the credential store, while the failure count, cooldown end and delay
 * live in the settings, so a second AppLock over the same pair sees what the first one left. Times
 * are passed in as arguments, which lets the tests cross cooldowns and absences without waiting.
 * The asynchronous tests have to run the event loop, because answers are delivered there and never
 * inside the call.
 */
#include "desktop/security/app_lock.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>

#include <functional>
#include <memory>

#include "desktop/host/credential_store.h"
#include "desktop/security/touch_id_backend.h"
#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

const QString kUser = QStringLiteral("u_1001");
// The tests' starting time in milliseconds; later moments are offsets from it.
constexpr qint64 kT0 = 1'700'000'000'000;

// One account's lock over a credential folder and a settings file of its own, at a cheap cost.
class AppLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
    dir = scratchDir(QStringLiteral("applock"));
    store = std::make_unique<CredentialStore>(QStringLiteral("com.pellumo.desktop"), dir + QStringLiteral("/cred"), true);
    settings = std::make_unique<QSettings>(dir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
  }
  // The cost override is static, so it is cleared for whichever test runs next.
  void TearDown() override { AppLock::setKdfForTesting(std::nullopt); }

  // Each call builds a new lock over the same store and settings, much as a restart of the program
  // would.
  std::unique_ptr<AppLock> make(bool startLocked) {
    return std::make_unique<AppLock>(*store, kUser, settings.get(), startLocked);
  }
  QVariant setting(const char* name) const {
    return settings->value(AppLock::settingsKey(kUser, QString::fromLatin1(name)));
  }
  // A failed assertion in here only leaves this helper; the calling test runs on.
  void writeRecord(const QByteArray& record) const {
    ASSERT_TRUE(store->write(AppLock::credentialKey(kUser), record));
  }

  QString dir;
  std::unique_ptr<CredentialStore> store;
  std::unique_ptr<QSettings> settings;
};

TEST(AppLockHash, MatchesTheScryptReferenceVector) {
  // The first 32 bytes of the published scrypt("password", "NaCl", 1024, 8, 16) vector.
  EXPECT_EQ(hashPasscode(QStringLiteral("password"), QStringLiteral("NaCl"), PasscodeKdf{1024, 8, 16}),
            QStringLiteral("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"));
}

TEST_F(AppLockTest, SetPasscodeTakesSixAsciiDigitsOnly) {
  // The last two six-character entries end in a full-width six and an Arabic-Indic six. Both are
  // digits in Unicode, so a general digit test would let them through.
  const struct {
    QString pin;
    bool ok;
  } cases[] = {
      {QStringLiteral("123456"), true},  {QStringLiteral("12345"), false},
      {QStringLiteral("1234567"), false}, {QStringLiteral("12345 "), false},
      {QStringLiteral("12345\uFF16"), false}, {QStringLiteral("12345\u0666"), false},
      {QString(), false},
  };
  for (const auto& c : cases) {
    auto lock = make(false);
    EXPECT_EQ(lock->setPasscode(c.pin), c.ok) << c.pin.toStdString();
    EXPECT_EQ(lock->isEnabled(), c.ok);
    // Clears the accepted passcode, since the next case expects the lock to be off after a
    // refusal.
    if (c.ok) lock->forget();
  }
  EXPECT_FALSE(store->read(AppLock::credentialKey(kUser)).has_value());
}

TEST_F(AppLockTest, StoresAScryptRecordAtProductionCost) {
  // Drops the cheap cost set in SetUp, so that the record shows the default: n = 32768, r = 8, p =
  // 1.
  AppLock::setKdfForTesting(std::nullopt);
  auto lock = make(false);
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("246810")));
  const QByteArray raw = store->read(AppLock::credentialKey(kUser)).value_or(QByteArray());
  // The object's keys are written in sorted order, which puts "hash" first.
  EXPECT_TRUE(raw.startsWith("{\"hash\":\"")) << raw.constData();
  EXPECT_FALSE(raw.contains("246810"));
  const QJsonObject record = QJsonDocument::fromJson(raw).object();
  EXPECT_EQ(record.value(QStringLiteral("kdf")).toString(), QStringLiteral("scrypt"));
  EXPECT_EQ(record.value(QStringLiteral("n")).toInt(), 1 << 15);
  EXPECT_EQ(record.value(QStringLiteral("r")).toInt(), 8);
  EXPECT_EQ(record.value(QStringLiteral("p")).toInt(), 1);
  const QString salt = record.value(QStringLiteral("salt")).toString();
  // The salt is a UUID in its text form without braces. That text itself goes into the hash, as
  // the recomputation below shows, so changing its spelling would invalidate stored passcodes.
  EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                  QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
                  .match(salt)
                  .hasMatch());
  EXPECT_EQ(record.value(QStringLiteral("hash")).toString(), hashPasscode(QStringLiteral("246810"), salt));
  EXPECT_EQ(lock->verify(QStringLiteral("246810"), kT0).status, 0);
  EXPECT_EQ(lock->verify(QStringLiteral("246811"), kT0).status, 1);
}

TEST_F(AppLockTest, FailuresCountDownThenCooldownsDoubleUpToFifteenMinutes) {
  auto lock = make(false);
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("111111")));
  qint64 now = kT0;
  // Each cooldown is twice the one before, starting at 30 seconds. The sixth would be 960 and is
  // cut to 900, where it stays.
  const int expected[] = {30, 60, 120, 240, 480, 900, 900};
  for (int seconds : expected) {
    // Four wrong entries leave 4, 3, 2 and 1 attempts; the fifth, after the loop, starts the
    // cooldown and sets the failure count back to 0. The next round therefore has its full five
    // attempts again.
    for (int left = 4; left >= 1; --left) {
      const AppLockVerifyResult r = lock->verify(QStringLiteral("999999"), now);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.attemptsLeft, left);
    }
    const AppLockVerifyResult r = lock->verify(QStringLiteral("999999"), now);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.cooldownSeconds, seconds);
    EXPECT_EQ(setting("failures").toInt(), 0);
    EXPECT_EQ(setting("cooldown_until").toLongLong(), now + seconds * 1000LL);
    // The right passcode is refused too while the cooldown runs, with the seconds rounded up.
    const AppLockVerifyResult during = lock->verify(QStringLiteral("111111"), now + seconds * 1000LL - 29'001);
    EXPECT_EQ(during.status, 2);
    // 29,001 ms are left, which rounds up to 30 seconds. The refusal isn't counted as a failure,
    // or the next round would not start at 4 attempts left.
    EXPECT_EQ(during.cooldownSeconds, 30);
    // Moves to the exact end of the cooldown, which already counts as over.
    now += seconds * 1000LL;
    EXPECT_EQ(lock->cooldownSeconds(now), 0);
  }
  // A correct passcode ends the escalation: the next round starts at 30 s again.
  EXPECT_EQ(lock->verify(QStringLiteral("111111"), now).status, 0);
  // The number of past cooldowns sets the length of the next one, so a correct passcode has to
  // remove it too.
  EXPECT_FALSE(settings->contains(AppLock::settingsKey(kUser, QStringLiteral("lockouts"))));
  for (int i = 0; i < 4; ++i) (void)lock->verify(QStringLiteral("000000"), now);
  EXPECT_EQ(lock->verify(QStringLiteral("000000"), now).cooldownSeconds, 30);
}

TEST_F(AppLockTest, ACooldownFromAClockSetBackLastsNoLongerThanItsLength) {
  auto lock = make(false);
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("111111")));
  for (int i = 0; i < 5; ++i) (void)lock->verify(QStringLiteral("000000"), kT0);
  EXPECT_EQ(lock->cooldownSeconds(kT0), 30);
  // The clock went back a day: the stored end now lies a day ahead.
  EXPECT_EQ(lock->cooldownSeconds(kT0 - 86'400'000), 30);
  // Ten days ahead, although one lock-out so far earns only 30 seconds. The remaining time is
  // capped at that length.
  settings->setValue(AppLock::settingsKey(kUser, QStringLiteral("cooldown_until")), kT0 + 10LL * 86'400'000);
  EXPECT_EQ(lock->cooldownSeconds(kT0), 30);
  EXPECT_EQ(lock->verify(QStringLiteral("111111"), kT0).cooldownSeconds, 30);
  // Once that length has passed, the right passcode opens again: the lock-out does not last the ten days.
  EXPECT_EQ(lock->verify(QStringLiteral("111111"), kT0 + 29'000).status, 2);
  EXPECT_EQ(lock->cooldownSeconds(kT0 + 30'000), 0);
  EXPECT_EQ(lock->tryUnlock(QStringLiteral("111111"), kT0 + 30'000).status, 0);
}

TEST_F(AppLockTest, DamagedOrCostlyRecordsMakeEveryPasscodeWrong) {
  auto lock = make(false);
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("123456")));
  QJsonObject good = QJsonDocument::fromJson(*store->read(AppLock::credentialKey(kUser))).object();
  // Copies the good record and changes one member, so each case has a single defect. An undefined
  // value removes the member.
  const auto with = [&](const char* key, const QJsonValue& value) {
    QJsonObject o = good;
    if (value.isUndefined())
      o.remove(QLatin1String(key));
    else
      o.insert(QLatin1String(key), value);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
  };
  // The n values cover too large, not a power of two (16385), too small, negative and fractional.
  // Scrypt needs about 128 * r * n bytes, so n = 2^30 with r = 8 would take 2^40. The upper-case
  // hash shows that the comparison is exact, and the last entries are not JSON objects at all.
  // Each must read as a wrong passcode, not as a crash or an unlock.
  const QByteArray records[] = {
      with("n", 1 << 30),  // would ask for a terabyte
      with("n", (1 << 14) + 1), with("n", 1 << 13), with("n", 1 << 17), with("n", -1), with("n", 1.5),
      with("r", 16), with("r", 1), with("p", 3), with("p", 0), with("kdf", QStringLiteral("sha256")),
      with("kdf", QJsonValue::Undefined), with("salt", QJsonValue::Undefined),
      with("hash", good.value(QStringLiteral("hash")).toString().toUpper()),
      with("hash", good.value(QStringLiteral("hash")).toString().left(63)), QByteArray("not json"),
      QByteArray("[1,2]"), QByteArray(),
  };
  AppLock::setKdfForTesting(std::nullopt);
  good.insert(QStringLiteral("n"), 1 << 14);  // in the accepted range, but not the cost the hash was made with
  const QByteArray wrongCost = QJsonDocument(good).toJson(QJsonDocument::Compact);
  AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
  for (const QByteArray& record : records) {
    writeRecord(record);
    // Without this the fifth record would start a cooldown and return status 2, which would hide
    // how the record itself was judged.
    settings->remove(AppLock::settingsKey(kUser, QStringLiteral("failures")));
    EXPECT_EQ(lock->verify(QStringLiteral("123456"), kT0).status, 1) << record.constData();
  }
  // This record is well formed, so a hash really is derived, at n = 16384. The stored one was made
  // at n = 1024, so the right passcode doesn't match.
  writeRecord(wrongCost);
  settings->remove(AppLock::settingsKey(kUser, QStringLiteral("failures")));
  AppLock::setKdfForTesting(std::nullopt);
  EXPECT_EQ(lock->verify(QStringLiteral("123456"), kT0).status, 1);
}

TEST_F(AppLockTest, TheMarkerKeepsTheLockOnWhenTheKeyringItemIsGone) {
  // The temporary lock is gone after this line; what it leaves is the credential and the settings.
  // Removing only the credential then leaves the settings to say that a passcode was set.
  ASSERT_TRUE(make(false)->setPasscode(QStringLiteral("123456")));
  ASSERT_TRUE(store->remove(AppLock::credentialKey(kUser)));
  auto lock = make(true);
  EXPECT_TRUE(lock->isEnabled());
  EXPECT_TRUE(lock->isLocked());
  // With no record to compare against, even the right passcode is wrong. Treating the loss as "no
  // passcode" would open the lock to whoever deletes the item.
  EXPECT_EQ(lock->tryUnlock(QStringLiteral("123456"), kT0).status, 1);
  EXPECT_TRUE(lock->isLocked());
  // The forgotten-passcode road is the way out.
  QSignalSpy locked(lock.get(), &AppLock::lockedChanged);
  lock->forget();
  EXPECT_FALSE(lock->isEnabled());
  // forget also unlocks, and reports it once.
  EXPECT_EQ(locked.count(), 1);
  EXPECT_FALSE(make(true)->isEnabled());
}

TEST_F(AppLockTest, LocksOnReturnAfterTheDelayMeasuredFromTheFirstAbsence) {
  auto lock = make(false);
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("123456")));
  QSignalSpy locked(lock.get(), &AppLock::lockedChanged);
  // The default delay is 60 seconds, and 59,999 ms falls one short of it.
  lock->noteInactive(1000);
  lock->noteActive(1000 + 59'999);
  EXPECT_FALSE(lock->isLocked());
  // A clock that went backwards never locks.
  lock->noteInactive(5000);
  lock->noteActive(4000);
  EXPECT_FALSE(lock->isLocked());
  // The second note must not move the start: 71,000 - 10,000 is 61 seconds and locks, while
  // counting from 40,000 would give 31 and stay open.
  lock->noteInactive(10'000);
  lock->noteInactive(40'000);
  lock->noteActive(71'000);
  EXPECT_TRUE(lock->isLocked());
  ASSERT_EQ(locked.count(), 1);
  EXPECT_TRUE(locked.at(0).at(0).toBool());
  // Locked: absence notes are ignored, the lock-now request only clears the mark.
  lock->noteInactive(80'000);
  lock->lockNow();
  // A request to lock what is already locked sends no second signal.
  EXPECT_EQ(locked.count(), 1);
  EXPECT_EQ(lock->tryUnlock(QStringLiteral("123456"), kT0).status, 0);
  EXPECT_FALSE(lock->isLocked());
  EXPECT_EQ(locked.count(), 2);
  // Unlocked and correct again: nothing to report.
  EXPECT_EQ(lock->tryUnlock(QStringLiteral("123456"), kT0).status, 0);
  EXPECT_EQ(locked.count(), 2);
}

TEST_F(AppLockTest, StatesAndSettingsFollowTheirOperations) {
  // Asking to start locked means nothing without a passcode: there would be no way to open it.
  auto off = make(true);
  EXPECT_FALSE(off->isEnabled());
  EXPECT_FALSE(off->isLocked());
  off->lockNow();
  EXPECT_FALSE(off->isLocked());

  auto lock = make(false);
  QSignalSpy changed(lock.get(), &AppLock::settingsChanged);
  // 120 is not one of the accepted delays and is ignored without a signal, while 300 and 3600 are
  // taken.
  lock->setDelay(120);
  EXPECT_EQ(changed.count(), 0);
  lock->setDelay(300);
  EXPECT_EQ(changed.count(), 1);
  // A stored delay outside the accepted values reads as the default of 60, so an edited settings
  // file can't bring in one that setDelay refuses.
  settings->setValue(AppLock::settingsKey(kUser, QStringLiteral("delay")), 120);
  EXPECT_EQ(make(false)->delay(), 60);
  lock->setDelay(3600);

  ASSERT_TRUE(lock->setPasscode(QStringLiteral("123456")));
  lock->lockNow();
  QStringList events;
  // Connected after lockNow, so the list holds only what setPasscode causes. The unlock is
  // reported before the settings change.
  QObject::connect(lock.get(), &AppLock::lockedChanged, [&](bool l) { events << (l ? "locked" : "unlocked"); });
  QObject::connect(lock.get(), &AppLock::settingsChanged, [&] { events << "settings"; });
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("654321")));
  EXPECT_EQ(events, QStringList({"unlocked", "settings"}));

  // disable turns the lock off but keeps the chosen delay for the next passcode. forget, further
  // down, removes the delay as well and returns to 60.
  lock->disable();
  EXPECT_EQ(setting("delay").toInt(), 3600);
  EXPECT_EQ(lock->delay(), 3600);
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("123456")));
  lock->forget();
  EXPECT_FALSE(settings->contains(AppLock::settingsKey(kUser, QStringLiteral("delay"))));
  EXPECT_EQ(lock->delay(), 60);
  EXPECT_FALSE(store->read(AppLock::credentialKey(kUser)).has_value());
}

TEST_F(AppLockTest, BiometricUnlockNeedsTheOptionAndIgnoresTheCooldown) {
  auto lock = make(false);
  // The option can't be switched on before a passcode exists.
  lock->setTouchIdEnabled(true);
  EXPECT_FALSE(lock->touchIdEnabled());
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("123456")));
  lock->lockNow();
  // The option is still off, so a biometric success must not unlock.
  lock->unlockWithTouchId();
  EXPECT_TRUE(lock->isLocked());
  lock->setTouchIdEnabled(true);
  // Five wrong entries start a cooldown that would refuse the passcode. The biometric unlock
  // passes it and also clears it, as the zero at the end shows.
  for (int i = 0; i < 5; ++i) (void)lock->tryUnlock(QStringLiteral("000000"), kT0);
  lock->unlockWithTouchId();
  EXPECT_FALSE(lock->isLocked());
  EXPECT_EQ(lock->cooldownSeconds(kT0), 0);
}

// Runs the event loop until `done` holds (at most five seconds).
bool settleUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(5000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asks once more instead of returning true, so a timeout gives false unless the last round of
  // events met the condition.
  return done();
}

TEST_F(AppLockTest, AnUnlockOffTheGuiThreadAnswersLaterAsTheDirectOneWould) {
  auto lock = make(true);
  // Setting a passcode leaves the lock open, hence the explicit lockNow before the check.
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("246810")));
  lock->lockNow();
  // Created after lockNow, so the single signal counted further down is the unlock.
  QSignalSpy locked(lock.get(), &AppLock::lockedChanged);
  QObject context;
  QList<AppLockVerifyResult> answers;
  const auto collect = [&](const AppLockVerifyResult& r) { answers.append(r); };
  lock->tryUnlockAsync(QStringLiteral("000000"), kT0, &context, collect);
  EXPECT_TRUE(answers.isEmpty()) << "never answered inside the call";
  ASSERT_TRUE(settleUntil([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0].status, 1);
  EXPECT_EQ(answers[0].attemptsLeft, 4);
  // The failure is already stored when the answer arrives, so a caller can rely on both together.
  EXPECT_EQ(setting("failures").toInt(), 1);
  EXPECT_TRUE(lock->isLocked());

  lock->tryUnlockAsync(QStringLiteral("246810"), kT0, &context, collect);
  EXPECT_TRUE(lock->isLocked());
  ASSERT_TRUE(settleUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[1].status, 0);
  EXPECT_FALSE(lock->isLocked());
  EXPECT_EQ(locked.count(), 1);
  EXPECT_FALSE(settings->contains(AppLock::settingsKey(kUser, QStringLiteral("failures"))));

  // During a cooldown the right passcode is refused without a derivation.
  lock->lockNow();
  // verify counts failures just as tryUnlock does, but the lock state stays as it is. The cooldown
  // runs from kT0 to kT0 + 30,000, so asking at kT0 + 1000 finds 29 seconds left.
  for (int i = 0; i < 5; ++i) (void)lock->verify(QStringLiteral("000000"), kT0);
  lock->tryUnlockAsync(QStringLiteral("246810"), kT0 + 1000, &context, collect);
  ASSERT_TRUE(settleUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers[2].status, 2);
  EXPECT_EQ(answers[2].cooldownSeconds, 29);
  EXPECT_TRUE(lock->isLocked());
}

TEST_F(AppLockTest, AnUnlockOffTheGuiThreadOutlivedByNothingItTouches) {
  auto lock = make(true);
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("246810")));
  lock->lockNow();
  int answers = 0;
  // The asker goes first: the lock still counts and unlocks, nobody is answered.
  auto asker = std::make_unique<QObject>();
  lock->tryUnlockAsync(QStringLiteral("246810"), kT0, asker.get(), [&](const AppLockVerifyResult&) { ++answers; });
  // Destroyed before the event loop runs again, so the callback is dropped. The wait below watches
  // the lock itself because no answer will come.
  asker.reset();
  ASSERT_TRUE(settleUntil([&] { return !lock->isLocked(); }));
  EXPECT_EQ(answers, 0);

  // A new passcode overtakes a running check: the old passcode neither unlocks nor counts.
  lock->lockNow();
  QObject context;
  // Still running when the passcode changes. Its result belongs to the old record and must be
  // thrown away, even though the passcode was right when it was entered.
  lock->tryUnlockAsync(QStringLiteral("246810"), kT0, &context, [&](const AppLockVerifyResult&) { ++answers; });
  ASSERT_TRUE(lock->setPasscode(QStringLiteral("135790")));
  // setPasscode opened the lock, so it is locked again; otherwise a late unlock by the old check
  // would go unnoticed.
  lock->lockNow();
  lock->tryUnlockAsync(QStringLiteral("000000"), kT0, &context, [&](const AppLockVerifyResult&) { ++answers; });
  ASSERT_TRUE(settleUntil([&] { return answers == 1; }));
  // One answer alone doesn't tell which check gave it. One more round lets a second one show up,
  // and the lock state and failure count then identify the check: the old one would have unlocked
  // or raised the count to 2.
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(lock->isLocked());
  EXPECT_EQ(setting("failures").toInt(), 1) << "only the check made after the change counted";

  // The lock itself goes while a check runs: nothing arrives and nothing breaks.
  lock->tryUnlockAsync(QStringLiteral("135790"), kT0, &context, [&](const AppLockVerifyResult&) { ++answers; });
  // The context object still lives, so only the end of the lock can hold back this answer.
  lock.reset();
  // There is no condition to wait for when nothing should happen, so the loop gives a stray answer
  // twenty rounds to appear.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(answers, 1);
}

TEST(TouchIdBackend, AnswersLaterOnlyWhileItsContextLives) {
  test::qtApp();
  setTouchIdBackend({});
  EXPECT_FALSE(touchIdAvailable());
  QObject context;
  int answers = 0;
  // Starts as true, so the false expected below must come from the callback.
  bool last = true;
  // With no backend the request is still answered, with false, and through the event loop like any
  // other.
  requestTouchId(QStringLiteral("why"), &context, [&](bool ok) { ++answers, last = ok; });
  EXPECT_EQ(answers, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(last);

  // There is no function to ask about availability, so the backend counts as unavailable, yet a
  // request still reaches it. It calls done at once, but the caller must not hear of it before the
  // event loop runs: callers may rely on never being re-entered from inside the request.
  setTouchIdBackend({nullptr, [](const QString&, std::function<void(bool)> done) { done(true); }});
  EXPECT_FALSE(touchIdAvailable());
  requestTouchId(QStringLiteral("why"), &context, [&](bool ok) { ++answers, last = ok; });
  EXPECT_EQ(answers, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 2);
  EXPECT_TRUE(last);

  auto gone = std::make_unique<QObject>();
  requestTouchId(QStringLiteral("why"), gone.get(), [&](bool) { ++answers; });
  // The backend has already said yes by now; the answer waiting in the event loop is dropped with
  // its context.
  gone.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 2);
  // The backend is shared by the whole process, so the fake one is removed for the tests that
  // follow.
  setTouchIdBackend({});
}

}  // namespace
}  // namespace pellumo::desktop::testing
