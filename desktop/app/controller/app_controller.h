// Carries the signed-in account through its life: resumes the stored session or shows the login
// window, turns every login into a stored session and the account's window and services, and tears
// them down again on logout, kick-out, session expiry, switching and adding accounts.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/main/conversation_item.h"
#include "desktop/main/window/main_window.h"
#include "desktop/app/shell/message_notifications.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/session.h"
#include "desktop/favorites/chat_file_entry.h"
#include "desktop/settings/oauth_request.h"

class QSettings;

namespace pellumo {
struct StoredMessage;
}

namespace pellumo::desktop {

class ApiClient;
class AppLock;
class Announcements;
class AnnouncementsDialog;
class BlockList;
class OAuthClient;
class AppLockOverlay;
class AppUpdater;
class ConnectionNoticeBar;
class GlobalHotkeys;
class PushDispatcher;
class RemoteBannerBar;
class TrayIcon;
class UpdatePrompt;
enum class HotkeyAction : int;
class ChatPanel;
class ChatBinder;
struct ForwardTarget;
struct HistoryItem;
struct HistoryMember;
struct HistorySearchHit;
enum class HistoryCategory;
class DesktopNotifications;
class GroupPins;
class MessageReminders;
class RemindersDialog;
class ReportFlow;
struct MessageReminder;
struct ReportTarget;
class PeopleWiring;
class AvatarVideoWiring;
class AvatarWiring;
class BackgroundWiring;
class CallWiring;
class CoinWiring;
class FavoritesWiring;
class NotesWiring;
struct ControllerSeams;
class MeWiring;
class MomentsWiring;
class ConvFolders;
class ConversationSync;
class CredentialStore;
class LocalTips;
class DerivedFiles;
class GroupCalls;
class DocPreview;
class DocOpener;
struct DocRequest;
class EngineHost;
class MessageSearchWorker;
struct MessageHit;
class GeneralSettings;
class I18n;
class MediaDownloader;
class MediaUploader;
class MyDevices;
class MyProfile;
class NotifySound;
class NetworkWatch;
class PasswordLogin;
class QrLogin;
class RegisterFlow;
class RemoteConfig;
class ThemeController;
class TitleCache;
class TokenKeeper;
class SecurityPage;
class FilesPage;
class MomentsPage;
class VideoThumbnailer;
struct ApiResult;
struct LoginInfo;

class AppController : public QObject {
  Q_OBJECT

 public:
  // How many times one transition waits for popups and dialogs before it hides what still blocks.
  static constexpr int kCloseModalsMaxTries = 20;

  AppController(AppControllerOptions options, CredentialStore& store, const I18n& i18n, QObject* parent = nullptr);
  ~AppController() override;
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Not owned; either may stay null.
  void setRemoteConfig(RemoteConfig* config) { remoteConfig_ = config; }
  void setThemeController(ThemeController* theme) { themeController_ = theme; }

  void start();
  void enterLogin(const QString& reasonKey);
  void onLoggedIn(const LoginInfo& info, const QString& currentPassword);
  void logout(const QString& reasonKey);
  void switchAccount(const QString& userId);
  void addAccount();
  void onKickedOut(int reason);
  void onSessionExpired(const QString& reasonKey);
  void abandonPendingLogin();
  void showAccountSwitcher();
  void showWindow(const QString& convId);
  void showMainWindow() { showWindow(QString()); }
  void onLoginLanguageChosen(const QString& lang);

  // Links from outside the main window (command line, second instance, file-open event).
  void openLink(const QUrl& url);
  // Receives an authorisation link once a main window exists; true when it took the link.
  // Null until the authorisation dialog exists.
  std::function<bool(const QUrl& url)> oauthLinkHandler;
  // Whether a tray icon is showing; null means no tray (closing the last window quits).
  std::function<bool()> trayIconVisible;

  // Runs the capture hotkey's action; null until screen capture exists.
  std::function<void()> captureHotkeyAction;
  // Whether message and friend-request notifications are on; null means on.
  std::function<bool()> notificationsEnabled;
  // The stored notification detail mode (0 full, 1 names only, 2 no details); null means 0.
  std::function<int()> notificationDetailMode;
  // The conversation the main window shows; by default the main window's current one.
  std::function<QString()> currentConversationId;
  // Binds a panel that the main window just switched to a conversation; null until the chat
  // binder exists.
  std::function<void(const QString& convId, ChatPanel* panel)> chatBinderShow;
  // Turns the chat lock of a conversation on or off (off asks for the password); null until the
  // chat lock exists.
  std::function<void(const QString& convId, bool on)> toggleChatLock;
  // The friend requests of the contacts area; called on the "friend_request" push; null until then.
  std::function<void()> loadFriendRequests;

