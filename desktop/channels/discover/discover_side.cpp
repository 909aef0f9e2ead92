/*
 * Fills the side list with its one fixed row, the channel search, and selects it from the start.
 */
#include "desktop/channels/discover/discover_side.h"

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

DiscoverSide::DiscoverSide(const I18n& i18n, QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("conversationList"));
  addItem(i18n.tr(QStringLiteral("discover.channels")));
  setCurrentRow(0);
}

}  // namespace pellumo::desktop
