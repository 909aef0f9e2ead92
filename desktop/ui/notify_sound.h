// The new-message sound, at most once per second.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QSoundEffect;

namespace pellumo::desktop {

class NotifySound : public QObject {
 public:
  // Monotonic milliseconds; the default reads a steady clock.
  using Clock = std::function<std::int64_t()>;

  explicit NotifySound(QObject* parent = nullptr, Clock clock = {});
  ~NotifySound() override;

  // Plays when the message sound is on and the last sound is at least a second old.
  bool play();

  // The effect once created (after the first sound), for inspection.
  [[nodiscard]] QSoundEffect* effect() const { return effect_; }

 private:
  Clock clock_;
  QSoundEffect* effect_ = nullptr;
  bool started_ = false;
  std::int64_t lastStart_ = 0;
};

}  // namespace pellumo::desktop
