// The signed-in account's Me tab and settings window, wired to the controller and the main window;
// made once the account's services exist and gone before the main window.
#pragma once

#include <QObject>
#include <QPointer>

namespace pellumo::desktop {

class AppController;
class MainWindow;
class MeDetail;
class MeSide;
class SettingsWindow;

class MeWiring : public QObject {
  Q_OBJECT
 public:
  explicit MeWiring(AppController& controller);
  ~MeWiring() override;
  MeWiring(const MeWiring&) = delete;
  MeWiring& operator=(const MeWiring&) = delete;

  // The result of a hotkey registration, for the shortcut settings' hints.
  void setHotkeysRegistered(bool capture, bool toggleWindow);

  [[nodiscard]] MeSide* side() const;
  [[nodiscard]] MeDetail* detail() const;
  [[nodiscard]] SettingsWindow* settingsWindow() const;

 private:
  void buildPages(MainWindow& window);
  void buildSettingsWindow(MainWindow& window);
  void handOverServices();
  void wireSections(MainWindow& window);
  void onSectionSelected(int section);

  AppController& app_;
  QPointer<MainWindow> window_;
  QPointer<MeSide> side_;
  QPointer<MeDetail> detail_;
  QPointer<SettingsWindow> settings_;
};

}  // namespace pellumo::desktop