  // The Me area's security page, once it exists (security_wiring.cpp).
  void wireSecurityPage(SecurityPage* page);
  // A modeless top-level window (settings, announcements) that hides while the app is locked and
  // comes back on unlock; unregisters itself when destroyed (app_lock_wiring.cpp).
  void hideWhileLocked(QWidget* window);
  // The signed-in account's app lock and its lock screen; null outside the main window.
  [[nodiscard]] AppLock* appLock() const { return appLock_.get(); }
  [[nodiscard]] AppLockOverlay* lockOverlay() const;
  [[nodiscard]] bool isAppLocked() const;

  // Authorisation links, the consent dialog, the Me area's authorised apps and block list, and the
  // announcements (oauth_wiring.cpp). A request that arrives while the app is locked waits for the
  // unlock (only the newest is kept).
  void openAppLink(const QString& link);
  void openOAuthDialog(const OAuthRequest& request);
  // Sends the consent result to the browser, when it is an address the browser may open.
  void openOAuthUrl(const QUrl& url);
  void showAnnouncements();
  // Opens an allowed address outside the program; null: the system browser. Tests set it.
  std::function<void(const QUrl& url)> externalUrlOpener;
  // Kept for the controller's lifetime once the first main window exists.
  [[nodiscard]] OAuthClient* oauthClient() const { return oauthClient_.get(); }
  [[nodiscard]] Announcements* announcements() const { return announcements_.get(); }
  [[nodiscard]] AnnouncementsDialog* announcementsDialog() const;
  [[nodiscard]] BlockList* blockList() const;
  // The per-chat lock (chat_lock_wiring.cpp). A conversation is gated while it is chat-locked and
  // not unlocked in this run; a gated panel carries a passcode gate.
  // The main window showed a conversation in a panel: its gate follows; runs before anything that
  // shows the conversation's content.
  void onConversationShown(const QString& convId, ChatPanel* panel);
  void showChatLockGate(ChatPanel* panel, const QString& convId);
  // Every recorded panel's gate follows the current lock flags (after each list update).
  void relockChatPanels();
  void forgetChatUnlocks();
  // Behind `toggleChatLock`: turning a lock off asks for the password, and a first lock without a
  // password sets one.
  void setChatLockOf(const QString& convId, bool on);
  // Application state changes on the monotonic clock: five minutes or more away gates the chats
  // again.
  void noteChatLockAppState(Qt::ApplicationState state);
  [[nodiscard]] static bool hasChildOfType(QObject* object);
  [[nodiscard]] bool isChatGated(const QString& convId) const;
  [[nodiscard]] const QSet<QString>& unlockedChats() const { return unlockedChats_; }
  // Asks for a chat-lock password (trimmed; empty when cancelled); a masked input dialog by
  // default, tests replace it.
  std::function<QString(QWidget* parent, const QString& title, const QString& label)> chatLockPasswordAsker;
  // The security page's device-lock section reloads (the "security_changed" push).
  void reloadDeviceLock();

  // The moments feed (moments_wiring.cpp): set up once the main window and its pages exist.
  void setupMoments();
  // The signed-in user's own album window; the Me area's moments row opens it.
  void openOwnAlbum();
  // A return to the application checks the latest moment and recounts the notices.
  void refreshMomentsOnActive(Qt::ApplicationState state);
  // The contact card's album strip: the user's latest pictures.
  void loadContactAlbumPreview(const QString& userId);
  [[nodiscard]] MomentsWiring* momentsWiring() const { return momentsWiring_.get(); }

  // Conversation actions of the main window and the information panels.
  void patchConversation(const QString& convId, const QString& field, bool value);
  void markConversationRead(const QString& convId);
  void deleteConversation(const QString& convId);
  void clearMarkedUnread(const QString& convId);
  // The answer of a confirmed deletion; `unsentIds` are the client ids of the unsent rows then.
  void onDeleteAnswer(const QString& convId, quint64 upToSeq, const QStringList& unsentIds, int code,
                      quint64 clearSeq, bool applied);
  void onPatchAnswer(const QString& convId, const QString& field, bool value, int code);
  void toastMainPanelError(int code);

