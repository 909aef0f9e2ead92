/*
 * Grabs the program's own windows into PNG files at fixed delays. armSelfScreenshots sets up a
 * repeating check for call windows, one pass over the login page, and a main-window series after
 * each enteredMain. That series queues its steps at once as single-shot timers, conversations
 * first and pages after them, so only their start offsets keep them in order. These steps hold the
 * window in a QPointer and do nothing if it has gone by their turn. armDemoScreenshots is a
 * separate path that ends by quitting, and the pictures of both are written by saveWidgetPicture.
 */
#include "desktop/app/controller/self_screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointingDevice>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

#include <memory>

#include "desktop/app/controller/app_controller.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/pages/register_page.h"

namespace pellumo::desktop {

namespace {

// Polling interval for call windows, and the wait between first seeing one and grabbing it.
constexpr int kCallWatchMs = 500;
constexpr int kCallShotDelayMs = 1000;

constexpr int kShotDelayMs = 4000;
constexpr int kDemoShotMs = 3000;
// Counted from the end of the first demonstration shots, not from program start, so the window has
// time to lay itself out at its new size.
constexpr int kDemoMinimumShotMs = 500;
// Each visit owns a slot of 8000 ms; the click and the shot are offsets inside it. Conversation 1
// is shown at 8000, clicked at 10000 and photographed at 12000, before the next slot opens at
// 16000. An offset at or beyond the step would fall into the following visit.
constexpr int kConversationStepMs = 8000;
constexpr int kAvatarClickMs = 2000;
constexpr int kConversationShotMs = 4000;

bool quitSwitchOn() { return qEnvironmentVariableIntValue("PELLUMO_SELF_SHOT_QUIT") == 1; }
// An unset or non-numeric variable reads as 0, so only a value that parses to 1 turns a switch on.
bool switchOn(const char* name) { return qEnvironmentVariableIntValue(name) == 1; }

QString darkSuffix(bool dark) { return dark ? QStringLiteral("_深色") : QString(); }

// The name becomes part of the picture's file name, and the member pointer is the MainWindow call
// that brings the page up.
struct Page {
  const char* name;
  void (MainWindow::*show)();
};

// The main pages, in the order they are visited.
constexpr Page kPages[] = {
    {"通讯录", &MainWindow::showContactsTab}, {"收藏", &MainWindow::showFavoritesTab},
    {"文件", &MainWindow::showFilesTab},      {"发现", &MainWindow::showDiscoverTab},
    {"我", &MainWindow::showMePages},         {"聊天", &MainWindow::showChatsTab},
};

// SkipEmptyParts drops only truly empty parts, so blanks are tested again after trimming: "a, ,b"
// gives "a" and "b". Order and duplicates are kept.
QStringList conversationIds(const QString& text) {
  QStringList ids;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString id = part.trimmed();
    if (!id.isEmpty()) ids << id;
  }
  return ids;
}

// Visits one conversation at its step: shows it (with its information panel unless switched off),
// clicks another person's avatar when asked, and photographs it.
void scheduleConversation(AppController& controller, const QPointer<MainWindow>& window, const QString& folder,
                          const QString& convId, int index) {
  const int start = index * kConversationStepMs;
  // The controller is the timer's context, so pending steps are dropped with it; the window can go
  // earlier and is tested separately.
  QTimer::singleShot(start, &controller, [window, convId] {
    if (!window) return;
    window->showConversation(convId);
    if (switchOn("PELLUMO_SELF_SHOT_NO_INFO")) return;
    // Raises the panel's own signal, so the information panel opens through whatever is connected
    // to it rather than by a direct call.
    if (ChatPanel* panel = window->chatPanel()) emit panel->infoRequested(convId);
  });
  if (switchOn("PELLUMO_SELF_SHOT_AVATAR")) {
    QTimer::singleShot(start + kAvatarClickMs, &controller, [window] {
      if (window && window->chatPanel()) clickOtherAvatar(*window->chatPanel());
    });
  }
  QTimer::singleShot(start + kConversationShotMs, &controller,
                     [window, folder, convId] { takeConversationScreenshot(window, folder, convId); });
}

// `first` is the number of conversations already queued, so pages take the slots after them: with
// two conversations the first page shows at 16000 ms and is shot at 20000.
void schedulePages(AppController& controller, const QPointer<MainWindow>& window, const QString& folder, int first) {
  int index = first;
  for (const Page& page : kPages) {
    const int start = index * kConversationStepMs;
    const auto show = page.show;
    const QString name = QString::fromUtf8(page.name);
    QTimer::singleShot(start, &controller, [window, show] {
      // QPointer has no ->* operator, so the member pointer is called on the raw pointer.
      if (window) (window.data()->*show)();
    });
    QTimer::singleShot(start + kConversationShotMs, &controller,
                       [window, folder, name] { takePageScreenshot(window, folder, name); });
    ++index;
  }
}

}  // namespace

