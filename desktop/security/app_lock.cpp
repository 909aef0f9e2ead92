/*
 * Keeps one account's passcode lock: the scrypt record lives in the credential store, while the
 * failure counts, cooldown, delay and Touch ID choice live in the settings. A check first looks at
 * the cooldown, then derives a key from the typed passcode and compares it with the record, and
 * the outcome either clears or raises the counters. tryUnlockAsync does the derivation on a worker
 * thread and everything else on the GUI thread. passcodeGeneration_ ties each such check to the
 * passcode it began with, and lock changes after construction go through changeLocked.
 */
#include "desktop/security/app_lock.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>
#include <QUuid>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "desktop/host/credential_store.h"

namespace pellumo::desktop {
namespace {

constexpr int kKeyBytes = 32;
// OpenSSL's default limit of 32 MiB refuses N = 2^15 with r = 8; this leaves room for 2^16.
constexpr quint64 kScryptMaxMem = 128ull * 1024 * 1024;
constexpr int kMaxSaltLength = 256;

// A function-local static, so a test override applies to every AppLock in the process, both for
// writing records and for accepting them.
std::optional<PasscodeKdf>& testKdf() {
  static std::optional<PasscodeKdf> kdf;
  return kdf;
}

PasscodeKdf writeKdf() { return testKdf().value_or(PasscodeKdf{}); }

// Bounds what a stored record may ask for, so a tampered one cannot make the check slow or huge.
bool isAcceptedKdf(const PasscodeKdf& kdf) {
  // Records written under the test override must read back, even when their cost lies outside the
  // range below.
  if (const std::optional<PasscodeKdf>& test = testKdf();
      test && test->n == kdf.n && test->r == kdf.r && test->p == kdf.p)
    return true;
  // A power of two shares no bit with the number below it: 32768 & 32767 is 0. Together with the
  // range this admits 16384, 32768 and 65536.
  const bool powerOfTwo = kdf.n != 0 && (kdf.n & (kdf.n - 1)) == 0;
  return powerOfTwo && kdf.n >= (1u << 14) && kdf.n <= (1u << 16) && kdf.r == 8 && (kdf.p == 1 || kdf.p == 2);
}

// A whole, non-negative JSON number, or -1.
qint64 wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return -1;
  const double d = value.toDouble();
  // Every whole number up to 1e15 is exact in a double, so the cast loses nothing.
  if (d < 0 || d > 1e15 || std::floor(d) != d) return -1;
  return static_cast<qint64>(d);
}

// One derivation at a time, away from the GUI thread and from other work in the global pool.
QThreadPool& derivationPool() {
  static QThreadPool pool;
  // The static initialiser runs once, on the first call, and so sets the limit before any work can
  // be queued.
  static const bool single = (pool.setMaxThreadCount(1), true);
  (void)single;
  return pool;
}

bool sameKey(const QByteArray& derived, const QByteArray& stored) {
  // CRYPTO_memcmp needs equal lengths, and its time does not depend on where the bytes differ. The
  // size test also turns away the empty text of a failed derivation.
  if (derived.size() != stored.size()) return false;
  return CRYPTO_memcmp(derived.constData(), stored.constData(), static_cast<size_t>(stored.size())) == 0;
}

// Runs `work` on the GUI thread's event loop; the application object outlives every account.
void onGuiThread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// The first lockout gives the first length, the second twice that, the third four times, up to the
// maximum. A count of zero or less gives the first length too.
int nominalCooldownSeconds(int lockouts) {
  int seconds = AppLock::kFirstCooldownSeconds;
  for (int i = 1; i < lockouts && seconds < AppLock::kMaxCooldownSeconds; ++i) seconds *= 2;
  return std::min(seconds, AppLock::kMaxCooldownSeconds);
}

}  // namespace

const QList<int>& appLockDelayChoices() {
  static const QList<int> choices{60, 300, 3600, 18000};
  return choices;
}

QString hashPasscode(const QString& pin, const QString& salt) { return hashPasscode(pin, salt, PasscodeKdf{}); }