  // The chat panels' actions (chat_wiring.cpp).
  // The information panel of the conversation the chat panel shows, by the conversation's kind.
  void openConversationInfo(ChatPanel* panel, const QString& convId);
  void sendPat(ChatPanel* panel, const QString& convId, const QString& userId);
  // Clears the conversation on the server; the panel says so once the server confirmed.
  void clearChatHistory(ChatPanel* panel, const QString& convId);
  void startReport(const ReportTarget& target, QWidget* from);
  // A due reminder: tray balloon, else a desktop notification, else a toast in the open window.
  void showReminderToast(const MessageReminder& reminder);
  // The list of pending reminders; at most one open.
  void openReminders();
  // Opens the conversation at the message (a reminder's click, the reminders list).
  void openConversationAt(const QString& convId, quint64 seq);

  // The account's wallet and coins; null outside the main window.
  [[nodiscard]] CoinWiring* coins() const { return coins_.get(); }

  // The chat history browser, message jumps, favourites and the providers behind them
  // (history_wiring.cpp).
  // Opens the history browser of the conversation over the panel, none while the chat is locked.
  // At most one per panel: the open one is raised, or replaced when it browses another conversation.
  void openChatHistory(ChatPanel* panel, const QString& convId);
  // Brings the conversation to the front and, on the next event-loop turn, jumps to `seq` (0: none)
  // in the panel showing it, while that panel still shows the conversation.
  void showConversationAt(const QString& convId, quint64 seq);
  // The forward dialog's candidates: the conversation list's rows in order, each id once.
  [[nodiscard]] QList<ForwardTarget> forwardTargets() const;
  [[nodiscard]] static QList<ForwardTarget> forwardTargetsOf(const QList<ConversationItem>& rows);
  // The history browser's providers for one conversation; empty without the account's store or
  // title cache.
  [[nodiscard]] QList<HistorySearchHit> historySearch(const QString& convId, const QString& query) const;
  [[nodiscard]] QList<HistoryItem> historyItems(const QString& convId, HistoryCategory category) const;
  [[nodiscard]] QList<HistoryMember> historyMembers(const QString& convId) const;

  // The main window's message search: one- and two-code-point queries on a worker thread, the
  // newest one winning (message_search_wiring.cpp).
  void wireBackgroundMessageSearch(MainWindow* window, int limit);
  [[nodiscard]] QList<MessageHit> messageHitsOf(const std::vector<StoredMessage>& rows) const;

  // The conversation list after an update (archived rows included): announces conversations whose
  // unread count grew. Connected to the conversation list's updates once that list exists.
  void onConversationsUpdated(const QList<ConversationItem>& rows);
  // The incoming friend requests after a reload, with the user's seen marker; connected once the
  // friend-request list exists.
  void onFriendRequestsLoaded(const QList<FriendRequestEntry>& requests, qint64 seenMs);
  void onHotkey(HotkeyAction action);
  // Registers the global hotkeys anew (none while disabled); the capture key only while a capture
  // service exists (`captureHotkeyAction`), so that other programs keep it otherwise.
  void applyHotkeys(bool enabled);
  // "Send friend request" under a refused message: the new-friends page with that user's card.
  void openFriendVerification(const QString& userId);
  // The about page's "check for updates"; nothing while updates are off.
  void checkForUpdates();

  // The account's calls; null outside the main window.
  [[nodiscard]] CallWiring* calls() const { return calls_.get(); }
  // The account's favourites, their page and the stickers; null outside the main window.
  [[nodiscard]] FavoritesWiring* favorites() const { return favorites_.get(); }
  [[nodiscard]] NotesWiring* notes() const { return notes_.get(); }
  // The account's avatar pictures, animated profile photos and chat backgrounds; null outside the
  // main window.
  [[nodiscard]] AvatarWiring* avatars() const { return avatars_.get(); }
  [[nodiscard]] AvatarVideoWiring* avatarVideos() const { return avatarVideos_.get(); }
  [[nodiscard]] BackgroundWiring* backgrounds() const { return backgrounds_.get(); }
  // What tests replace in the features: kept across accounts.
  [[nodiscard]] ControllerSeams& seams() { return *seams_; }