bool saveWidgetPicture(QWidget& widget, const QString& folder, const QString& name) {
  const QPixmap picture = widget.grab();
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves an earlier picture of that name intact. The name is appended directly and must bring
  // its own leading slash.
  QSaveFile file(folder + name);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!picture.save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

int takeLoginScreenshots(AppController& controller, const QString& folder, bool allStates) {
  LoginPage* page = controller.loginWindow();
  if (!page || !page->isVisible()) return 0;
  int written = 0;
  // Pending events are processed before each grab so that the state just switched to is laid out
  // first. A failed write is logged and not counted, and the series goes on.
  auto shoot = [&](const char* name) {
    QCoreApplication::processEvents();
    if (saveWidgetPicture(*page, folder, QString::fromUtf8(name))) ++written;
    else qWarning("自截图：写不出 %s", name);
  };
  shoot("/实机_登录页.png");
  if (!allStates) return written;

  // The steps build on each other: each call changes the state the previous one left, so moving
  // one can change what later pictures show.
  page->showFormPage(true);
  shoot("/实机_登录页_密码.png");
  page->showAccountForm(true);
  shoot("/实机_登录页_验证码.png");
  page->showAccountForm(false);
  if (QPushButton* forgot = page->forgotLink()) {
    forgot->click();
    shoot("/实机_登录页_找回密码.png");
  }
  page->showRegister();
  shoot("/实机_登录页_注册.png");
  if (RegisterPage* registration = page->registerPage()) {
    registration->setInviteMode(true);
    shoot("/实机_登录页_邀请码注册.png");
  }
  // A blank LoginInfo with only need_set_password set is enough to bring up the set-password form;
  // no login takes place.
  LoginInfo setPassword;
  setPassword.need_set_password = true;
  page->showSetPassword(setPassword, QString());
  shoot("/实机_登录页_设置密码.png");
  // Leaves the form page again, so the login page does not stay in the last photographed state.
  page->showFormPage(false);
  return written;
}

QString fileNamePart(const QString& id) {
  QString part = id;
  // Both separators become underscores: "a/b\c" gives "a_b_c". Unreplaced, they would be read as
  // folders in the path.
  part.replace(QLatin1Char('/'), QLatin1Char('_'));
  part.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return part;
}

QString takeDemoScreenshots(MainWindow& window, const ThemeController& theme, const QPointer<ChatWindow>& chatWindow,
                            const QString& folder) {
  const QString suffix = darkSuffix(theme.isDark());
  saveWidgetPicture(window, folder, QStringLiteral("/实机_主窗口_演示") + suffix + QStringLiteral(".png"));
  if (chatWindow) {
    saveWidgetPicture(*chatWindow, folder, QStringLiteral("/实机_独立窗口_最小") + suffix + QStringLiteral(".png"));
  }
  // Resized only after the normal-size picture is taken; the caller photographs the minimum size
  // later, once the event loop has run.
  window.resize(window.minimumSize());
  return suffix;
}

void armDemoScreenshots(MainWindow& window, ThemeController& theme, ChatWindow* chatWindow, const QString& folder) {
  if (folder.isEmpty()) return;
  MainWindow* target = &window;
  ThemeController* themeController = &theme;
  const QPointer<ChatWindow> separate(chatWindow);
  // The window is the context of both timers, so the raw pointer to it is not used after it is
  // destroyed. The theme has no such guard and must live until the first timer fires.
  QTimer::singleShot(kDemoShotMs, &window, [target, themeController, separate, folder] {
    const QString suffix = takeDemoScreenshots(*target, *themeController, separate, folder);
    QTimer::singleShot(kDemoMinimumShotMs, target, [target, folder, suffix] {
      saveWidgetPicture(*target, folder, QStringLiteral("/实机_主窗口_最小") + suffix + QStringLiteral(".png"));
      QCoreApplication::quit();
    });
  });
}

int takeMainWindowScreenshots(AppController& controller, const QString& folder, const QString& conversations) {
  MainWindow* window = controller.mainWindow();
  if (!window) return 0;
  // Only this immediate picture is counted, so the result is 0 or 1; the queued steps report
  // nothing back.
  const int written = saveWidgetPicture(*window, folder, QStringLiteral("/实机_主窗口.png")) ? 1 : 0;
  const QPointer<MainWindow> guarded(window);
  const QStringList ids = conversationIds(conversations);
  for (int i = 0; i < ids.size(); ++i) scheduleConversation(controller, guarded, folder, ids.at(i), i);
  if (switchOn("PELLUMO_SELF_SHOT_PAGES")) schedulePages(controller, guarded, folder, static_cast<int>(ids.size()));
  return written;
}

int takeConversationScreenshot(const QPointer<MainWindow>& window, const QString& folder, const QString& convId) {
  if (!window) return 0;
  int rows = 0;
  int value = 0;
  int maximum = 0;
  // A missing panel or list leaves the three numbers at 0, and the picture is still taken.
  if (ChatPanel* panel = window->chatPanel(); panel && panel->messageList()) {
    MessageListView* list = panel->messageList();
    rows = list->rowCount();
    value = list->verticalScrollBar()->value();
    maximum = list->verticalScrollBar()->maximum();
  }
  qInfo("自截图：%s 消息 %d 行，滚动条 %d / %d", qUtf8Printable(convId), rows, value, maximum);
  const QString part = fileNamePart(convId);
  int written = saveWidgetPicture(*window, folder, QStringLiteral("/实机_信息_") + part + QStringLiteral(".png")) ? 1 : 0;
  // The profile card is a top-level window of its own, so grabbing the main window does not
  // include it and it is found by object name.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() != QLatin1String("userProfileCard")) continue;
    const bool visible = top->isVisible();
    qInfo("自截图：资料卡%s", visible ? "显示中" : "已隐藏");
    if (visible && saveWidgetPicture(*top, folder, QStringLiteral("/实机_资料卡_") + part + QStringLiteral(".png"))) {
      ++written;
    }
  }
  return written;
}

