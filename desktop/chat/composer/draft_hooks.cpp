/*
 * Wraps both functions in lambdas that test a QPointer to the owner at each call, so copies held
 * elsewhere fall silent too; a null owner or an empty function does nothing.
 */
#include "desktop/chat/composer/draft_hooks.h"

#include <QPointer>

namespace pellumo::desktop {

DraftHooks guardedDraftHooks(QObject* owner, DraftLoader loader, DraftSaver saver) {
  QPointer<QObject> guard(owner);
  DraftHooks hooks;
  hooks.loader = [guard, load = std::move(loader)](const QString& convId) -> QString {
    if (!guard || !load) return {};
    return load(convId);
  };
  hooks.saver = [guard, save = std::move(saver)](const QString& convId, const QString& text) {
    if (!guard || !save) return;
    save(convId, text);
  };
  return hooks;
}

}  // namespace pellumo::desktop
