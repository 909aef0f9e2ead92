// The one way a local file leaves the program for the desktop's default application. Files the
// desktop would run (programs, scripts, launchers, packages) are not opened: the user is offered
// their folder instead. Launching goes through the desktop's launcher, or a hook in tests.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QMessageBox;
class QWidget;

namespace pellumo::desktop {

class I18n;

class FileOpener : public QObject {
  Q_OBJECT
 public:
  enum class Outcome {
    Opened,         // handed to the default application
    Failed,         // no application took it ("file.no_app")
    Missing,        // no file at that path ("file.read_error")
    Refused,        // runnable; the user declined to see its folder
    ShownInFolder,  // runnable; its folder was opened instead
  };

  // Opens a file or folder URL in place of the desktop's launcher (tests); answers whether
  // something took it.
  using LaunchHook = std::function<bool(const QUrl&)>;
  // Runs when the desktop's launcher, handed a file or folder, found no program for it: the
  // outcome was Opened or ShownInFolder, and is Failed after all.
  using LaunchFailed = std::function<void()>;
  // Asks whether to show the refused file in its folder.
  using ConfirmHook = std::function<bool(QWidget* parent, const QString& fileName)>;

  explicit FileOpener(const I18n* i18n, QObject* parent = nullptr);

  void setLaunchHook(LaunchHook hook);
  void setConfirmHook(ConfirmHook hook);

  Outcome open(QWidget* parent, const QString& path, LaunchFailed launchFailed = {});
  // Opens the folder that holds the file.
  bool showInFolder(const QString& path, LaunchFailed launchFailed = {});

  // The toast for an outcome, empty when nothing needs saying.
  [[nodiscard]] QString outcomeText(Outcome outcome) const;

  // The question shown for a refused file; its accept button shows the folder.
  [[nodiscard]] static QMessageBox* makeRefusalBox(const I18n& i18n, const QString& fileName, QWidget* parent);

 private:
  bool confirm(QWidget* parent, const QString& fileName);
  bool launch(const QUrl& url, LaunchFailed launchFailed);

  const I18n* i18n_;
  LaunchHook launch_;
  ConfirmHook confirm_;
};

}  // namespace pellumo::desktop