bool takePageScreenshot(const QPointer<MainWindow>& window, const QString& folder, const QString& pageName) {
  if (!window) return false;
  return saveWidgetPicture(*window, folder, QStringLiteral("/实机_页面_") + pageName + QStringLiteral(".png"));
}

bool clickOtherAvatar(ChatPanel& panel) {
  MessageListView* list = panel.messageList();
  const QList<QWidget*> avatars =
      list ? list->findChildren<QWidget*>(QStringLiteral("msgAvatar")) : QList<QWidget*>();
  // Walks backwards because later children are taken as newer messages. Own avatars and those with
  // no sender or sender "0" are passed over, as are explicitly hidden ones.
  for (auto it = avatars.crbegin(); it != avatars.crend(); ++it) {
    QWidget* avatar = *it;
    const QString senderId = avatar->property("senderId").toString();
    if (avatar->property("mine").toBool() || senderId.isEmpty() || senderId == QLatin1String("0")) continue;
    if (avatar->isHidden()) continue;
    const QPointF centre(avatar->width() / 2.0, avatar->height() / 2.0);
    // Only a release is sent, with no press before it. The held-buttons argument is NoButton
    // because the left button is already up at that point. sendEvent delivers synchronously and
    // does not take ownership, so the event can live on the stack.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, avatar->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(avatar, &release);
    qInfo("自截图：点了 %s 的头像", qUtf8Printable(senderId));
    return true;
  }
  qInfo("自截图：没找到别人的头像");
  return false;
}

void watchCallWindows(const QString& folder, CallWindowWatch& watch) {
  QWidget* found = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QLatin1String("callWindow") && top->isVisible()) {
      found = top;
      break;
    }
  }
  // Clearing the flag when no window is found is what lets the next call be counted as a new
  // appearance.
  if (found == nullptr) {
    watch.shown = false;
    return;
  }
  if (watch.shown) return;
  watch.shown = true;
  // The number is fixed when the window is first seen, so a later call cannot rename this shot. A
  // window that closes within the second still uses up its number, leaving a gap in the file
  // names.
  const int number = ++watch.count;
  QPointer<QWidget> window(found);
  QTimer::singleShot(kCallShotDelayMs, [window, folder, number] {
    if (!window || !window->isVisible()) return;
    saveWidgetPicture(*window, folder, QStringLiteral("/实机_通话窗口_%1.png").arg(number));
  });
}

void armSelfScreenshots(AppController& controller, const QString& folder) {
  if (folder.isEmpty()) return;
  AppController* target = &controller;
  auto* callWatch = new QTimer(&controller);
  callWatch->setInterval(kCallWatchMs);
  // The shared watch state belongs to the lambda, so it persists between ticks and is freed with
  // the connection when the controller deletes its child timer.
  QObject::connect(callWatch, &QTimer::timeout, callWatch,
                   [folder, watch = std::make_shared<CallWindowWatch>()] { watchCallWindows(folder, *watch); });
  callWatch->start();
  const QString conversations = qEnvironmentVariable("PELLUMO_SELF_SHOT_CONV");
  // Connected for the controller's lifetime, so signing in again runs the series again with the
  // conversation list read at arming.
  QObject::connect(&controller, &AppController::enteredMain, &controller, [target, folder, conversations] {
    QTimer::singleShot(kShotDelayMs, target,
                       [target, folder, conversations] { takeMainWindowScreenshots(*target, folder, conversations); });
  });
  QTimer::singleShot(kShotDelayMs, &controller, [target, folder] {
    // Read when the timer fires; it decides both whether the further login states are shot and
    // whether the program then quits.
    const bool quit = quitSwitchOn();
    takeLoginScreenshots(*target, folder, quit);
    if (quit) QCoreApplication::quit();
  });
}

}  // namespace pellumo::desktop
