// Carries the signed-in account through its life: resumes the stored session or shows the login
// window, turns every login into a stored session and the account's window and services, and tears
// them down again on logout, kick-out, session expiry, switching and adding accounts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "desktop/app/controller/account_folder_claim.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/modal_closer.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/session.h"

namespace pellumo::desktop {

class Account;
class AccountFolderLock;
class ApiClient;
class AvatarVideoWiring;
class AvatarWiring;
class BackgroundWiring;
class CallWiring;
class CaptureWiring;
class ChatWiring;
class CoinWiring;
class ConnectionNoticeBar;
class CredentialStore;
class FavoritesWiring;
class FilesWiring;
class HangUpFirst;
class I18n;
class LockWiring;
class MainWindow;
class MeWiring;
class MessageSearchWiring;
class MomentsWiring;
class NetworkWatch;
class NotesWiring;
class OAuthWiring;
class PasswordLogin;
class PeopleWiring;
class QrLogin;
class RegisterFlow;
class RemoteBannerBar;
class RemoteConfig;
class ShellWiring;
class ThemeController;
class TokenWiring;
class WindowWiring;
struct ApiResult;
struct ControllerSeams;
struct LoginInfo;

class AppController : public QObject {
  Q_OBJECT

 public:
  AppController(AppControllerOptions options, CredentialStore& store, const I18n& i18n, QObject* parent = nullptr);
  ~AppController() override;
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Not owned; either may stay null.
  void setRemoteConfig(RemoteConfig* config) { remoteConfig_ = config; }
  [[nodiscard]] RemoteConfig* remoteConfig() const { return remoteConfig_; }
  void setThemeController(ThemeController* theme) { themeController_ = theme; }

  void start();
  // The login pages with the notice of `reasonKey`. A sign-in code is asked for at once, except when
  // this copy was refused an account another copy has open: then only when the user asks.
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

  // Runs `action` once the calls there are have been ended and the server answered (a short wait
  // at most), or at once without a call. Every quit and the logout go through it.
  void whenCallsEnded(std::function<void()> action);

  // Links from outside the main window (command line, second instance, file-open event).
  void openLink(const QUrl& url);
  // A second start's message: it shows and raises the window ("--login-start" leaves it as it is)
  // and opens the link it carries, if any.
  void onSingleInstanceMessage(const QString& message);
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

  // The tray, notices, hotkeys and the updater, made with the controller and kept.
  [[nodiscard]] ShellWiring& shell() const;

  // The account's features, each null outside the main window: calls; screen capture and its
  // hotkey; chat files and documents; favourites, their page and the stickers; the app lock, the
  // chat lock and the security page; authorisation links, the block list and announcements; chats,
  // their history and conversation actions; notes; avatar pictures, animated profile photos and
  // chat backgrounds; contacts, discover, and group and channel creation; the Me tab and the
  // settings window; the moments feed; the wallet and coins.
  [[nodiscard]] CallWiring* calls() const { return calls_.get(); }
  [[nodiscard]] CaptureWiring* capture() const { return capture_.get(); }
  [[nodiscard]] FilesWiring* files() const { return files_.get(); }
  [[nodiscard]] FavoritesWiring* favorites() const { return favorites_.get(); }
  [[nodiscard]] LockWiring* locks() const { return locks_.get(); }
  [[nodiscard]] OAuthWiring* oauth() const { return oauth_.get(); }
  [[nodiscard]] ChatWiring* chats() const { return chats_.get(); }
  [[nodiscard]] NotesWiring* notes() const { return notes_.get(); }
  [[nodiscard]] AvatarWiring* avatars() const { return avatars_.get(); }
  [[nodiscard]] AvatarVideoWiring* avatarVideos() const { return avatarVideos_.get(); }
  [[nodiscard]] BackgroundWiring* backgrounds() const { return backgrounds_.get(); }
  [[nodiscard]] PeopleWiring* people() const { return people_.get(); }
  [[nodiscard]] MeWiring* me() const { return me_.get(); }
  [[nodiscard]] MomentsWiring* moments() const { return moments_.get(); }
  [[nodiscard]] CoinWiring* coins() const { return coins_.get(); }
  // The message searches, kept across accounts.
  [[nodiscard]] MessageSearchWiring* messageSearch() const { return messageSearch_.get(); }
  [[nodiscard]] WindowWiring* windowWiring() const { return window_.get(); }
  // What tests replace in the features: kept across accounts.
  [[nodiscard]] ControllerSeams& seams() { return *seams_; }

  [[nodiscard]] bool restartRequested() const { return restartRequested_; }
  [[nodiscard]] const std::optional<Session>& session() const { return session_; }
  [[nodiscard]] ApiClient& api() const { return *api_; }
  [[nodiscard]] LoginPage* loginWindow() const { return loginWindow_; }
  [[nodiscard]] Account* account() const { return account_.get(); }
  // The account's main window; null outside it.
  [[nodiscard]] MainWindow* mainWindow() const;
  [[nodiscard]] QrLogin* qrLogin() const { return qrLogin_.get(); }
  [[nodiscard]] const QUrl& pendingLink() const { return pendingLink_; }
  [[nodiscard]] ConnectionNoticeBar* connectionNoticeBar() const;
  [[nodiscard]] RemoteBannerBar* remoteBannerBar() const;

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
  void createMainWindow();
  void onNetworkAvailability(bool available);
  void createLoginWindow();
  void setupRemoteConfig();
  void wirePushDispatcher();
  void sendLogoutRequest();
  // Runs `action` now (true) or once the popups and dialogs in front of the main window closed.
  [[nodiscard]] bool closeModalsThen(std::function<void()> action);
  [[nodiscard]] QString noticeText(const QString& reasonKey) const;
  [[nodiscard]] bool isTrayIconVisible() const { return trayIconVisible && trayIconVisible(); }
  void quitSoon();
  // Forgets the session and lets go of its account's folder.
  void dropSession();
  // Over the main window: the account asked for is open in another copy of the program.
  void tellAccountInUse();
  [[nodiscard]] QByteArray deviceJson() const;

  AppControllerOptions options_;
  CredentialStore& store_;
  const I18n& i18n_;
  std::optional<Session> session_;
  // The signed-in account's folder, held while its session lasts.
  AccountFolderClaim folders_{options_.dataDir};
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<QrLogin> qrLogin_;
  std::unique_ptr<PasswordLogin> passwordLogin_;
  std::unique_ptr<RegisterFlow> registerFlow_;
  QPointer<LoginPage> loginWindow_;
  NetworkWatch* networkWatch_ = nullptr;
  std::unique_ptr<ShellWiring> shell_;  // the tray, notices, hotkeys and the updater
  bool restartRequested_ = false;
  bool signedInNow_ = false;
  bool quitting_ = false;
  bool storageFailureShown_ = false;
  bool sessionSaveFailureShown_ = false;
  bool pendingSaveFailure_ = false;
  RemoteConfig* remoteConfig_ = nullptr;
  ThemeController* themeController_ = nullptr;
  QUrl pendingLink_;
  ModalCloser modals_;
  std::unique_ptr<HangUpFirst> hangUpFirst_;

  // The signed-in account, created by enterMain in this order and deleted by exitMain.
  std::unique_ptr<ControllerSeams> seams_;
  std::unique_ptr<Account> account_;
  std::unique_ptr<WindowWiring> window_;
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
  std::unique_ptr<TokenWiring> tokens_;
  std::unique_ptr<MeWiring> me_;
  std::unique_ptr<MomentsWiring> moments_;
};

}  // namespace pellumo::desktop