  // False when nothing blocks and the caller goes on now; true when the action was scheduled
  // after closing one popup or dialog (or leaving a nested event loop), and the caller stops.
  bool closeModalsThen(QObject* context, std::function<void()> action);

  [[nodiscard]] bool restartRequested() const { return restartRequested_; }
  [[nodiscard]] const std::optional<Session>& session() const { return session_; }
  [[nodiscard]] ApiClient& api() const { return *api_; }
  [[nodiscard]] LoginPage* loginWindow() const { return loginWindow_; }
  [[nodiscard]] MainWindow* mainWindow() const { return account_ ? account_->mainWindow() : nullptr; }
  [[nodiscard]] ConversationSync* conversationSync() const { return account_ ? account_->conversationSync() : nullptr; }
  [[nodiscard]] ConvFolders* convFolders() const { return account_ ? account_->convFolders() : nullptr; }
  [[nodiscard]] LocalTips* localTips() const { return account_ ? account_->localTips() : nullptr; }
  [[nodiscard]] EngineHost* engineHost() const { return account_ ? account_->engineHost() : nullptr; }
  [[nodiscard]] TitleCache* titleCache() const { return account_ ? account_->titleCache() : nullptr; }
  [[nodiscard]] MyProfile* myProfile() const { return account_ ? account_->myProfile() : nullptr; }
  [[nodiscard]] MyDevices* myDevices() const { return account_ ? account_->myDevices() : nullptr; }
  [[nodiscard]] GeneralSettings* generalSettings() const { return account_ ? account_->generalSettings() : nullptr; }
  [[nodiscard]] MediaUploader* uploader() const { return account_ ? account_->uploader() : nullptr; }
  [[nodiscard]] DerivedFiles* derivedFiles() const { return account_ ? account_->derivedFiles() : nullptr; }
  [[nodiscard]] DocPreview* docPreview() const { return account_ ? account_->docPreview() : nullptr; }
  [[nodiscard]] Account* account() const { return account_.get(); }
  [[nodiscard]] TokenKeeper* tokenKeeper() const { return account_ ? account_->tokenKeeper() : nullptr; }
  [[nodiscard]] QrLogin* qrLogin() const { return qrLogin_.get(); }
  [[nodiscard]] const QUrl& pendingLink() const { return pendingLink_; }
  [[nodiscard]] TrayIcon* trayIcon() const { return tray_.get(); }
  [[nodiscard]] GlobalHotkeys* globalHotkeys() const { return hotkeys_.get(); }
  [[nodiscard]] NotifySound* notifySound() const { return notifySound_.get(); }
  [[nodiscard]] PushDispatcher* pushDispatcher() const { return account_ ? account_->pushDispatcher() : nullptr; }
  [[nodiscard]] AppUpdater* updater() const { return updater_.get(); }
  [[nodiscard]] UpdatePrompt* updatePrompt() const { return updatePrompt_.get(); }
  [[nodiscard]] ConnectionNoticeBar* connectionNoticeBar() const;
  [[nodiscard]] RemoteBannerBar* remoteBannerBar() const;
  // People wiring: contacts, discover, and group and channel creation; null outside the main window.
  [[nodiscard]] PeopleWiring* people() const { return people_.get(); }
  // The Me tab and the settings window; null outside the main window.
  [[nodiscard]] MeWiring* me() const { return me_.get(); }
  [[nodiscard]] ChatBinder* chatBinder() const { return account_ ? account_->chatBinder() : nullptr; }
  // Shows PDFs and office documents inside the program; null outside the main window.
  [[nodiscard]] DocOpener* docOpener() const { return docOpener_.get(); }
  [[nodiscard]] GroupPins* groupPins() const { return groupPins_.get(); }
  [[nodiscard]] GroupCalls* groupCalls() const { return account_ ? account_->groupCalls() : nullptr; }
  [[nodiscard]] MessageReminders* messageReminders() const { return reminders_.get(); }
  [[nodiscard]] ReportFlow* reportFlow() const { return reportFlow_.get(); }
  [[nodiscard]] DesktopNotifications* reminderNotifications() const { return reminderNotifications_.get(); }
  [[nodiscard]] RemindersDialog* remindersDialog() const;

