// The demonstration mode: the main window filled with built-in conversations, messages, avatars
// and banners, without a server, a sign-in or a stored account, for looking at and photographing
// the interface in fixed states.
#pragma once

#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "desktop/chat/items/message_item.h"

class QWidget;

namespace pellumo::desktop {

class ChatPanel;
class ChatWindow;
class I18n;
class MainWindow;
class ThemeController;

// PELLUMO_DEMO is 1.
[[nodiscard]] bool demoModeRequested();

// With PELLUMO_DEMO_DARK exactly "1" or "0", the theme follows that value instead of the system's
// colour scheme (a stored light or dark choice still wins). Call before the theme is applied.
void installDemoDarkProvider(ThemeController& theme);

// What a running demonstration holds: the run's private folder for its pictures and avatars
// (removed at exit), the main window and, when asked for, the file helper's own chat window.
struct DemoSession {
  QTemporaryDir folder;
  std::unique_ptr<MainWindow> window;
  QPointer<ChatWindow> chatWindow;

  DemoSession();
  ~DemoSession();
  DemoSession(const DemoSession&) = delete;
  DemoSession& operator=(const DemoSession&) = delete;
};

// Builds and shows the demonstration window for the data set the switches choose.
[[nodiscard]] std::unique_ptr<DemoSession> startDemoMode(ThemeController& theme, const I18n& i18n);

// Builds the demonstration window, arms its screenshots, runs the event loop and returns its result.
int runDemoMode(ThemeController& theme, const I18n& i18n);

// Sets one chat panel up with the file helper conversation and its messages; `filesDir` is the
// run's private folder.
void fillSelfChatPanel(ChatPanel& panel, const MessageItems& items, const QString& filesDir);

// The mode's answer to a request to create a group: the member picker over built-in people.
void showDemoGroupPicker(MainWindow& window, const I18n& i18n);

}  // namespace pellumo::desktop
