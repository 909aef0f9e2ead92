/*
 * Loops one named sound at a time through a single effect, made at the first audible name and
 * owned by owner_.
 */
#include "desktop/calls/call_ring_sound.h"

#include <QSoundEffect>
#include <QUrl>

#include "desktop/ui/notify_preferences.h"

// The ring sounds live in the UI library's resources; register them before the first use.
static void initCallSoundResources() { Q_INIT_RESOURCE(notify_sound); }

namespace pellumo::desktop {

CallRingSound::CallRingSound(QObject* owner) : owner_(owner) { initCallSoundResources(); }

void CallRingSound::play(const QString& name) {
  // The ring-tone setting is read only when the name changes: with the tone off, name_ becomes
  // "ring", playing_ stays false, and a repeated "ring" returns here.
  if (name == name_) return;
  name_ = name;
  const bool audible = !name.isEmpty() && (name != QLatin1String("ring") || callRingtoneEnabled());
  if (!audible) {
    playing_ = false;
    if (effect_) effect_->stop();
    return;
  }
  if (!effect_) {
    effect_ = new QSoundEffect(owner_);
    effect_->setLoopCount(QSoundEffect::Infinite);
  }
  effect_->stop();
  effect_->setSource(QUrl(QStringLiteral("qrc:/app/%1.wav").arg(name)));
  effect_->play();
  playing_ = true;
}

}  // namespace pellumo::desktop
