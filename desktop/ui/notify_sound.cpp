/*
 * Plays one short sound on request, unless the user's switch is off or the last start is too
 * recent. The effect is created at the first sound that passes both checks and reused afterwards.
 */
#include "desktop/ui/notify_sound.h"

#include <QSoundEffect>
#include <QUrl>

#include <chrono>

#include "desktop/ui/notify_preferences.h"

// The sound lives in this static library's resources; register them before the first use.
static void initNotifySoundResources() { Q_INIT_RESOURCE(notify_sound); }

namespace pellumo::desktop {
namespace {

constexpr std::int64_t kQuietMs = 999;

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

NotifySound::NotifySound(QObject* parent, Clock clock)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock(steadyMs)) {}

NotifySound::~NotifySound() = default;

bool NotifySound::play() {
  if (!messageSoundEnabled()) return false;
  const std::int64_t now = clock_();
  // A call 999 ms after the last start is dropped, one after 1000 ms plays. started_ lets the
  // first sound through even if the clock begins near 0.
  if (started_ && now - lastStart_ <= kQuietMs) return false;
  started_ = true;
  lastStart_ = now;
  if (effect_ == nullptr) {
    // Runs once per process; the helper stands outside the namespace because Q_INIT_RESOURCE can't
    // be used inside one.
    static const bool registered = (initNotifySoundResources(), true);
    Q_UNUSED(registered);
    effect_ = new QSoundEffect(this);
    effect_->setVolume(0.6f);
    effect_->setSource(QUrl(QStringLiteral("qrc:/app/notify.wav")));
  }
  effect_->play();
  return true;
}

}  // namespace pellumo::desktop
