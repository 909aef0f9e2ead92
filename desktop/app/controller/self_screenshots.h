// The self-screenshot mode: the running program photographs its own windows into PNG files, so a
// build can be looked at without a person at the keyboard.
#pragma once

#include <QPointer>
#include <QString>

class QWidget;

namespace pellumo::desktop {

class AppController;
class ChatPanel;
class ChatWindow;
class MainWindow;
class ThemeController;

// Arms the mode before the controller starts: the login series 4 s after start (and, when
// PELLUMO_SELF_SHOT_QUIT is 1, every login state followed by quitting), the main-window series 4 s
// after each entry into it. Nothing happens for an empty folder.
void armSelfScreenshots(AppController& controller, const QString& folder);

// The demonstration mode's shots: 3 s after start the main window (and the separate chat window
// when it still exists), then the main window at its minimum size, then the program quits.
// Nothing happens for an empty folder.
void armDemoScreenshots(MainWindow& window, ThemeController& theme, ChatWindow* chatWindow, const QString& folder);
// The first two demonstration shots and the resize; returns the dark suffix the last shot uses.
QString takeDemoScreenshots(MainWindow& window, const ThemeController& theme, const QPointer<ChatWindow>& chatWindow,
                            const QString& folder);

// The login page now, and with `allStates` every further login state; each shot replaces a file of
// the same name. Returns how many pictures were written.
int takeLoginScreenshots(AppController& controller, const QString& folder, bool allStates);
// The main window now, then the conversations of `conversations` (comma separated) one by one and,
// with PELLUMO_SELF_SHOT_PAGES, the main pages. Returns how many pictures were written now.
int takeMainWindowScreenshots(AppController& controller, const QString& folder, const QString& conversations);
// The main window showing a conversation, and a visible profile card.
int takeConversationScreenshot(const QPointer<MainWindow>& window, const QString& folder, const QString& convId);
bool takePageScreenshot(const QPointer<MainWindow>& window, const QString& folder, const QString& pageName);
// Clicks the newest avatar of another person in the panel's message list; false when none shows.
bool clickOtherAvatar(ChatPanel& panel);

// The call-window watch shared by its repeating timer and its single shots.
struct CallWindowWatch {
  bool shown = false;  // a call window is on screen now
  int count = 0;       // call windows seen so far
};
// Looks for a visible call window: each appearance is shot once, 1 s after it was seen, as
// "/实机_通话窗口_<n>.png" with n counting from 1. Runs every 500 ms once the mode is armed.
void watchCallWindows(const QString& folder, CallWindowWatch& watch);

// A conversation id made safe to stand in a file name: separators are replaced.
[[nodiscard]] QString fileNamePart(const QString& id);

// Writes the whole widget as "<folder><name>"; false when it could not be written.
bool saveWidgetPicture(QWidget& widget, const QString& folder, const QString& name);

}  // namespace pellumo::desktop
