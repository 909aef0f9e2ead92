/*
 * Returns a function that requests the microphone and queues the verdict on the context object. A
 * null context or an empty answer function ends it without a request.
 */
#include "desktop/chat/composer/microphone_permission.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <optional>

#include "desktop/calls/media/media_permissions.h"

namespace pellumo::desktop {

MicrophonePermissionRequester defaultMicrophonePermission() {
  return [](QObject* context, std::function<void(bool)> answer) {
    if (!context || !answer) return;
    QPointer<QObject> weak(context);
    requestMediaPermissions({PermissionKind::Microphone}, context,
                            [weak, answer = std::move(answer)](std::optional<PermissionKind> refused) {
                              // The recorder expects its answer on a later turn, never inside its own call.
                              if (!weak) return;
                              // The result names the refused kind, so an empty one means granted.
                              const bool granted = !refused.has_value();
                              // Queued on the context, the call is also dropped if that object
                              // dies before its turn.
                              QMetaObject::invokeMethod(
                                  weak.data(), [answer, granted] { answer(granted); }, Qt::QueuedConnection);
                            });
  };
}

}  // namespace pellumo::desktop
