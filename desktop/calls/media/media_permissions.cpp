/*
 * Finds out whether a list of capture kinds may be used, by way of two replaceable hooks held once
 * per process. A request becomes a heap-allocated chain whose next() skips granted kinds, stops at
 * a refused one and asks the user about an undecided one. After asking, the walk goes on from the
 * context's event loop.
 */
#include "desktop/calls/media/media_permissions.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

namespace pellumo::desktop {
namespace {

MediaPermissionHooks& installedHooks() {
  static MediaPermissionHooks hooks;
  return hooks;
}

// The state of one request, shared by the chain and every step it posts.
struct RequestChain : std::enable_shared_from_this<RequestChain> {
  QList<PermissionKind> kinds;
  int index = 0;
  QPointer<QObject> context;
  std::function<void(std::optional<PermissionKind>)> callback;

  void next() {
    while (true) {
      if (!context) return;
      if (index >= kinds.size()) {
        callback(std::nullopt);
        return;
      }
      const PermissionKind kind = kinds.at(index);
      const int status = mediaPermissionStatus(kind);
      if (status == 0) {
        ++index;
        continue;
      }
      if (status == 1) {
        callback(kind);
        return;
      }
      const auto& request = installedHooks().request;
      const bool granted = request ? request(kind) : false;
      // The step holds the chain by shared pointer, because requestMediaPermissions has returned
      // and let go of it by then. Qt drops the step if the context is destroyed first, and the
      // callback then never runs.
      QMetaObject::invokeMethod(
          context.data(),
          [self = shared_from_this(), kind, granted] {
            if (granted) {
              ++self->index;
              self->next();
              return;
            }
            if (self->context) self->callback(kind);
          },
          Qt::QueuedConnection);
      return;
    }
  }
};

}  // namespace

void setMediaPermissionHooks(MediaPermissionHooks hooks) { installedHooks() = std::move(hooks); }

int mediaPermissionStatus(PermissionKind kind) {
  const auto& status = installedHooks().status;
  return status ? status(kind) : 0;
}

void requestMediaPermissions(const QList<PermissionKind>& kinds, QObject* context,
                             std::function<void(std::optional<PermissionKind>)> callback) {
  // With nothing undecided, the callback runs inside this call, so callers must be ready for it
  // before they ask.
  if (context == nullptr || !callback) return;
  auto chain = std::make_shared<RequestChain>();
  chain->kinds = kinds;
  chain->context = context;
  chain->callback = std::move(callback);
  chain->next();
}

QUrl openPrivacySettingsUrl(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Microphone: return QUrl(QStringLiteral("ms-settings:privacy-microphone"));
    case PermissionKind::Camera: return QUrl(QStringLiteral("ms-settings:privacy-webcam"));
    default: return QUrl(QStringLiteral("ms-settings:privacy"));
  }
}

}  // namespace pellumo::desktop
