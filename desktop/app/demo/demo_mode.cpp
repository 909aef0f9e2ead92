/*
 * Runs the interface on built-in data, steered by environment variables. runDemoMode has
 * startDemoMode build a DemoSession, arms the screenshots and then runs the event loop.
 * startDemoMode fills the main window with the rows of the chosen data set and lets one of the
 * local loaders put a chat into its panel. The session owns the temporary folder and the window,
 * and it has to live until the event loop has ended. The folder is declared before the window, so
 * it is removed only after the window is destroyed.
 */
#include "desktop/app/demo/demo_mode.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "desktop/app/controller/self_screenshots.h"
#include "desktop/app/demo/demo_avatars.h"
#include "desktop/app/demo/demo_data.h"
#include "desktop/remote/remote_banner_bar.h"
#include "desktop/channels/channel_create_dialog.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/composer/voice_recorder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"

namespace pellumo::desktop {

namespace {

constexpr int kScrollToTopMs = 1500;
// These are UTF-8 bytes, which translate() expects. Pass them through t(), since fromLatin1 would
// garble them.
constexpr char kSelfName[] = "演示";

QString t(const char* text) { return QCoreApplication::translate("Demo", text); }

// QSaveFile writes to a temporary file and renames it on commit, so a failed save leaves no
// half-written picture under `path`. True means that the complete file is in place.
bool savePicture(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// The data sets whose list ends with the added file helper row. Set 4 has that row too, but shows
// the chat empty through showEmptyFileHelper.
bool showsFileHelper(int dataSet) { return dataSet == 2 || dataSet == 3 || dataSet == 5; }

// Builds the file helper's messages, draws their picture and shows the conversation in the main
// window's own panel.
MessageItems loadSelfChatDemo(MainWindow& window, bool withTranscript, const QString& folder) {
  const QString picturePath = folder + QStringLiteral("/pellumo_demo_picture.png");
  // Without the file the picture row stays without a picture.
  const bool saved = savePicture(drawDemoPicture(), picturePath);
  const MessageItems items =
      demoFileHelperMessages(QDateTime::currentMSecsSinceEpoch(), withTranscript, saved ? picturePath : QString());
  // Like the other loaders, this selects the conversation first and fills the panel afterwards, so
  // the built-in content has the last word whatever the selection does to the panel.
  window.showConversation(QString::fromLatin1(kDemoFileHelperId));
  fillSelfChatPanel(*window.chatPanel(), items, folder);
  // Handed back so that a separate chat window can show the same messages with the same send
  // times.
  return items;
}

void showFirstChat(MainWindow& window, const QString& folder) {
  const QString convId = QString::fromLatin1(kDemoFirstChatId);
  window.showConversation(convId);
  ChatPanel* panel = window.chatPanel();
  // The closing 1 equals the seq of the first built-in message, and prependHistory below repeats
  // it. The empty chat of data set 4 passes 0 in both places.
  panel->setConversation(convId, demoFirstPersonName(), demoFirstChatMessages(QDateTime::currentMSecsSinceEpoch()), 1);
  panel->messageList()->setNames(t(kSelfName), demoFirstPersonName());
  panel->setCoinsEnabled(true);
  panel->setStickersEnabled(true);
  panel->setHistoryButtonVisible(true);
  panel->setFilesDir(folder);
  // Nothing older exists, and no server would answer a request for it.
  panel->prependHistory(convId, {}, 1, false);
}

void showEmptyFileHelper(MainWindow& window, const QString& folder) {
  const QString convId = QString::fromLatin1(kDemoFileHelperId);
  window.showConversation(convId);
  ChatPanel* panel = window.chatPanel();
  panel->setConversation(convId, t("文件传输助手"), {}, 0);
  panel->prependHistory(convId, {}, 0, false);
  panel->setFavoriteButtonVisible(true);
  panel->setFilesDir(folder);
  // Data set 4 is the only one whose loader gives the panel a recorder. It gets the same folder as
  // the panel's files.
  panel->setVoiceRecorder(new VoiceRecorder(&window), folder);
}

// Both handlers keep a reference to `i18n`, which must therefore outlive the window. The window is
// also the context object, so the connections end with it and `target` cannot dangle.
void connectCreationRequests(MainWindow& window, const I18n& i18n) {
  MainWindow* target = &window;
  QObject::connect(&window, &MainWindow::createChannelRequested, &window, [target, &i18n] {
    auto* dialog = new ChannelCreateDialog(i18n, target);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<ChannelCreateDialog> guard(dialog);
    // There is no server to create it on.
    QObject::connect(dialog, &ChannelCreateDialog::submitted, dialog, [guard, &i18n] {
      if (guard) guard->showError(i18n.tr(QStringLiteral("common.network_error")));
    });
    // open() returns at once, unlike the exec() of the group picker, so the dialog must delete
    // itself on closing.
    dialog->open();
  });
  QObject::connect(&window, &MainWindow::createGroupRequested, &window,
                   [target, &i18n] { showDemoGroupPicker(*target, i18n); });
}

}  // namespace

// An unset or unreadable variable counts as 0, which leaves the mode off.
bool demoModeRequested() { return qEnvironmentVariableIntValue("PELLUMO_DEMO") == 1; }

void installDemoDarkProvider(ThemeController& theme) {
  if (!demoModeRequested()) return;
  const QByteArray dark = qgetenv("PELLUMO_DEMO_DARK");
  // The text is compared exactly, so an unset variable or a value such as "true" leaves the
  // theme's own provider in place.
  if (dark != "1" && dark != "0") return;
  const bool isDark = dark == "1";
  theme.setDarkProvider([isDark] { return isDark; });
}

// Serves the main window's panel and that of the separate chat window, so it may rely on nothing
// but the panel it is given.
void fillSelfChatPanel(ChatPanel& panel, const MessageItems& items, const QString& filesDir) {
  const QString convId = QString::fromLatin1(kDemoFileHelperId);
  panel.setConversation(convId, t("文件传输助手"), items, 1);
  panel.messageList()->setNames(t(kSelfName), t("文件传输助手"));
  panel.setFavoriteButtonVisible(true);
  panel.setFilesDir(filesDir);
  panel.messageList()->setFavoritesEnabled(true);
  panel.prependHistory(convId, {}, 1, false);
}

// exec() runs an event loop of its own, in which the window can be destroyed. Both pointers are
// therefore guarded and checked before anything is touched. The choice made in the dialog is not
// used.
void showDemoGroupPicker(MainWindow& window, const I18n& i18n) {
  QPointer<MainWindow> guard(&window);
  QPointer<MemberPickerDialog> dialog =
      new MemberPickerDialog(i18n, i18n.tr(QStringLiteral("group.create")), demoGroupCandidates(), {}, 2, &window);
  dialog->exec();
  // The window (and the dialog with it) may have gone while the dialog ran.
  if (!guard || !dialog) return;
  // The window is the dialog's parent, so without this every request would leave another hidden
  // dialog behind until the window goes.
  delete dialog;
}

// QTemporaryDir replaces the six X with random characters, so runs side by side get separate
// folders.
DemoSession::DemoSession() : folder(QDir::tempPath() + QStringLiteral("/pellumo-demo-XXXXXX")) {}

// The separate chat window has no parent; the main window closes it as it goes.
DemoSession::~DemoSession() = default;

std::unique_ptr<DemoSession> startDemoMode(ThemeController& theme, const I18n& i18n) {
  // Pictures and avatars of this run go into a folder only this user can read, removed at exit.
  auto session = std::make_unique<DemoSession>();
  // An empty path means that the folder could not be created. The avatar files are then skipped,
  // and the window is still built.
  const QString folder = session->folder.isValid() ? session->folder.path() : QString();
  session->window = std::make_unique<MainWindow>(&i18n, nullptr);
  MainWindow& window = *session->window;
  const int dataSet = qEnvironmentVariableIntValue("PELLUMO_DEMO_CHAT");

  if (!folder.isEmpty()) setupDemoGridAvatars(folder);
  AvatarImages* avatars = AvatarImages::instance();
  emit avatars->changed();
  // Avatars are drawn again after every theme switch.
  QObject::connect(&theme, &ThemeController::themeChanged, avatars, [avatars] { emit avatars->changed(); });

  window.setConversations(demoConversationsFor(dataSet));
  window.setSelfName(t(kSelfName));
  // The bar may be absent, so it is checked before use.
  if (qEnvironmentVariableIntValue("PELLUMO_DEMO_BANNER") == 1 && window.bannerBar()) {
    window.bannerBar()->setBanners(demoBanners());
  }
  window.show();
  connectCreationRequests(window, i18n);

  if (dataSet == 1) showFirstChat(window, folder);
  if (showsFileHelper(dataSet)) {
    const MessageItems items = loadSelfChatDemo(window, dataSet == 3, folder);
    if (qEnvironmentVariableIntValue("PELLUMO_DEMO_WINDOW") == 1) {
      // The session keeps only a guarded pointer, which turns null when the chat window is
      // destroyed. The result is also checked at once, in case no window was opened.
      session->chatWindow = window.openChatWindow(QString::fromLatin1(kDemoFileHelperId));
      if (ChatWindow* chatWindow = session->chatWindow) {
        fillSelfChatPanel(*chatWindow->panel(), items, folder);
        chatWindow->resize(chatWindow->minimumSize());
      }
    }
    // The key must be one that demoFileHelperMessages uses. "demo_m3" is the twelve-second voice
    // message.
    if (dataSet == 5) window.chatPanel()->messageList()->setSelecting(true, QStringLiteral("demo_m3"));
    if (qEnvironmentVariableIntValue("PELLUMO_DEMO_TOP") == 1) {
      MainWindow* target = &window;
      // Scrolling waits because the scroll bar has its full range only after the list has been
      // laid out in the event loop. With the window as context, the timer does nothing if the
      // window goes within the 1.5 seconds.
      QTimer::singleShot(kScrollToTopMs, &window,
                         [target] { target->chatPanel()->messageList()->verticalScrollBar()->setValue(0); });
    }
  }
  if (dataSet == 4) showEmptyFileHelper(window, folder);
  return session;
}

// The session is a local, so window and folder are destroyed as this function returns, after the
// avatars have been reset. The chat window passed on for the screenshots is null unless
// PELLUMO_DEMO_WINDOW asked for it in a data set with a filled file helper.
int runDemoMode(ThemeController& theme, const I18n& i18n) {
  const std::unique_ptr<DemoSession> session = startDemoMode(theme, i18n);
  armDemoScreenshots(*session->window, theme, session->chatWindow, qEnvironmentVariable("PELLUMO_SELF_SHOT_DIR"));
  const int result = QApplication::exec();
  // Dropped before the files it points at go.
  AvatarImages::instance()->reset();
  return result;
}

}  // namespace pellumo::desktop
