// The replaceable biometric check of the app lock. No backend is installed on this platform, so
// biometrics read as unavailable and every request answers "not confirmed".
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace pellumo::desktop {

struct TouchIdBackend {
  std::function<bool()> available;
  // Calls the completion exactly once, from any thread, with whether the user was recognised.
  std::function<void(const QString& reason, std::function<void(bool)> done)> request;
};

void setTouchIdBackend(TouchIdBackend backend);
[[nodiscard]] bool touchIdAvailable();
// `done` runs later on the GUI thread, never inside this call, and never once `context` is gone.
void requestTouchId(const QString& reason, QObject* context, std::function<void(bool)> done);

}  // namespace pellumo::desktop
