/*
 * Turns the updater's signals into one dialog and one status line. An offer opens the dialog, its
 * update button starts the download, and progress and outcome come back through the updater; the
 * install button then hands the kept path over for launch. dialog_ and downloadedInstaller_ change
 * together: replacing or withdrawing an offer clears both, so an installer from an earlier offer
 * is not started for a later one.
 */
#include "desktop/app/shell/update_prompt.h"

#include <QCoreApplication>

#include "desktop/remote/app_updater.h"
#include "desktop/remote/update_dialog.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"

namespace pellumo::desktop {

UpdatePrompt::UpdatePrompt(AppUpdater& updater, const I18n& i18n, QObject* parent)
    : QObject(parent), updater_(updater), i18n_(i18n) {
  connect(&updater_, &AppUpdater::updateAvailable, this, &UpdatePrompt::onUpdateAvailable);
  connect(&updater_, &AppUpdater::upToDate, this,
          [this] { updateStatus(i18n_.tr(QStringLiteral("update.latest"))); });
  connect(&updater_, &AppUpdater::checkFailed, this, [this](int code) { updateStatus(i18n_.errorText(code)); });
  connect(&updater_, &AppUpdater::noNewerVersion, this, &UpdatePrompt::onNoNewerVersion);
  connect(&updater_, &AppUpdater::downloadProgress, this, [this](int percent) {
    if (dialog_) dialog_->setProgress(percent);
  });
  connect(&updater_, &AppUpdater::downloaded, this, &UpdatePrompt::onDownloaded);
  connect(&updater_, &AppUpdater::downloadFailed, this,
          [this](AppUpdater::Failure reason) { onDownloadFailed(static_cast<int>(reason)); });
}

// The dialog is created without a parent, so this object owns it; the guarded pointer is null if
// it has gone already.
UpdatePrompt::~UpdatePrompt() { delete dialog_.data(); }

void UpdatePrompt::updateStatus(const QString& text) {
  if (setStatus) setStatus(text);
}

void UpdatePrompt::checkForUpdates() {
  updateStatus(i18n_.tr(QStringLiteral("update.checking")));
  updater_.check(true);
}

void UpdatePrompt::showDialog() {
  if (!dialog_) return;
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
}

void UpdatePrompt::onUpdateAvailable(const UpdateInfo& info, bool manual) {
  // checkForUpdates left its "checking" text in the status line, which the dialog now replaces.
  if (manual) updateStatus(QString());
  // The same build keeps its dialog, and with it the state of a running or finished download.
  if (dialog_ && dialog_->info().build == info.build) {
    showDialog();
    return;
  }
  if (dialog_) {
    // Cancelled before the swap, because progress and results go to whichever dialog is current.
    updater_.cancelDownload();
    dialog_->hide();
    dialog_->deleteLater();
    // deleteLater leaves the object alive until the event loop runs, so the pointer would still
    // lead to the old dialog without this.
    dialog_.clear();
  }
  downloadedInstaller_.clear();
  auto* dialog = new UpdateDialog(info, i18n_);
  // Closing merely hides the dialog, so showDialog can bring the same one back.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  if (isRtlLanguage(i18n_)) dialog->setLayoutDirection(Qt::RightToLeft);
  dialog_ = dialog;
  connect(dialog, &UpdateDialog::updateRequested, this, [this, info] {
    // Set before the download starts, so that a failure reported at once is not covered by 0
    // percent.
    if (dialog_) dialog_->setProgress(0);
    updater_.download(info);
  });
  connect(dialog, &UpdateDialog::laterRequested, this, [this, info] { updater_.dismissOffer(info); });
  connect(dialog, &UpdateDialog::installRequested, this, &UpdatePrompt::install);
  showDialog();
}

void UpdatePrompt::onNoNewerVersion() {
  if (!dialog_) return;
  const UpdateDialog::State state = dialog_->state();
  // In any other state the dialog and the installer path stay as they are.
  if (state != UpdateDialog::Offer && state != UpdateDialog::Failed) return;
  dialog_->hide();
  dialog_->deleteLater();
  dialog_.clear();
  downloadedInstaller_.clear();
}

void UpdatePrompt::onDownloaded(const QString& path) {
  downloadedInstaller_ = path;
  if (!dialog_) return;
  dialog_->showReady();
  showDialog();
}

void UpdatePrompt::onDownloadFailed(int reason) {
  if (!dialog_) return;
  dialog_->showFailure(reason);
  dialog_->show();
  dialog_->raise();
}

void UpdatePrompt::install() {
  // The installer runs only after the updater has checked its size and SHA-256 once more.
  if (!downloadedInstaller_.isEmpty() && updater_.launchVerifiedInstaller(downloadedInstaller_)) {
    if (beforeQuit) beforeQuit();
    if (quit) quit();
    else QCoreApplication::quit();
    return;
  }
  // An empty path and a refused launch both end here, and the program keeps running.
  if (dialog_) dialog_->showFailure(AppUpdater::Storage);
}

}  // namespace pellumo::desktop
