// The signed-in account's Me tab and settings window, wired to the account's other features and the
// main window; the wiring is made once the account's services exist and gone before the main window.
// The pages and the settings window themselves are made the first time either is to show (or is
// asked for here), not at sign-in: what arrived for them before is handed over then.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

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

  // Makes the pages and the settings window unless they exist; pagesBuilt follows.
  void build();
  [[nodiscard]] bool isBuilt() const { return built_; }
  // Runs `wire` once the pages exist: now, or when they are made (not after `context` is gone).
  void whenBuilt(QObject* context, std::function<void()> wire);
  // Each makes the pages first when they do not exist yet.
  [[nodiscard]] MeSide* side();
  [[nodiscard]] MeDetail* detail();
  [[nodiscard]] SettingsWindow* settingsWindow();
  // Null while the pages were not made.
  [[nodiscard]] MeSide* builtSide() const;
  [[nodiscard]] MeDetail* builtDetail() const;

 signals:
  void pagesBuilt();

 private:
  void buildPages(MainWindow& window);
  void buildSettingsWindow(MainWindow& window);
  void handOverServices();
  void wireSections(MainWindow& window);
  void onSectionSelected(int section);

  Account& account_;
  Neighbours neighbours_;
  QPointer<MainWindow> window_;
  bool built_ = false;
  // What came before the pages: handed to them when they are made.
  bool captureRegistered_ = true;
  bool toggleRegistered_ = true;
  bool hotkeysReported_ = false;
  QString updateStatus_;
  QPointer<MeSide> side_;
  QPointer<MeDetail> detail_;
  QPointer<SettingsWindow> settings_;
};

}  // namespace pellumo::desktop
