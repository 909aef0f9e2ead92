// The updater's side of the controller: the about page's result line, the one update dialog with
// download, put-off and install, and quitting once the verified installer has started.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "desktop/remote/update_dialog.h"
#include "desktop/remote/update_info.h"

namespace pellumo::desktop {

class AppUpdater;
class I18n;

class UpdatePrompt : public QObject {
  Q_OBJECT
 public:
  // Connects the updater's signals; `updater` must outlive this object.
  UpdatePrompt(AppUpdater& updater, const I18n& i18n, QObject* parent = nullptr);
  ~UpdatePrompt() override;

  // The about page's result line (AboutPage::setUpdateStatus); null while there is no about page.
  std::function<void(const QString& text)> setStatus;
  // Runs just before quitting for the installer: clears the main window's hide-on-close flag.
  std::function<void()> beforeQuit;
  // Ends the program; QCoreApplication::quit when null.
  std::function<void()> quit;

  // The about page's "check for updates".
  void checkForUpdates();
  void onUpdateAvailable(const UpdateInfo& info, bool manual);
  void onNoNewerVersion();
  // Starts the downloaded installer (re-checked by the updater) and quits; shows the failure
  // otherwise.
  void install();

  [[nodiscard]] UpdateDialog* dialog() const { return dialog_; }
  [[nodiscard]] const QString& downloadedInstaller() const { return downloadedInstaller_; }

 private:
  void updateStatus(const QString& text);
  void onDownloaded(const QString& path);
  void onDownloadFailed(int reason);
  void showDialog();

  AppUpdater& updater_;
  const I18n& i18n_;
  QPointer<UpdateDialog> dialog_;
  QString downloadedInstaller_;
};

}  // namespace pellumo::desktop
