// The looping ring or ring-back sound of a call window.
#pragma once

#include <QString>

class QObject;
class QSoundEffect;

namespace pellumo::desktop {

class CallRingSound {
 public:
  explicit CallRingSound(QObject* owner);

  // "ring", "ringback" or empty for silence; the incoming ring obeys the ring-tone setting.
  void play(const QString& name);

  [[nodiscard]] const QString& name() const { return name_; }
  [[nodiscard]] bool playing() const { return playing_; }

 private:
  QObject* owner_;
  QSoundEffect* effect_ = nullptr;
  QString name_;
  bool playing_ = false;
};

}  // namespace pellumo::desktop
