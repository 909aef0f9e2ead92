/*
 * Disables the enabled direct children of the screen's parent, leaves out the screen and separate
 * windows, and keeps guarded pointers to them for release().
 */
#include "desktop/security/host_cover.h"

namespace pellumo::desktop {

void HostCover::apply() {
  if (applied_ || !screen_) return;
  applied_ = true;
  QWidget* host = screen_->parentWidget();
  if (!host) return;
  const QList<QWidget*> children = host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    if (child == screen_ || child->isWindow() || !child->isEnabled()) continue;
    child->setEnabled(false);
    disabled_.append(child);
  }
}

void HostCover::release() {
  if (!applied_) return;
  applied_ = false;
  for (const QPointer<QWidget>& child : std::as_const(disabled_)) {
    // A QPointer turns null when its widget is deleted, so a child destroyed meanwhile is skipped.
    if (child) child->setEnabled(true);
  }
  disabled_.clear();
}

}  // namespace pellumo::desktop
