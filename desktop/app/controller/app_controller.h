// Carries the signed-in account through its life: resumes the stored session or shows the login
// window, turns every login into a stored session and the account's window and services, and tears
// them down again on logout, kick-out, session expiry, switching and adding accounts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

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

namespace pellumo::desktop {

class ApiClient;
class OAuthClient;
class AppUpdater;
class ConnectionNoticeBar;
class GlobalHotkeys;
class PushDispatcher;
class RemoteBannerBar;
class TrayIcon;
class UpdatePrompt;
enum class HotkeyAction : int;
class ChatBinder;
class PeopleWiring;
class AvatarVideoWiring;
class AvatarWiring;
class BackgroundWiring;
class CallWiring;
class CaptureWiring;
class FilesWiring;
class ChatWiring;
class CoinWiring;
class FavoritesWiring;
class LockWiring;
class OAuthWiring;
class NotesWiring;
struct ControllerSeams;
class MeWiring;
class MomentsWiring;
class CredentialStore;
class DerivedFiles;
class EngineHost;
class MessageSearchWiring;
class I18n;
class MediaDownloader;
class MyProfile;
class NotifySound;
class NetworkWatch;
class PasswordLogin;
class QrLogin;
class RegisterFlow;
class RemoteConfig;
class ThemeController;
class TitleCache;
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

  // Whether message and friend-request notifications are on; null means on.
  std::function<bool()> notificationsEnabled;
  // The stored notification detail mode (0 full, 1 names only, 2 no details); null means 0.
  std::function<int()> notificationDetailMode;
  // The conversation the main window shows; by default the main window's current one.
  std::function<QString()> currentConversationId;
  // The friend requests of the contacts area; called on the "friend_request" push; null until then.
  std::function<void()> loadFriendRequests;

  // The consent client of authorisation requests: kept for the controller's lifetime once the
  // first main window exists.
  [[nodiscard]] OAuthClient* oauthClient() const { return oauthClient_.get(); }

  // The moments feed with its albums and notices; null outside the main window.
  [[nodiscard]] MomentsWiring* moments() const { return moments_.get(); }

  // The account's wallet and coins; null outside the main window.
  [[nodiscard]] CoinWiring* coins() const { return coins_.get(); }

  // The conversation list after an update (archived rows included): announces conversations whose
  // unread count grew. Connected to the conversation list's updates once that list exists.
  void onConversationsUpdated(const QList<ConversationItem>& rows);
  // The incoming friend requests after a reload, with the user's seen marker; connected once the
  // friend-request list exists.
  void onFriendRequestsLoaded(const QList<FriendRequestEntry>& requests, qint64 seenMs);
  void onHotkey(HotkeyAction action);
  // Registers the global hotkeys anew (none while disabled); the capture key only while a capture
  // service exists (the capture wiring's `hotkeyAction`), so that other programs keep it otherwise.
  void applyHotkeys(bool enabled);
  // The about page's "check for updates"; nothing while updates are off.
  void checkForUpdates();

  // The account's calls; null outside the main window.
  [[nodiscard]] CallWiring* calls() const { return calls_.get(); }
  // Screen capture and the capture hotkey; null outside the main window.
  [[nodiscard]] CaptureWiring* capture() const { return capture_.get(); }
  // Chat files and documents; null outside the main window.
  [[nodiscard]] FilesWiring* files() const { return files_.get(); }
  // The account's favourites, their page and the stickers; null outside the main window.
  [[nodiscard]] FavoritesWiring* favorites() const { return favorites_.get(); }
  // The app lock, the chat lock and the security page; null outside the main window.
  [[nodiscard]] LockWiring* locks() const { return locks_.get(); }
  // Authorisation links, the block list and the announcements; null outside the main window.
  [[nodiscard]] OAuthWiring* oauth() const { return oauth_.get(); }
  // The account's chats, their history and conversation actions; null outside the main window.
  [[nodiscard]] ChatWiring* chats() const { return chats_.get(); }
  // The message searches, kept across accounts.
  [[nodiscard]] MessageSearchWiring* messageSearch() const { return messageSearch_.get(); }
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
  [[nodiscard]] EngineHost* engineHost() const { return account_ ? account_->engineHost() : nullptr; }
  [[nodiscard]] TitleCache* titleCache() const { return account_ ? account_->titleCache() : nullptr; }
  [[nodiscard]] MyProfile* myProfile() const { return account_ ? account_->myProfile() : nullptr; }
  [[nodiscard]] DerivedFiles* derivedFiles() const { return account_ ? account_->derivedFiles() : nullptr; }
  [[nodiscard]] Account* account() const { return account_.get(); }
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
  [[nodiscard]] MediaDownloader* downloader() const { return account_ ? account_->downloader() : nullptr; }

 signals:
  void enteredMain();
  void enteredLogin(const QString& reasonKey);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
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
  void onSyncUpdated();
  // Conversation rows, friends, groups and channels as the window's list and search show them.
  void pushDirectoryToWindow();
  void createLoginWindow();
  void setupUpdater();
  void setupRemoteConfig();
  void createTrayIcon();
  void wirePushDispatcher();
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
  std::unique_ptr<MessageSearchWiring> messageSearch_;  // made with the controller, kept
  std::unique_ptr<PeopleWiring> people_;
  std::unique_ptr<CallWiring> calls_;
  std::unique_ptr<FavoritesWiring> favorites_;
  std::unique_ptr<LockWiring> locks_;
  std::unique_ptr<OAuthWiring> oauth_;
  std::unique_ptr<ChatWiring> chats_;
  std::unique_ptr<NotesWiring> notes_;
  std::unique_ptr<CaptureWiring> capture_;
  std::unique_ptr<FilesWiring> files_;
  std::unique_ptr<AvatarWiring> avatars_;
  std::unique_ptr<AvatarVideoWiring> avatarVideos_;
  std::unique_ptr<BackgroundWiring> backgrounds_;
  std::unique_ptr<CoinWiring> coins_;
  std::unique_ptr<MeWiring> me_;
  std::unique_ptr<MomentsWiring> moments_;
  QPointer<ConnectionNoticeBar> connectionBar_;
  QPointer<RemoteBannerBar> bannerBar_;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
  std::unique_ptr<NotifySound> notifySound_;
  std::unique_ptr<TrayIcon> tray_;
  MessageNotifyState messageNotify_;
  FriendRequestNotifyState friendRequestNotify_;
  QTimer refreshTimer_;
  std::unique_ptr<OAuthClient> oauthClient_;
};

}  // namespace pellumo::desktop
