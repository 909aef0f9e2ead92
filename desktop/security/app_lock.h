// The local app lock of one signed-in account: an optional six-digit passcode kept only on this
// computer, when the application must be locked, and the count of wrong passcodes with its
// escalating cooldown. It draws nothing; the overlay shows the lock screen.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSettings;

namespace pellumo::desktop {

class CredentialStore;

// The answer of a passcode check.
struct AppLockVerifyResult {
  int status = 0;           // 0 correct, 1 wrong, 2 refused during the cooldown
  int attemptsLeft = 0;     // with status 1: wrong passcodes left before the cooldown
  int cooldownSeconds = 0;  // with status 2: seconds until passcodes are accepted again
};

// The scrypt cost of a stored passcode; the stored record names the one it was made with.
struct PasscodeKdf {
  quint64 n = 1u << 15;
  int r = 8;
  int p = 1;
};

// The auto-lock delays offered, in seconds.
[[nodiscard]] const QList<int>& appLockDelayChoices();

// Lower-case hex of the 32-byte scrypt key of the PIN with the salt, at the production cost;
// empty when the derivation failed.
[[nodiscard]] QString hashPasscode(const QString& pin, const QString& salt);
[[nodiscard]] QString hashPasscode(const QString& pin, const QString& salt, const PasscodeKdf& kdf);

class AppLock : public QObject {
  Q_OBJECT

 public:
  using VerifyDone = std::function<void(const AppLockVerifyResult& result)>;

  // Five wrong passcodes start a cooldown; each further cooldown in a row doubles, up to this.
  static constexpr int kMaxFailures = 5;
  static constexpr int kFirstCooldownSeconds = 30;
  static constexpr int kMaxCooldownSeconds = 15 * 60;

  AppLock(CredentialStore& store, QString userId, QSettings* settings, bool startLocked, QObject* parent = nullptr);

  [[nodiscard]] static bool isValidPasscode(const QString& text);
  [[nodiscard]] static QString credentialKey(const QString& userId);
  [[nodiscard]] static QString settingsKey(const QString& userId, const QString& name);
  // Tests make passcodes cheap: new records use this cost and records made with it are accepted
  // beside the production range. Nothing brings the production cost back but an empty value.
  static void setKdfForTesting(std::optional<PasscodeKdf> kdf);

  [[nodiscard]] bool isEnabled() const { return enabled_; }
  [[nodiscard]] bool isLocked() const { return locked_; }
  [[nodiscard]] int delay() const { return delay_; }

  bool setPasscode(const QString& pin);
  // Wall-clock milliseconds since the epoch: the cooldown is stored and outlives the program.
  [[nodiscard]] AppLockVerifyResult verify(const QString& pin, qint64 nowMs);
  AppLockVerifyResult tryUnlock(const QString& pin, qint64 nowMs);
  // tryUnlock with the key derived on a worker thread, so the lock screen keeps painting. The
  // cooldown counts as of nowMs; the count, the unlock and `done` follow on the GUI thread, `done`
  // only while `context` lives. A check that a new passcode or turning the lock off overtook is
  // dropped unanswered.
  void tryUnlockAsync(const QString& pin, qint64 nowMs, QObject* context, VerifyDone done);
  // A stored end further ahead than the cooldown's length (a clock set back) is pulled in to it.
  [[nodiscard]] int cooldownSeconds(qint64 nowMs) const;

  // Monotonic milliseconds (monotonicMs): time away must not move with the wall clock.
  void noteInactive(qint64 nowMs);
  void noteActive(qint64 nowMs);
  void lockNow();

  void unlockWithTouchId();
  [[nodiscard]] bool touchIdEnabled() const;
  void setTouchIdEnabled(bool on);
  void setDelay(int seconds);
  void disable();
  void forget();
  void setLocked(bool locked);

 signals:
  void lockedChanged(bool locked);
  void settingsChanged();

 private:
  [[nodiscard]] QString key(const char* name) const;
  struct StoredPasscode {
    PasscodeKdf kdf;
    QString salt;
    QByteArray hash;
    // Derives the key of `pin`: slow by design, and safe on any thread.
    [[nodiscard]] bool matches(const QString& pin) const;
  };
  // The stored record when it is one this lock can check.
  [[nodiscard]] std::optional<StoredPasscode> storedPasscode() const;
  [[nodiscard]] bool matchesStored(const QString& pin) const;
  AppLockVerifyResult answerCheck(bool matched, qint64 nowMs);
  // Unlocks when `result` says the passcode was right; returns it.
  AppLockVerifyResult unlockIfRight(const AppLockVerifyResult& result);
  AppLockVerifyResult countFailure(qint64 nowMs);
  void clearFailures();
  void changeLocked(bool locked);

  CredentialStore& store_;
  const QString userId_;
  QSettings* settings_;
  bool enabled_ = false;
  bool locked_ = false;
  int delay_ = 60;
  qint64 inactiveMark_ = 0;
  bool hasInactiveMark_ = false;
  // Moves on whenever the passcode is set or removed: checks begun before then are dropped.
  quint64 passcodeGeneration_ = 0;
};

}  // namespace pellumo::desktop