  // Chat files (files_wiring.cpp).
  // Every file message among the newest rows of each chat that is not locked, chats in list order.
  [[nodiscard]] QList<ChatFileEntry> collectChatFiles() const;
  // The same, read on the message search worker in `lane`: `deliver` gets the files on the GUI
  // thread, unless a newer read of the lane came first or the account went meanwhile.
  void collectChatFilesLater(const std::shared_ptr<std::atomic<std::uint64_t>>& lane,
                             std::function<void(const QList<ChatFileEntry>& files)> deliver);
  // In the document viewer when it takes the file, else with the desktop's application.
  void openFile(const ChatFileEntry& file);
  // Opens the local copy with the desktop's application, or downloads the file and opens it then.
  void downloadAndOpenFile(const QString& fileId, const QString& fileName, const QString& localPath);
  void onFileDownloaded(const QString& fileId, const QString& path);
  // A moments page's poster frames come from an instance of its own.
  void wireMomentPosters(MomentsPage* page);
  [[nodiscard]] VideoThumbnailer* videoThumbnailer() const { return thumbnailer_.get(); }
  [[nodiscard]] MediaDownloader* downloader() const { return account_ ? account_->downloader() : nullptr; }
  [[nodiscard]] FilesPage* filesPage() const;
  // Files whose download the user asked for in order to open them.
  [[nodiscard]] const QSet<QString>& filesToOpen() const { return filesToOpen_; }

 signals:
  void enteredMain();
  void enteredLogin(const QString& reasonKey);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Contacts, discover, and group and channel creation, wired in a file of their own.
  friend class PeopleWiring;
  // The Me tab and the settings window, wired in a file of their own.
  friend class MeWiring;
  friend class MomentsWiring;

  void refreshSession();
  void onRefreshReply(const ApiResult& reply, const QString& userId, const QString& refreshToken);
  void enterMain();
  void exitMain();
  void wireTokenKeeper();
  void onTokenRefreshed(const QString& accessToken);
  void onAppStateChanged(Qt::ApplicationState state);
  void onNetworkAvailability(bool available);
  void onRefreshTimer();
  void createMainWindow();
  // The consent client, the grants section, the block list and the announcements of the account.
  void setupOAuthGrants();
  void setupAnnouncements();
  void teardownAnnouncements();
  void onOAuthLockChanged(bool locked);
  // The account's app lock over the main window (app_lock_wiring.cpp).
  void setupAppLock();
  void teardownAppLock();
  void onAppLockChanged(bool locked);
  void onSyncUpdated();
  // Conversation rows, friends, groups and channels as the window's list and search show them.
  void pushDirectoryToWindow();
  void createLoginWindow();
  void setupUpdater();
  void setupRemoteConfig();
  void createTrayIcon();
  void wirePushDispatcher();
  // The chat binder and the chat-side services of the account (chat_wiring.cpp).
  void createChatServices();
  void finishChatServices();
  // Clears on the server; `shown` gets the text to show once the answer came, and whether it failed.
  void clearHistoryThen(const QString& convId, std::function<void(const QString& text, bool error)> shown);
  void wireChatPanel(ChatPanel* panel);
  // Forward targets, member roles and group message rules of the binder (history_wiring.cpp).
  void wireHistoryAndFavorites(ChatBinder* binder);
  // Screen capture, the image viewer and the text-recognition window (capture_wiring.cpp).
  void wireViewers(ChatBinder* binder);
  // The document opener, its handlers and its viewer's open-with button (doc_wiring.cpp).
  void setupDocOpener();
  [[nodiscard]] ChatPanel* captureTargetPanel() const;
  void captureFromHotkey();
  // The coin cards of the chats.
  void wireChatDecor();
  // The poster frames and the video window of the binder; the files page and download handlers.
  void createFileServices(ChatBinder* binder);
  void setupFiles();
  void releaseFileServices();
  void openDownloadedFile(const QString& path);
  void openPrivateInfo(ChatPanel* panel, const QString& convId);
  void openGroupInfo(ChatPanel* panel, const QString& convId);
  void openChannelInfo(ChatPanel* panel, const QString& convId);
  [[nodiscard]] bool rowFlag(const QString& convId, bool pinned) const;
  void quitFromTray();
  void sendLogoutRequest();
  [[nodiscard]] QString noticeText(const QString& reasonKey) const;
  [[nodiscard]] bool isTrayIconVisible() const { return trayIconVisible && trayIconVisible(); }
  void quitSoon();
  [[nodiscard]] QByteArray deviceJson() const;

