// Every hook and signal a user action needs is set or connected once the account's window is up.
// The only exceptions are listed in kWaiting, each with the subsystem that plugs it in; whoever
// plugs one in removes its row (a row whose hook is now set fails too, so the table stays true).
#include <QAbstractButton>
#include <QMetaMethod>
#include <QObject>

#include <array>
#include <functional>
#include <vector>

#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/app/controller/capture_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/controller/shell_wiring.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/composer/composer_toolbar.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;

// Waiting for a later subsystem: the hook or signal as the check below names it, and the subsystem.
struct Waiting {
  // Compared as a whole string with the name given to hook() or signal(), class prefix included,
  // as in "ChatBinder::readGate". A spelling that matches no check is reported by the last loop of
  // the test.
  const char* name;
  // Must lie between 19 and 28, which the end of the test checks. 0 is taken: the lookup returns
  // it for a name that has no row.
  int subsystem;
};

// Every subsystem has plugged its hooks in; a hook that waits again gets its row here.
constexpr std::array<Waiting, 0> kWaiting{};

// Whether anything receives a signal (the check QObject keeps for its own subclasses).
struct SignalProbe : QObject {
  // QObject::isSignalConnected() is protected, so outside code cannot call it on some other
  // object. Naming it through a derived class is allowed, and the resulting member pointer belongs
  // to QObject, so it can be applied to an object that is no SignalProbe. No cast is involved, and
  // the probe itself is never created.
  static bool connected(const QObject* object, const QMetaMethod& signal) {
    return (object->*(&SignalProbe::isSignalConnected))(signal);
  }
};

// The common form of both kinds of check, so that one loop can judge them: for a hook, reached
// means that it is set, for a signal that something receives it.
struct Check {
  QString name;
  bool reached = false;
};

// The signal is passed as a member pointer, so a renamed signal breaks the build and does not slip
// through as a wrong string. The name is written separately and serves only for messages and for
// the lookup in kWaiting.
template <typename Func>
Check signal(const char* name, const QObject* object, Func func) {
  // One receiver is enough for true. The check cannot tell who is connected or whether the slot
  // does the right thing, so the behaviour itself needs tests of its own.
  return {QString::fromLatin1(name), SignalProbe::connected(object, QMetaMethod::fromSignal(func))};
}

// The caller works out the condition, which lets a row test a function object, a pointer or the
// visible effect of a setter. It is read once, when the row is built; a hook set later does not
// change it.
Check hook(const char* name, bool set) { return {QString::fromLatin1(name), set}; }

// Adds nothing to the shared fixture and exists to give this test a suite name of its own.
class AppControllerHooks : public ControllerTest {};

