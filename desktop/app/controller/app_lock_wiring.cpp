// The account's app lock: the lock screen over the main window, locking after time away and on
// request, what hides while locked, and the forgotten-passcode exit.
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSettings>

#include "desktop/app/controller/app_controller.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/security/pages/security_page.h"

namespace pellumo::desktop {

AppLockOverlay* AppController::lockOverlay() const { return lockOverlay_.data(); }

bool AppController::isAppLocked() const { return appLock_ && appLock_->isLocked(); }

// Registers a window once; a repeated call is ignored. One registered while the lock is already on
// is hidden right away, since no lockedChanged will follow to do it.
void AppController::hideWhileLocked(QWidget* window) {
  if (!window || lockHiddenWindows_.contains(window)) return;
  lockHiddenWindows_.append(window);
  connect(window, &QObject::destroyed, this, [this, window] {
    lockHiddenWindows_.removeAll(window);
    hiddenByAppLock_.removeAll(window);
  });
  if (isAppLocked() && window->isVisible()) {
    window->hide();
    hiddenByAppLock_.append(window);
  }
}

void AppController::setupAppLock() {
  // Starting from a clean slate lets this run again for another account; without a session or main
  // window it leaves no lock at all.
  teardownAppLock();
  if (!session_ || !mainWindow()) return;
  lockSettings_ = std::make_unique<QSettings>();
  // A resumed session starts locked; the user who just typed their password does not.
  appLock_ = std::make_unique<AppLock>(store_, session_->user_id, lockSettings_.get(), !signedInNow_);
  // Used up here, so a later setup without a fresh login starts locked.
  signedInNow_ = false;
  AppLock* lock = appLock_.get();
  auto* overlay = new AppLockOverlay(lock, i18n_, mainWindow());
  lockOverlay_ = overlay;
  manualLock_ = false;

  // The overlay is the context of the connections that use the raw lock pointer: deleting it cuts
  // them before the lock goes.
  connect(lock, &AppLock::lockedChanged, overlay, [this](bool locked) { onAppLockChanged(locked); });
  connect(qApp, &QGuiApplication::applicationStateChanged, overlay, [lock](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive)
      lock->noteActive(monotonicMs());
    else
      lock->noteInactive(monotonicMs());
  });
  mainWindow()->setLockShortcutEnabled(lock->isEnabled());
  connect(lock, &AppLock::settingsChanged, overlay, [this, lock] {
    if (mainWindow()) mainWindow()->setLockShortcutEnabled(lock->isEnabled());
  });
  connect(mainWindow(), &MainWindow::lockNowRequested, overlay, [this, lock] {
    // Set before lockNow(), because onAppLockChanged may read it during that call. It stays false
    // when the lock is disabled or already on, where no new locking would use it up.
    manualLock_ = lock->isEnabled() && !lock->isLocked();
    lock->lockNow();
  });
  // Queued, so that the overlay is no longer emitting when the logout runs and may delete it.
  connect(overlay, &AppLockOverlay::forgotConfirmed, this, [this] { logout(QString()); }, Qt::QueuedConnection);
  if (securityPage_) securityPage_->setAppLock(lock);
  // The lock was made locked before anything was connected, so its starting state is applied by
  // hand.
  if (lock->isLocked()) onAppLockChanged(true);
}

void AppController::teardownAppLock() {
  // Users go before what they use: the page lets go of the lock, then the overlay, the lock and
  // its settings are deleted.
  if (securityPage_) securityPage_->setAppLock(nullptr);
  delete lockOverlay_.data();
  lockOverlay_.clear();
  appLock_.reset();
  lockSettings_.reset();
  manualLock_ = false;
  // The account is leaving: what the lock hid goes with it.
  hiddenByAppLock_.clear();
}

void AppController::onAppLockChanged(bool locked) {
  if (!mainWindow() || !lockOverlay_) return;
  mainWindow()->setAppLocked(locked);
  if (!locked) {
    lockOverlay_->hide();
    for (const QPointer<QWidget>& window : std::as_const(hiddenByAppLock_)) {
      if (window) window->show();
    }
    hiddenByAppLock_.clear();
    return;
  }
  for (const QPointer<QWidget>& window : std::as_const(lockHiddenWindows_)) {
    // Windows already hidden are not recorded, so unlocking shows only what the lock itself hid.
    if (!window || !window->isVisible()) continue;
    window->hide();
    hiddenByAppLock_.append(window);
  }
  // Dialogs open when the lock engaged would stay above the lock screen.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal) dialog->reject();
  }
  lockOverlay_->showLocked(!manualLock_);
  // Counts for one locking only: after a manual lock passed false above, the next automatic one
  // passes true.
  manualLock_ = false;
}

}  // namespace pellumo::desktop
