// Draft loader and saver for a composer that do nothing once the store's owner is gone. Composers of
// separate chat windows can outlive the account's services; their last draft write must not reach a
// closed store.
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace pellumo::desktop {

using DraftLoader = std::function<QString(const QString& convId)>;
using DraftSaver = std::function<void(const QString& convId, const QString& text)>;

struct DraftHooks {
  DraftLoader loader;
  DraftSaver saver;
};

// Wraps both hooks so that they are skipped (the loader answers empty) once `owner` is destroyed.
[[nodiscard]] DraftHooks guardedDraftHooks(QObject* owner, DraftLoader loader, DraftSaver saver);

}  // namespace pellumo::desktop