  AppControllerOptions options_;
  CredentialStore& store_;
  const I18n& i18n_;
  std::optional<Session> session_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<QrLogin> qrLogin_;
  std::unique_ptr<PasswordLogin> passwordLogin_;
  std::unique_ptr<RegisterFlow> registerFlow_;
  QPointer<LoginPage> loginWindow_;
  NetworkWatch* networkWatch_ = nullptr;
  std::unique_ptr<ApiClient> updaterApi_;
  std::unique_ptr<AppUpdater> updater_;
  std::unique_ptr<UpdatePrompt> updatePrompt_;
  bool restartRequested_ = false;
  bool signedInNow_ = false;
  bool quitting_ = false;
  bool storageFailureShown_ = false;
  bool sessionSaveFailureShown_ = false;
  bool pendingSaveFailure_ = false;
  RemoteConfig* remoteConfig_ = nullptr;
  ThemeController* themeController_ = nullptr;
  QUrl pendingLink_;
  // Attempts of the transition now waiting for popups and dialogs to close.
  int closeModalsTries_ = 0;

  // The signed-in account, created by enterMain in this order and deleted by exitMain.
  std::unique_ptr<ControllerSeams> seams_;
  std::unique_ptr<Account> account_;
  std::unique_ptr<MessageSearchWorker> messageSearchWorker_;  // made with the first main window, kept
  std::unique_ptr<DocOpener> docOpener_;
  std::unique_ptr<GroupPins> groupPins_;
  std::unique_ptr<MessageReminders> reminders_;
  std::unique_ptr<ReportFlow> reportFlow_;
  std::unique_ptr<DesktopNotifications> reminderNotifications_;
  QPointer<RemindersDialog> remindersDialog_;
  // The conversation and message of the last reminder shown, for a click on its notification.
  QString reminderConvId_;
  quint64 reminderSeq_ = 0;
  std::unique_ptr<PeopleWiring> people_;
  std::unique_ptr<CallWiring> calls_;
  std::unique_ptr<FavoritesWiring> favorites_;
  std::unique_ptr<NotesWiring> notes_;
  std::unique_ptr<AvatarWiring> avatars_;
  std::unique_ptr<AvatarVideoWiring> avatarVideos_;
  std::unique_ptr<BackgroundWiring> backgrounds_;
  std::unique_ptr<CoinWiring> coins_;
  std::unique_ptr<MeWiring> me_;
  std::unique_ptr<MomentsWiring> momentsWiring_;
  QPointer<ConnectionNoticeBar> connectionBar_;
  QPointer<RemoteBannerBar> bannerBar_;
  QPointer<SecurityPage> securityPage_;
  void installChatLock();
  void forgetChatLockState();
  [[nodiscard]] QString askChatLockPassword(QWidget* parent, const QString& title, const QString& label);
  void setUpFirstChatLock(const QString& convId);
  void chatLockToast(const QString& text);
  QSet<QString> unlockedChats_;
  QHash<ChatPanel*, QString> chatPanelConvs_;
  qint64 chatLockAwaySinceMs_ = 0;
  std::unique_ptr<QSettings> lockSettings_;
  std::unique_ptr<AppLock> appLock_;
  QPointer<AppLockOverlay> lockOverlay_;
  // Set while a lock asked for with lock-now is being shown: no biometric prompt pops up for it.
  bool manualLock_ = false;
  QList<QPointer<QWidget>> lockHiddenWindows_;
  QList<QPointer<QWidget>> hiddenByAppLock_;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
  std::unique_ptr<NotifySound> notifySound_;
  std::unique_ptr<TrayIcon> tray_;
  MessageNotifyState messageNotify_;
  FriendRequestNotifyState friendRequestNotify_;
  QTimer refreshTimer_;
  std::unique_ptr<VideoThumbnailer> thumbnailer_;
  QSet<QString> filesToOpen_;
  QPointer<FilesPage> filesPage_;
  std::unique_ptr<OAuthClient> oauthClient_;
  std::unique_ptr<Announcements> announcements_;
  QPointer<AnnouncementsDialog> announcementsDialog_;
  QPointer<BlockList> blockList_;
  std::optional<OAuthRequest> lockedOAuthRequest_;
};

}  // namespace pellumo::desktop
