#include "desktop/chat/composer/microphone_permission.h"

#include <QMetaObject>
#include <QObject>

namespace pellumo::desktop {

MicrophonePermissionRequester defaultMicrophonePermission() {
  return [](QObject* context, std::function<void(bool)> answer) {
    if (!context || !answer) return;
    QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(true); }, Qt::QueuedConnection);
  };
}

}  // namespace pellumo::desktop
