// The signed-in account's Me tab and settings window, wired to the account's other features and the
// main window; made once the account's services exist and gone before the main window.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace pellumo::desktop {

class Account;
class ChatWiring;
class CoinWiring;
class LockWiring;
class MainWindow;
class MeDetail;
class MeSide;
class MomentsWiring;
class NotesWiring;
class SettingsWindow;
class UpdatePrompt;

class MeWiring : public QObject {
  Q_OBJECT
 public:
  // What the pages reach of the other features and the shell; a null one is left out.
  struct Neighbours {
    ChatWiring* chats = nullptr;
    LockWiring* locks = nullptr;
    NotesWiring* notes = nullptr;
    CoinWiring* coins = nullptr;
    // Made after the Me tab: looked up when the own album is asked for.
    std::function<MomentsWiring*()> moments;
    // The about page's update check; null while updates are off. Outlives the wiring.
    UpdatePrompt* updatePrompt = nullptr;
    // Registers the global hotkeys anew (none while disabled).
    std::function<void(bool enabled)> applyHotkeys;
  };

  MeWiring(Account& account, Neighbours neighbours);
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

  Account& account_;
  Neighbours neighbours_;
  QPointer<MeSide> side_;
  QPointer<MeDetail> detail_;
  QPointer<SettingsWindow> settings_;
};

}  // namespace pellumo::desktop