// Returns the 32-byte key as 64 lower-case hex digits, or an empty string when scrypt refuses the
// parameters or fails. Callers must treat empty as failure.
QString hashPasscode(const QString& pin, const QString& salt, const PasscodeKdf& kdf) {
  const QByteArray pass = pin.toUtf8();
  const QByteArray saltBytes = salt.toUtf8();
  unsigned char key[kKeyBytes];
  const int ok = EVP_PBE_scrypt(pass.constData(), static_cast<size_t>(pass.size()),
                                reinterpret_cast<const unsigned char*>(saltBytes.constData()),
                                static_cast<size_t>(saltBytes.size()), kdf.n, static_cast<quint64>(kdf.r),
                                static_cast<quint64>(kdf.p), kScryptMaxMem, key, sizeof key);
  if (ok != 1) return QString();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key), sizeof key).toHex());
}

AppLock::AppLock(CredentialStore& store, QString userId, QSettings* settings, bool startLocked, QObject* parent)
    : QObject(parent), store_(store), userId_(std::move(userId)), settings_(settings) {
  // The marker keeps the lock on when the keyring item cannot be read or was removed behind us.
  enabled_ = store_.read(credentialKey(userId_)).has_value() ||
             (settings_ && settings_->value(key("enabled"), false).toBool());
  // Only the offered delays are accepted, so a stored value such as 90 falls back to 60.
  const int stored = settings_ ? settings_->value(key("delay"), 60).toInt() : 60;
  delay_ = appLockDelayChoices().contains(stored) ? stored : 60;
  // Relies on enabled_ being settled above: without a passcode the lock does not start closed.
  locked_ = startLocked && enabled_;
}

void AppLock::setKdfForTesting(std::optional<PasscodeKdf> kdf) { testKdf() = kdf; }