// Brings one account fully up, shows a conversation, builds a table with one row for each hook or
// signal, and then judges each row against kWaiting. A row without an entry there must be reached,
// and a row with one must not be. The order matters: the session and routes come before the start,
// and the conversation is shown before the table is built, because the panel rows look at a panel
// that is already bound.
TEST_F(AppControllerHooks, EveryUserActionIsWiredOrWaitsForANamedLaterSubsystem) {
  // The program installs the emoji panel at start-up, before any account.
  installEmojiPopupFactory();
  struct ForgetEmojiPanel {
    // The factory is set on the class and not on one panel, so it would stay in force for tests
    // that run later in the same process. Clearing it in a destructor also covers the early
    // returns of the fatal assertions below.
    ~ForgetEmojiPanel() { ChatPanel::setEmojiPopupFactory({}); }
  } forget;
  // One plain one-to-one conversation is enough: the table asks whether things are connected and
  // not how they behave for different kinds of chat.
  peer.route("GET", "/v1/conversations",
             PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                                       R"("has_more":false})"));
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  AppController& app = startOnline();
  MainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  // The rows for the main chat panel describe it as bound and wired, so a conversation is opened
  // before they are read.
  window->showConversation(QStringLiteral("s_10001_20002"));
  ChatPanel* panel = window->chatPanel();
  ChatBinder* binder = chatBinder();
  ASSERT_NE(binder, nullptr);
  // An unbound panel would make a whole group of rows fail for one and the same reason. Stopping
  // here names that reason directly.
  ASSERT_TRUE(binder->boundPanels().contains(panel));
  // The fatal checks from here on cover the objects that the table uses without asking, such as
  // the tray icon and the discover tab. The capture, lock and call parts are tested for null
  // inside their own rows, so that one of them being absent fails just its rows and does not end
  // the test.
  ASSERT_NE(pushDispatcher(), nullptr);
  ASSERT_NE(app.shell().trayIcon(), nullptr);
  ASSERT_NE(people(), nullptr);
  ASSERT_NE(people()->discoverTab(), nullptr);
  ConversationSync* sync = ofAccount(&Account::conversationSync);
  ASSERT_NE(sync, nullptr);
  // Both of these are references, so the rows read the hooks held by the live dispatcher and item
  // builder at the moment the table is built.
  const PushHooks& push = pushDispatcher()->hooks;
  const ItemServices& items = binder->itemBuilder().services();

  // Pages count as installed when their tab opens.
  auto opens = [window](const std::function<void()>& show, int navId) {
    window->showChatsTab();
    show();
    const bool opened = window->lastNavId() == navId;
    window->showChatsTab();
    return opened;
  };

  // The entries of a braced list are evaluated from top to bottom, so the rows that open tabs do
  // so while the table is being built, after the panel rows above them have been read. Three forms
  // of row occur: a function hook is converted to bool, a setter is judged by what it leaves
  // readable, such as isCaptureButtonVisible() for setCaptureStarter, and a signal by whether it
  // has a receiver. A new hook or signal is covered only once it gets a row here.
  const std::vector<Check> checks = {
      // The shell and the controller.
      hook("AppController::oauthLinkHandler", static_cast<bool>(app.oauthLinkHandler)),
      hook("AppController::trayIconVisible", static_cast<bool>(app.trayIconVisible)),
      hook("CaptureWiring::hotkeyAction", capture() != nullptr && static_cast<bool>(capture()->hotkeyAction)),
      hook("AppController::notificationsEnabled", static_cast<bool>(app.notificationsEnabled)),
      hook("AppController::notificationDetailMode", static_cast<bool>(app.notificationDetailMode)),
      hook("AppController::currentConversationId", static_cast<bool>(app.currentConversationId)),
      hook("ChatWiring::chatBinderShow", static_cast<bool>(chats()->chatBinderShow)),
      hook("AppController::toggleChatLock", locks() && static_cast<bool>(locks()->toggleChatLock)),
      hook("AppController::loadFriendRequests", static_cast<bool>(app.loadFriendRequests)),
      hook("AppController::favorites.add", static_cast<bool>(favorites()->calls().add)),
      hook("AppController::favorites.addMerged", static_cast<bool>(favorites()->calls().addMerged)),
      hook("AppController::favorites.toNote", static_cast<bool>(favorites()->calls().toNote)),
      hook("TrayIcon::appLocked", static_cast<bool>(app.shell().trayIcon()->appLocked)),
      signal("TrayIcon::showRequested", app.shell().trayIcon(), &TrayIcon::showRequested),
      signal("TrayIcon::conversationRequested", app.shell().trayIcon(), &TrayIcon::conversationRequested),
      signal("TrayIcon::quitRequested", app.shell().trayIcon(), &TrayIcon::quitRequested),
      hook("PushHooks::refreshTitles", static_cast<bool>(push.refreshTitles)),
      hook("PushHooks::loadFriendRequests", static_cast<bool>(push.loadFriendRequests)),
      hook("PushHooks::loadStickers", static_cast<bool>(push.loadStickers)),
      hook("PushHooks::loadFolders", static_cast<bool>(push.loadFolders)),
      hook("PushHooks::loadProfile", static_cast<bool>(push.loadProfile)),
      hook("PushHooks::reloadDeviceLock", static_cast<bool>(push.reloadDeviceLock)),
      hook("PushHooks::refreshConversations", static_cast<bool>(push.refreshConversations)),
      hook("PushHooks::loadWalletBalance", static_cast<bool>(push.loadWalletBalance)),
      hook("PushHooks::cashOrderStatus", static_cast<bool>(push.cashOrderStatus)),
      hook("PushHooks::groupCalls", static_cast<bool>(push.groupCalls)),
      hook("PushHooks::coinStatus", static_cast<bool>(push.coinStatus)),
      hook("PushHooks::favoritesChanged", static_cast<bool>(push.favoritesChanged)),
      hook("PushHooks::mainWindowExists", static_cast<bool>(push.mainWindowExists)),
      hook("PushHooks::refreshChannelProfile", static_cast<bool>(push.refreshChannelProfile)),
      hook("PushHooks::closeConversation", static_cast<bool>(push.closeConversation)),
      hook("PushHooks::notesChanged", static_cast<bool>(push.notesChanged)),
      hook("PushHooks::groupPins", static_cast<bool>(push.groupPins)),
      hook("PushHooks::commentReply", static_cast<bool>(push.commentReply)),
      hook("PushHooks::moments", static_cast<bool>(push.moments)),
      hook("PushHooks::updater", static_cast<bool>(push.updater)),
      hook("PushHooks::recountMomentNotices", static_cast<bool>(push.recountMomentNotices)),
      hook("PushHooks::resetCoinPending", static_cast<bool>(push.resetCoinPending)),
      hook("PushHooks::fetchPeerRead", static_cast<bool>(push.fetchPeerRead)),
      hook("PushHooks::refreshGroupRoles", static_cast<bool>(push.refreshGroupRoles)),

      // The chat binder.
      hook("ChatBinder::readGate", static_cast<bool>(binder->readGate)),
      hook("ChatBinder::sendBlockHook", static_cast<bool>(binder->sendBlockHook)),
      hook("ChatBinder::unreadCountProvider", static_cast<bool>(binder->unreadCountProvider)),
      hook("ChatBinder::readSeqProvider", static_cast<bool>(binder->readSeqProvider)),
      hook("ChatBinder::reminderMarks", static_cast<bool>(binder->reminderMarks)),
      hook("ChatBinder::voiceRecorder", !binder->voiceRecorder.isNull()),
      hook("ChatBinder::fileLimitMb", static_cast<bool>(binder->fileLimitMb)),
      hook("ChatBinder::forwardTargetsProvider", static_cast<bool>(binder->forwardTargetsProvider)),
      hook("ChatBinder::groupMessageRules.allowRecall", static_cast<bool>(binder->groupMessageRules.allowRecall)),
      hook("ChatBinder::groupMessageRules.allowEditMsg", static_cast<bool>(binder->groupMessageRules.allowEditMsg)),
      hook("ChatBinder::memberRoleOf", static_cast<bool>(binder->memberRoleOf)),
      hook("ChatBinder::favoriteBodyFetcher", static_cast<bool>(binder->favoriteBodyFetcher)),
      hook("ChatBinder::mergedRowOpener", static_cast<bool>(binder->mergedRowOpener)),
      hook("ChatBinder::imageViewerFactory", static_cast<bool>(binder->imageViewerFactory)),
      hook("ChatBinder::videoWindowFactory", static_cast<bool>(binder->videoWindowFactory)),
      hook("ChatBinder::ocrWindowFactory", static_cast<bool>(binder->ocrWindowFactory)),
      hook("ChatBinder::setFileOpener", binder->fileOpener() != nullptr),
      hook("ChatBinder::setVoicePlayer", binder->voicePlayer() != nullptr),
      hook("ChatBinder::setDocOpener", binder->docOpener() != nullptr),
      hook("ChatBinder::setThumbnailer", binder->thumbnailer() != nullptr),
      hook("ChatBinder::setGroupCalls", binder->groupCalls() != nullptr),
      hook("ChatBinder::setFavoritesEnabled", binder->favoritesEnabled()),
      hook("ChatBinder::setStickersEnabled", binder->stickersEnabled()),
      hook("ItemServices::showGroupMemberNames", static_cast<bool>(items.showGroupMemberNames)),
      hook("ItemServices::targetLanguageProvider", static_cast<bool>(items.targetLanguageProvider)),
      hook("ItemServices::coinCardState", static_cast<bool>(items.coinCardState)),
      hook("ItemServices::fillMedia", static_cast<bool>(items.fillMedia)),
      signal("ChatBinder::tokenRejected", binder, &ChatBinder::tokenRejected),
      signal("ChatBinder::readReported", binder, &ChatBinder::readReported),
      signal("ChatBinder::readSeen", binder, &ChatBinder::readSeen),
      signal("ChatBinder::favoriteRequested", binder, &ChatBinder::favoriteRequested),
      signal("ChatBinder::mergedFavoriteRequested", binder, &ChatBinder::mergedFavoriteRequested),
      signal("ChatBinder::addStickerRequested", binder, &ChatBinder::addStickerRequested),
      signal("ChatBinder::reportMessagesRequested", binder, &ChatBinder::reportMessagesRequested),
      signal("ChatBinder::noteShareOpenRequested", binder, &ChatBinder::noteShareOpenRequested),
      signal("ChatBinder::friendVerificationRequested", binder, &ChatBinder::friendVerificationRequested),
      signal("ChatBinder::appLinkRequested", binder, &ChatBinder::appLinkRequested),
      signal("ChatBinder::coinOpenRequested", binder, &ChatBinder::coinOpenRequested),
      signal("ChatBinder::conversationOpenRequested", binder, &ChatBinder::conversationOpenRequested),

      // The main chat panel, as bound and wired.
      hook("ChatPanel::loadBackHook", static_cast<bool>(panel->loadBackHook)),
      hook("ChatPanel::sendConfirmHook", static_cast<bool>(panel->sendConfirmHook)),
      hook("ChatPanel::setCaptureStarter", panel->isCaptureButtonVisible()),
      hook("ChatPanel::setEmojiPopupFactory", panel->toolbar()->emoji->isVisibleTo(panel)),
      hook("ChatPanel::setMemberSource", panel->hasMemberSource()),
      signal("ChatPanel::captureSettingsRequested", panel, &ChatPanel::captureSettingsRequested),
      signal("ChatPanel::infoRequested", panel, &ChatPanel::infoRequested),
      signal("ChatPanel::profileRequested", panel, &ChatPanel::profileRequested),
      signal("ChatPanel::patRequested", panel, &ChatPanel::patRequested),
      signal("ChatPanel::backRequested", panel, &ChatPanel::backRequested),
      signal("ChatPanel::stickersRequested", panel, &ChatPanel::stickersRequested),
      signal("ChatPanel::historySearchRequested", panel, &ChatPanel::historySearchRequested),
      signal("ChatPanel::coinRequested", panel, &ChatPanel::coinRequested),
      signal("ChatPanel::callRequested", panel, &ChatPanel::callRequested),
      signal("ChatPanel::olderRequested", panel, &ChatPanel::olderRequested),
      signal("ChatPanel::filesChosen", panel, &ChatPanel::filesChosen),
      signal("ChatPanel::favoritePickRequested", panel, &ChatPanel::favoritePickRequested),
      signal("ChatPanel::voiceRecorded", panel, &ChatPanel::voiceRecorded),
      signal("ChatPanel::forwardSelected", panel, &ChatPanel::forwardSelected),
      signal("ChatPanel::favoriteSelectionRequested", panel, &ChatPanel::favoriteSelectionRequested),
      signal("ChatPanel::deleteSelected", panel, &ChatPanel::deleteSelected),
      signal("ChatPanel::saveSelected", panel, &ChatPanel::saveSelected),
      signal("ChatPanel::reportSelected", panel, &ChatPanel::reportSelected),
      signal("MessageListView::linkActivated", panel->messageList(), &MessageListView::linkActivated),
      signal("MessageListView::friendVerificationRequested", panel->messageList(),
             &MessageListView::friendVerificationRequested),

      // The conversation list.
      hook("ConversationSync::setDraftsProvider", sync->hasDraftsProvider()),
      hook("ConversationSync::setRowsInView", sync->hasRowsInView()),
      signal("ConversationSync::rowsRemade", sync, &ConversationSync::rowsRemade),

      // The main window.
      hook("MainWindow::titleProvider", static_cast<bool>(window->titleProvider)),
      hook("MainWindow::memberCountProvider", static_cast<bool>(window->memberCountProvider)),
      hook("MainWindow::keepHistoryEnabled", static_cast<bool>(window->keepHistoryEnabled)),
      hook("MainWindow::settingsOpener", static_cast<bool>(window->settingsOpener)),
      hook("MainWindow::mePagesBuilder", static_cast<bool>(window->mePagesBuilder)),
      hook("MainWindow::profileCardOpener", static_cast<bool>(window->profileCardOpener)),
      hook("MainWindow::tabShown", static_cast<bool>(window->tabShown)),
      hook("MainWindow::setMePages", opens([window] { window->showMePages(); }, MainWindow::NavMore)),
      hook("MainWindow::setFavoritesPages", opens([window] { window->showFavoritesTab(); }, MainWindow::NavFavorites)),
      hook("MainWindow::setFilesPages", opens([window] { window->showFilesTab(); }, MainWindow::NavMore)),
      hook("SidePaneSearch::makeDictation", window->sidePaneSearch()->hasDictationFactory()),
      signal("MainWindow::conversationShown", window, &MainWindow::conversationShown),
      signal("MainWindow::lockNowRequested", window, &MainWindow::lockNowRequested),
      signal("MainWindow::contactShown", window, &MainWindow::contactShown),
      signal("MainWindow::logoutRequested", window, &MainWindow::logoutRequested),
      signal("MainWindow::relaunchRequested", window, &MainWindow::relaunchRequested),
      signal("MainWindow::switchAccountRequested", window, &MainWindow::switchAccountRequested),
      signal("MainWindow::createGroupRequested", window, &MainWindow::createGroupRequested),
      signal("MainWindow::writeNoteRequested", window, &MainWindow::writeNoteRequested),
      signal("MainWindow::createChannelRequested", window, &MainWindow::createChannelRequested),
      signal("MainWindow::friendTagsRequested", window, &MainWindow::friendTagsRequested),
      signal("MainWindow::friendDeleteRequested", window, &MainWindow::friendDeleteRequested),
      signal("MainWindow::conversationPatchRequested", window, &MainWindow::conversationPatchRequested),
      signal("MainWindow::chatBackgroundRequested", window, &MainWindow::chatBackgroundRequested),
      signal("MainWindow::momentComposeRequested", window, &MainWindow::momentComposeRequested),
      signal("MainWindow::momentNoticesRequested", window, &MainWindow::momentNoticesRequested),
      signal("MainWindow::momentMediaOpenRequested", window, &MainWindow::momentMediaOpenRequested),
      signal("MainWindow::newFriendsOpened", window, &MainWindow::newFriendsOpened),

      // The people areas.
      signal("DiscoverTab::oauthRequested", people()->discoverTab(), &DiscoverTab::oauthRequested),

      // The call windows.
      hook("CallWindow::setAvatarBinder", calls() && calls()->callWindow()->hasAvatarBinder()),
      hook("GroupCallWindow::setAvatarBinder",
           calls() && calls()->groupCallWindow() && calls()->groupCallWindow()->hasAvatarBinder()),
  };

  // The names are gathered only for the last loop, which looks up each kWaiting entry among them.
  QStringList named;
  for (const Check& check : checks) named << check.name;
  // Returns the subsystem of the matching row, or 0 if there is none. While kWaiting is empty the
  // loop does not run and the result is 0 for every name.
  auto waitingFor = [](const QString& name) {
    for (const Waiting& row : kWaiting) {
      if (name == QLatin1String(row.name)) return row.subsystem;
    }
    return 0;
  };
  // These are non-fatal checks, so one run reports all rows that fail and not just the first.
  for (const Check& check : checks) {
    const int subsystem = waitingFor(check.name);
    // The two branches demand opposite results. A name without a row has to be set or connected,
    // whereas a listed name must still be unset: once its hook is plugged in, the row is out of
    // date and the test fails until it is removed. With an empty kWaiting only the first branch is
    // taken.
    if (subsystem == 0) {
      EXPECT_TRUE(check.reached) << check.name.toStdString() << " is unset or unconnected after sign-in";
    } else {
      EXPECT_FALSE(check.reached) << check.name.toStdString() << " is plugged in now: remove its row (subsystem "
                                  << subsystem << ") from kWaiting";
    }
  }
  // Checks the table itself and does nothing while it is empty. The range keeps out 0, which the
  // lookup would read as "not waiting" and so ignore the row.
  for (const Waiting& row : kWaiting) {
    EXPECT_GE(row.subsystem, 19);
    EXPECT_LE(row.subsystem, 28);
    // A misspelt name would match no check and so excuse nothing. For example,
    // "ChatBinder::readgate" differs from "ChatBinder::readGate" in one letter and is reported
    // here.
    EXPECT_TRUE(named.contains(QLatin1String(row.name))) << row.name << " is not checked: a misspelt row?";
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
