/*
 * Shows the chosen dial code on a button and lets a menu change it. The constructor fills the menu
 * from callingRegions(), and each entry, like an outside caller, goes through setRegion, which
 * checks the code, rewrites the text and emits regionChanged only when the region differs from the
 * current one.
 */
#include "desktop/auth/pages/region_button.h"

#include <QApplication>
#include <QMenu>

#include "desktop/auth/calling_region.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

const QString kLeftToRightMark = QStringLiteral("\u200E");

bool isKnownRegion(const QString& code) {
  for (const CallingRegion& row : callingRegions()) {
    if (row.code == code) return true;
  }
  return false;
}

}  // namespace

RegionButton::RegionButton(const I18n& i18n, QWidget* parent) : QPushButton(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("regionButton"));
  setFixedWidth(76);
  setCursor(Qt::PointingHandCursor);
  const QString title = i18n_.tr(QStringLiteral("login.region_title"));
  setToolTip(title);
  setAccessibleName(title);
  auto* menu = new QMenu(title, this);
  menu->setLayoutDirection(QApplication::layoutDirection());
  for (const CallingRegion& row : callingRegions()) {
    // A copy, since the action's lambda outlives the loop.
    const QString code = row.code;
    const QString text = i18n_.tr(QStringLiteral("region.") + code) + QStringLiteral("  ") + kLeftToRightMark +
                         QLatin1Char('+') + row.dial;
    menu->addAction(text, this, [this, code] { setRegion(code); });
  }
  setMenu(menu);
  // region_ is still empty, so this emits regionChanged, but nobody can be connected yet; owners
  // read region() for the first value.
  setRegion(defaultRegion());
}

void RegionButton::setRegion(const QString& code) {
  const QString chosen = isKnownRegion(code) ? code : QStringLiteral("CN");
  // Button text is laid out in the application's direction: the closing mark keeps the triangle
  // after the digits in right-to-left windows too.
  setText(kLeftToRightMark + QLatin1Char('+') + dialCodeFor(chosen) + QStringLiteral(" \u25BE") + kLeftToRightMark);
  if (chosen == region_) return;
  region_ = chosen;
  emit regionChanged(region_);
}

}  // namespace pellumo::desktop