bool AppLock::isValidPasscode(const QString& text) {
  if (text.size() != 6) return false;
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString AppLock::credentialKey(const QString& userId) { return QStringLiteral("applock.") + userId; }

QString AppLock::settingsKey(const QString& userId, const QString& name) {
  return QStringLiteral("applock/%1/%2").arg(userId, name);
}

QString AppLock::key(const char* name) const { return settingsKey(userId_, QString::fromLatin1(name)); }

// Nothing in this object or the settings changes until the new record is stored, so a failed
// derivation or write leaves the old passcode in force. Success also clears the counters and opens
// a closed lock.
bool AppLock::setPasscode(const QString& pin) {
  if (!isValidPasscode(pin)) return false;
  const PasscodeKdf kdf = writeKdf();
  // A new salt for every passcode, so setting the same digits again gives a different hash.
  const QString salt = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString hash = hashPasscode(pin, salt, kdf);
  if (hash.isEmpty()) return false;
  QJsonObject record;
  record.insert(QStringLiteral("hash"), hash);
  record.insert(QStringLiteral("kdf"), QStringLiteral("scrypt"));
  record.insert(QStringLiteral("n"), static_cast<qint64>(kdf.n));
  record.insert(QStringLiteral("p"), kdf.p);
  record.insert(QStringLiteral("r"), kdf.r);
  record.insert(QStringLiteral("salt"), salt);
  if (!store_.write(credentialKey(userId_), QJsonDocument(record).toJson(QJsonDocument::Compact))) return false;
  // A check still running against the former passcode is dropped when its answer arrives.
  ++passcodeGeneration_;
  if (settings_) settings_->setValue(key("enabled"), true);
  clearFailures();
  enabled_ = true;
  if (locked_) changeLocked(false);
  emit settingsChanged();
  return true;
}

// Reads and validates the record. Broken JSON becomes an empty object and fails at the "kdf" test,
// so a missing, malformed or out-of-range record all come back as nullopt.
std::optional<AppLock::StoredPasscode> AppLock::storedPasscode() const {
  const std::optional<QByteArray> raw = store_.read(credentialKey(userId_));
  if (!raw) return std::nullopt;
  const QJsonObject record = QJsonDocument::fromJson(*raw).object();
  if (record.value(QStringLiteral("kdf")).toString() != QLatin1String("scrypt")) return std::nullopt;
  const qint64 n = wholeNumber(record.value(QStringLiteral("n")));
  const qint64 r = wholeNumber(record.value(QStringLiteral("r")));
  const qint64 p = wholeNumber(record.value(QStringLiteral("p")));
  // The bounds come before the casts, so r and p always fit an int; isAcceptedKdf then applies the
  // narrower limits.
  if (n < 0 || r < 0 || r > 64 || p < 0 || p > 64) return std::nullopt;
  const PasscodeKdf kdf{static_cast<quint64>(n), static_cast<int>(r), static_cast<int>(p)};
  if (!isAcceptedKdf(kdf)) return std::nullopt;
  const QString salt = record.value(QStringLiteral("salt")).toString();
  const QByteArray stored = record.value(QStringLiteral("hash")).toString().toLatin1();
  if (salt.isEmpty() || salt.size() > kMaxSaltLength || stored.size() != kKeyBytes * 2) return std::nullopt;
  return StoredPasscode{kdf, salt, stored};
}

// A record that cannot be used matches no passcode, so verify counts the attempt as a failure.
bool AppLock::matchesStored(const QString& pin) const {
  const std::optional<StoredPasscode> stored = storedPasscode();
  return stored && stored->matches(pin);
}

bool AppLock::StoredPasscode::matches(const QString& pin) const {
  return sameKey(hashPasscode(pin, salt, kdf).toLatin1(), hash);
}

// Results are built as status, tries left and seconds to wait. Status 0 is a match, 1 a wrong
// passcode and 2 a cooldown.
AppLockVerifyResult AppLock::answerCheck(bool matched, qint64 nowMs) {
  if (!matched) return countFailure(nowMs);
  clearFailures();
  return {0, 0, 0};
}

AppLockVerifyResult AppLock::verify(const QString& pin, qint64 nowMs) {
  // During a cooldown even the right passcode is turned away, and the attempt is not counted.
  if (const int seconds = cooldownSeconds(nowMs); seconds > 0) return {2, 0, seconds};
  return answerCheck(matchesStored(pin), nowMs);
}

AppLockVerifyResult AppLock::tryUnlock(const QString& pin, qint64 nowMs) { return unlockIfRight(verify(pin, nowMs)); }

AppLockVerifyResult AppLock::unlockIfRight(const AppLockVerifyResult& result) {
  if (result.status == 0 && locked_) changeLocked(false);
  return result;
}

// The cooldown and the record are read in the caller's thread, and only the derivation goes to the
// pool. done never runs inside this call, since even early answers are queued. If the context has
// gone, the result still counts and unlocks but done is skipped. nowMs is the time of the call, so
// a cooldown runs from then and not from the end of the derivation.
void AppLock::tryUnlockAsync(const QString& pin, qint64 nowMs, QObject* context, VerifyDone done) {
  const QPointer<AppLock> self(this);
  const QPointer<QObject> weakContext(context);
  const quint64 generation = passcodeGeneration_;
  // On the GUI thread: count, unlock, answer.
  auto answer = [self, weakContext, generation, nowMs, done](std::optional<AppLockVerifyResult> early,
                                                            bool matched) {
    // A lock that has been destroyed, or whose passcode was set or removed meanwhile, drops the
    // result without calling done.
    if (!self || self->passcodeGeneration_ != generation) return;
    const AppLockVerifyResult result = self->unlockIfRight(early ? *early : self->answerCheck(matched, nowMs));
    if (weakContext && done) done(result);
  };
  if (const int seconds = cooldownSeconds(nowMs); seconds > 0) {
    onGuiThread([answer, seconds] { answer(AppLockVerifyResult{2, 0, seconds}, false); });
    return;
  }
  const std::optional<StoredPasscode> stored = storedPasscode();
  if (!stored) {
    onGuiThread([answer] { answer(std::nullopt, false); });
    return;
  }
  // The worker gets copies of the passcode and the record and does not touch the AppLock, which
  // may be destroyed while it runs.
  derivationPool().start([pin, stored = *stored, answer] {
    const bool matched = stored.matches(pin);
    onGuiThread([answer, matched] { answer(std::nullopt, matched); });
  });
}

AppLockVerifyResult AppLock::countFailure(qint64 nowMs) {
  if (!settings_) return {1, kMaxFailures - 1, 0};
  const int failures = settings_->value(key("failures"), 0).toInt() + 1;
  if (failures < kMaxFailures) {
    settings_->setValue(key("failures"), failures);
    return {1, kMaxFailures - failures, 0};
  }
  // Reaching kMaxFailures starts a cooldown and sets the failure count back to 0. The lockout
  // count stays until clearFailures, so each further round of failures waits longer, up to the
  // maximum.
  const int lockouts = std::max(0, settings_->value(key("lockouts"), 0).toInt()) + 1;
  const int seconds = nominalCooldownSeconds(lockouts);
  settings_->setValue(key("failures"), 0);
  settings_->setValue(key("lockouts"), lockouts);
  settings_->setValue(key("cooldown_until"), nowMs + qint64(seconds) * 1000);
  return {2, 0, seconds};
}

int AppLock::cooldownSeconds(qint64 nowMs) const {
  if (!settings_) return 0;
  const qint64 until = settings_->value(key("cooldown_until"), 0).toLongLong();
  if (nowMs >= until) return 0;
  // A clock set back must not stretch the wait beyond what the last cooldown was: a stored end
  // further ahead than that length is pulled in to it, so the cooldown ends when it says.
  const qint64 nominalMs = qint64(nominalCooldownSeconds(settings_->value(key("lockouts"), 1).toInt())) * 1000;
  qint64 left = until - nowMs;
  if (left > nominalMs) {
    left = nominalMs;
    settings_->setValue(key("cooldown_until"), nowMs + nominalMs);
  }
  // Rounds up, so 1500 ms reads as 2 seconds and a single millisecond as 1. Zero therefore means
  // that the wait is over.
  return static_cast<int>((left + 999) / 1000);
}

// The lockout count goes as well, so the next cooldown starts again from the shortest length.
void AppLock::clearFailures() {
  if (!settings_) return;
  settings_->remove(key("failures"));
  settings_->remove(key("cooldown_until"));
  settings_->remove(key("lockouts"));
}

// Only the first call sets the mark; later ones leave it, so the delay is measured from when
// inactivity began.
void AppLock::noteInactive(qint64 nowMs) {
  if (!enabled_ || locked_ || hasInactiveMark_) return;
  inactiveMark_ = nowMs;
  hasInactiveMark_ = true;
}

// With a delay of 60, a mark at 1000 ms locks on return at 61000 but not at 60999. The mark is
// used up either way, so the next absence is measured afresh.
void AppLock::noteActive(qint64 nowMs) {
  if (!enabled_ || !hasInactiveMark_) return;
  const qint64 mark = inactiveMark_;
  hasInactiveMark_ = false;
  if (nowMs - mark >= qint64(delay_) * 1000 && !locked_) changeLocked(true);
}

void AppLock::lockNow() {
  if (!enabled_) return;
  hasInactiveMark_ = false;
  if (!locked_) changeLocked(true);
}

// Runs no fingerprint check itself: the call is taken as its success. It needs an enabled, closed
// lock with Touch ID switched on, and clears the counters as a right passcode does.
void AppLock::unlockWithTouchId() {
  if (!enabled_ || !locked_ || !touchIdEnabled()) return;
  clearFailures();
  changeLocked(false);
}

bool AppLock::touchIdEnabled() const {
  if (!enabled_ || !settings_) return false;
  return settings_->value(key("touch_id"), false).toBool();
}

void AppLock::setTouchIdEnabled(bool on) {
  if (!enabled_ || !settings_ || on == touchIdEnabled()) return;
  settings_->setValue(key("touch_id"), on);
  emit settingsChanged();
}

void AppLock::setDelay(int seconds) {
  if (!appLockDelayChoices().contains(seconds) || seconds == delay_) return;
  delay_ = seconds;
  if (settings_) settings_->setValue(key("delay"), seconds);
  emit settingsChanged();
}

// Takes the passcode away but keeps the chosen delay for the next time a passcode is set. The
// Touch ID choice is removed, so it has to be switched on again.
void AppLock::disable() {
  (void)store_.remove(credentialKey(userId_));
  ++passcodeGeneration_;
  if (settings_) {
    settings_->remove(key("touch_id"));
    settings_->remove(key("enabled"));
  }
  clearFailures();
  enabled_ = false;
  hasInactiveMark_ = false;
  if (locked_) changeLocked(false);
  emit settingsChanged();
}

// Goes further than disable: the delay is removed too and returns to 60, leaving none of the
// settings used here for this account.
void AppLock::forget() {
  (void)store_.remove(credentialKey(userId_));
  ++passcodeGeneration_;
  clearFailures();
  if (settings_) {
    settings_->remove(key("delay"));
    settings_->remove(key("touch_id"));
    settings_->remove(key("enabled"));
  }
  enabled_ = false;
  hasInactiveMark_ = false;
  delay_ = 60;
  if (locked_) changeLocked(false);
  emit settingsChanged();
}

void AppLock::setLocked(bool locked) {
  if (locked != locked_) changeLocked(locked);
}

// Callers check first that the state really differs, so lockedChanged marks a true change. The
// field is set before the signal, so slots that ask already see the new state.
void AppLock::changeLocked(bool locked) {
  locked_ = locked;
  emit lockedChanged(locked);
}

}  // namespace pellumo::desktop
