// The one way the application asks for microphone, camera and screen access. A platform layer may
// install hooks; without them every kind counts as granted and the answer comes before the request
// returns. Qt 6.4 has no permission API, so on this platform no hooks are installed.
#pragma once

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace pellumo::desktop {

enum class PermissionKind : int { Microphone = 0, Camera = 1, ScreenCapture = 2 };

struct MediaPermissionHooks {
  // 0 granted, 1 refused, anything else: the user must be asked.
  std::function<int(PermissionKind)> status;
  // Asks the user; answers whether the kind was granted.
  std::function<bool(PermissionKind)> request;
};

// Replaces both hooks (an empty function removes that hook). Not while a request runs.
void setMediaPermissionHooks(MediaPermissionHooks hooks);

// The status hook's answer; 0 without one.
[[nodiscard]] int mediaPermissionStatus(PermissionKind kind);

// Walks the kinds in order and answers once: empty when nothing was refused, else the first refused
// kind. Never answers once `context` is gone; does nothing for a null context or empty callback.
void requestMediaPermissions(const QList<PermissionKind>& kinds, QObject* context,
                             std::function<void(std::optional<PermissionKind>)> callback);

// The system settings page a refusal notice opens.
[[nodiscard]] QUrl openPrivacySettingsUrl(PermissionKind kind);

}  // namespace pellumo::desktop
