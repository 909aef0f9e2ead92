#include "desktop/app/controller/app_controller.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMetaObject>
#include <QSettings>
#include <QSslConfiguration>
#include <QStyle>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <utility>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/account_switcher.h"
#include "desktop/app/controller/avatar_video_wiring.h"
#include "desktop/app/controller/avatar_wiring.h"
#include "desktop/app/controller/background_wiring.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/app/controller/capture_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/coin_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/files_wiring.h"
#include "desktop/app/controller/hang_up_first.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/app/controller/kick_reason.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/message_search_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/app/controller/oauth_wiring.h"
#include "desktop/app/controller/token_wiring.h"
#include "desktop/app/controller/wiring_neighbours.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/auth/flows/password_login.h"
#include "desktop/auth/flows/qr_login.h"
#include "desktop/auth/flows/register_flow.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/login_draft.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/host/account_folder_lock.h"
#include "desktop/host/api_client.h"
#include "desktop/host/credential_store.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/network_watch.h"
#include "desktop/host/owner_only_files.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/remote_config.h"
#include "desktop/settings/oauth_client.h"
#include "desktop/settings/storage_preferences.h"
#include "desktop/settings/ui_language.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/notify_preferences.h"
#include "desktop/ui/wheel_guard.h"
#include "desktop/viewers/viewer_start.h"

namespace pellumo::desktop {

namespace {

constexpr int kApiTimeoutMs = 15000;
// The notice of a copy that another copy's open account was refused to.
constexpr char kAccountInUseKey[] = "app.account_in_use";

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

EngineHost* engineHostOf(const std::unique_ptr<Account>& account) { return account ? account->engineHost() : nullptr; }

// Loaded once a run, the first time they are used: the image plugins, by the style's first icon
// (the search fields' clear button), and the TLS backend, by the engine's socket. Both in turns of
// their own before any sign-in, not in the one that makes the main window.
void loadPluginsSoon(QObject* context) {
  static bool loaded = false;
  if (std::exchange(loaded, true) || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QTimer::singleShot(0, context, [] { (void)QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton); });
#ifndef QT_NO_SSL
  QTimer::singleShot(0, context, [] { (void)QSslConfiguration::defaultConfiguration(); });
#endif
}

}  // namespace

AppController::AppController(AppControllerOptions options, CredentialStore& store, const I18n& i18n,
                             QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      store_(store),
      i18n_(i18n),
      seams_(std::make_unique<ControllerSeams>()) {
  api_ = std::make_unique<ApiClient>(options_.apiUrl, kApiTimeoutMs);
  api_->setAcceptLanguage(i18n_.language.toUtf8());
  // The notification pane of the settings window writes these.
  notificationsEnabled = [] { return desktop::notificationsEnabled(); };
  notificationDetailMode = [] { return desktop::notificationDetailMode(); };
  shell_ = std::make_unique<ShellWiring>(i18n_, shellNeighboursOf(*this));
  hangUpFirst_ = std::make_unique<HangUpFirst>(
      [this](std::function<void()> answered) { return calls_ && calls_->endCalls(std::move(answered)); });

  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  // Every window the program makes scrolls its pages with the wheel, never their settings (the
  // program's start installs it already; this keeps any controller's windows under it).
  WheelGuard::install();
  // Closing windows quits unless a tray icon can bring them back.
  trayIconVisible = [this] { return shell_->trayIconShows(); };
  messageSearch_ = std::make_unique<MessageSearchWiring>([this] { return account_.get(); });
  seams_->uploadNoteFile = [this](const QString& path, const QString& scope,
                                  std::function<void(int code, const QString& fileId)> done) {
    if (notes_) notes_->uploadFile(path, scope, std::move(done));
    else if (done) done(-1, QString());
  };

  loadPluginsSoon(this);
  if (options_.watchNetwork) {
    networkWatch_ = new NetworkWatch(this);
    connect(networkWatch_, &NetworkWatch::availabilityChanged, this, &AppController::onNetworkAvailability);
  }
  if (options_.enableUpdater) shell_->startUpdater(options_, kApiTimeoutMs);
  if (options_.trayMode) {
    // Windows decide themselves whether closing them quits (see eventFilter).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) shell_->onActivated(!options_.loginStart);
    });
  }
}

AppController::~AppController() {
  exitMain();
  delete std::exchange(loginWindow_, nullptr).data();
}

MainWindow* AppController::mainWindow() const { return account_ ? account_->mainWindow() : nullptr; }
ShellWiring& AppController::shell() const { return *shell_; }
ConnectionNoticeBar* AppController::connectionNoticeBar() const { return window_ ? window_->connectionBar() : nullptr; }
RemoteBannerBar* AppController::remoteBannerBar() const { return window_ ? window_->bannerBar() : nullptr; }

QByteArray AppController::deviceJson() const { return deviceDescriptorJson(options_.device); }

// ---- start and the start-up refresh ----

void AppController::start() {
  prepareViewers();
  // The stores, caches and downloads of every account are the owner's alone, also those that
  // earlier versions left readable.
  makeNewFilesOwnerOnly();
  if (!tightenToOwner(options_.dataDir)) qWarning("some account files could not be made private");
  session_ = loadSession(store_);
  if (!session_) {
    enterLogin(QString());
    return;
  }
  // Another copy of the program has this account open: neither its store nor its session here.
  if (!folders_.claim(session_->user_id)) {
    qWarning("the stored account is open in another copy of the program");
    dropSession();
    enterLogin(QLatin1String(kAccountInUseKey));
    return;
  }
  if (remoteConfig_) remoteConfig_->setAccount(session_->access_token, session_->user_id);
  refreshSession();
}

void AppController::refreshSession() {
  if (!session_) return;
  QJsonObject body;
  body.insert(QStringLiteral("refresh_token"), session_->refresh_token);
  body.insert(QStringLiteral("device_id"), options_.device.device_id);
  const QString userId = session_->user_id;
  const QString refreshToken = session_->refresh_token;
  QPointer<AppController> self(this);
  api_->requestWithOptions("POST", QStringLiteral("/v1/auth/refresh"),
                           QJsonDocument(body).toJson(QJsonDocument::Compact),
                           refreshRequestOptions(store_, *session_),
                           [self, userId, refreshToken](const ApiResult& reply) {
                             if (self) self->onRefreshReply(reply, userId, refreshToken);
                           });
}

void AppController::onRefreshReply(const ApiResult& reply, const QString& userId, const QString& refreshToken) {
  if (!session_ || session_->user_id != userId || session_->refresh_token != refreshToken) return;
  if (reply.networkError) {
    enterMain();
    return;
  }
  if (reply.code == 2001 || reply.code == 2002) {
    forgetAccount(store_, userId);
    clearSession(store_);
    dropSession();
    enterLogin(QStringLiteral("error.%1").arg(reply.code));
    return;
  }
  if (reply.code != 0) {
    enterMain();
    return;
  }
  // A refresh answer may leave out the user; it stays the account it was sent for.
  const LoginInfo info = keepIdentityIfAbsent(LoginInfo::fromJson(reply.data), session_->user_id, session_->nickname);
  if (info.isValid() && info.need_set_password) {
    clearSession(store_);
    onLoggedIn(info, QString());
    return;
  }
  if (info.isValid()) {
    session_->updateTokens(info);
    if (!saveSession(store_, *session_)) qWarning("the renewed session could not be stored");
    enterMain();
    return;
  }
  if (info.need_set_password) {
    enterLogin(QStringLiteral("error.1003"));
    return;
  }
  enterMain();
  if (account_ && account_->tokenKeeper()) account_->tokenKeeper()->requestRefresh();
}

// ---- the login window ----

void AppController::createLoginWindow() {
  if (loginWindow_) return;
  auto* page = new LoginPage(qrLogin_.get(), i18n_, nullptr, passwordLogin_.get(), registerFlow_.get(), api_.get());
  loginWindow_ = page;
  connect(page, &LoginPage::registered, this, [this](const LoginInfo& info, const QString& avatarPath) {
    onLoggedIn(info, QString());
    // Without a session (a password still to set) there is no account to give the picture to.
    if (!avatarPath.isEmpty() && avatars_) avatars_->applyRegisterAvatar(avatarPath);
  });
  connect(page, &LoginPage::passwordSet, this, [this](const LoginInfo& info) { onLoggedIn(info, QString()); });
  connect(page, &LoginPage::setPasswordLogout, this, &AppController::abandonPendingLogin);
  connect(page, &LoginPage::languageChosen, this, &AppController::onLoginLanguageChosen, Qt::QueuedConnection);
  page->setWindowTitle(i18n_.tr(QStringLiteral("app.name")));
  page->setLegalBaseUrl(options_.apiUrl);
  page->installEventFilter(this);
}

void AppController::enterLogin(const QString& reasonKey) {
  if (remoteConfig_) remoteConfig_->setAccount(QString(), QString());

  if (!qrLogin_) {
    qrLogin_ = std::make_unique<QrLogin>(*api_, deviceJson());
    connect(qrLogin_.get(), &QrLogin::loggedIn, this, [this](const LoginInfo& info) { onLoggedIn(info, QString()); });
  }
  if (!passwordLogin_) {
    passwordLogin_ = std::make_unique<PasswordLogin>(*api_, deviceJson());
    connect(passwordLogin_.get(), &PasswordLogin::loggedIn, this, [this](const LoginInfo& info) {
      onLoggedIn(info, passwordLogin_ ? passwordLogin_->pendingPassword() : QString());
    });
  }
  if (!registerFlow_) registerFlow_ = std::make_unique<RegisterFlow>(*api_, deviceJson());

  std::optional<LoginDraft> draft;
  if (!loginWindow_) {
    createLoginWindow();
    QSettings settings;
    draft = takeLoginDraft(settings, nowMs());
  }

  // A copy refused an account open elsewhere starts no sign-in of its own: it says why on the page
  // it shows and asks for a code only when the user does.
  const bool refused = reasonKey == QLatin1String(kAccountInUseKey);
  loginWindow_->setNotice(noticeText(reasonKey));
  if (refused) {
    qrLogin_->cancel();
  } else {
    loginWindow_->showFormPage(false);
  }
  passwordLogin_->reset();
  if (draft) loginWindow_->applyDraft(*draft);

  if (!options_.loginStart) {
    loginWindow_->show();
  } else if (options_.trayMode && !shell_->trayIcon()) {
    shell_->createTrayIcon();
  }
  api_->setBearerToken(QString());
  // Turning the window back to its QR page already asked for a code: one request is enough.
  if (!refused && !options_.loginStart && !loginWindow_->isFormPage() && !qrLogin_->isRunning()) qrLogin_->start();
  emit enteredLogin(reasonKey);
}

QString AppController::noticeText(const QString& reasonKey) const {
  if (reasonKey.isEmpty()) return {};
  const QString device = options_.device.platform == 4 ? QStringLiteral("Windows") : QStringLiteral("Mac");
  return i18n_.tr(reasonKey, {{QStringLiteral("device"), device}});
}

void AppController::onLoggedIn(const LoginInfo& info, const QString& currentPassword) {
  if (info.need_set_password) {
    dropSession();
    if (!loginWindow_) enterLogin(QString());
    loginWindow_->setNotice(QString());
    loginWindow_->show();
    loginWindow_->showSetPassword(info, currentPassword);
    return;
  }
  if (!isAccountUserId(info.user_id)) {
    // Without a usable user id the account could neither be stored nor open its local data.
    qWarning("a login result without a usable user id was refused");
    enterLogin(QStringLiteral("error.1003"));
    return;
  }
  if (!folders_.claim(info.user_id)) {
    // Stored, the sign-in would take the stored session from the copy that has the account open.
    qWarning("a sign-in to an account another copy of the program has open was set aside");
    enterLogin(QLatin1String(kAccountInUseKey));
    return;
  }
  session_ = Session::fromLoginInfo(info);
  if (!saveSession(store_, *session_)) {
    qWarning("the sign-in could not be stored in the credential store; the next start asks to log in again");
    pendingSaveFailure_ = true;
  }
  signedInNow_ = true;
  enterMain();
}

void AppController::abandonPendingLogin() {
  api_->request("POST", QStringLiteral("/v1/auth/logout"), QByteArrayLiteral("{}"), [](const ApiResult&) {});
  enterLogin(QString());
}

void AppController::onLoginLanguageChosen(const QString& lang) {
  if (!loginWindow_) return;
  {
    QSettings settings;
    saveLoginDraft(settings, loginWindow_->draft(), nowMs());
  }
  saveUiLanguage(lang);
  restartRequested_ = true;
  QCoreApplication::quit();
}

// ---- ways out of the account ----

bool AppController::closeModalsThen(std::function<void()> action) {
  return modals_.closeThen(mainWindow(), std::move(action));
}

void AppController::sendLogoutRequest() {
  // Best effort, so that the server drops this device's session; the answer changes nothing here.
  api_->requestWithOptions("POST", QStringLiteral("/v1/auth/logout"), QByteArrayLiteral("{}"),
                           RequestOptions{.headers = {}, .timeoutMs = 0, .noAuthRetry = true, .onLateReply = {}},
                           [](const ApiResult&) {});
}

void AppController::logout(const QString& reasonKey) {
  if (closeModalsThen([this, reasonKey] { logout(reasonKey); })) return;
  // While the session still lets the hang-up through.
  if (hangUpFirst_->deferUntilHungUp([this, reasonKey] { logout(reasonKey); })) return;
  // Logging out turns the account's app lock off and removes its passcode.
  if (locks_) locks_->forgetPasscode();
  if (session_) {
    sendLogoutRequest();
    forgetAccount(store_, session_->user_id);
    EngineHost* host = engineHostOf(account_);
    if (!keepHistoryEnabled(session_->user_id) && host && host->engine()) {
      if (!host->engine()->wipeLocalHistory()) qWarning("the local chat history could not be wiped");
    }
  }
  clearSession(store_);
  exitMain();
  dropSession();
  enterLogin(reasonKey);
}

void AppController::switchAccount(const QString& userId) {
  if (closeModalsThen([this, userId] { switchAccount(userId); })) return;
  if (userId.isEmpty() || (session_ && session_->user_id == userId)) return;
  const QList<SavedAccount> saved = loadSavedAccounts(store_);
  if (std::none_of(saved.begin(), saved.end(), [&](const SavedAccount& a) { return a.user_id == userId; })) return;
  // Taken before this account's goes, so that no other copy comes in between.
  std::unique_ptr<AccountFolderLock> next = folders_.take(userId);
  if (!next) {
    tellAccountInUse();
    return;
  }
  if (!switchToSavedSession(store_, userId)) return;
  exitMain();
  dropSession();
  folders_.hold(std::move(next));
  start();
}

void AppController::addAccount() {
  if (closeModalsThen([this] { addAccount(); })) return;
  exitMain();
  dropSession();
  clearSession(store_);
  enterLogin(QString());
}

void AppController::onKickedOut(int reason) {
  if (closeModalsThen([this, reason] { onKickedOut(reason); })) return;
  clearSession(store_);
  exitMain();
  dropSession();
  enterLogin(kickReasonKey(reason));
}

void AppController::onSessionExpired(const QString& reasonKey) {
  if (closeModalsThen([this, reasonKey] { onSessionExpired(reasonKey); })) return;
  if (!session_) return;
  forgetAccount(store_, session_->user_id);
  clearSession(store_);
  exitMain();
  dropSession();
  enterLogin(reasonKey);
}

// ---- the account folder, one copy of the program at a time ----

void AppController::dropSession() {
  session_.reset();
  folders_.release();
}

void AppController::tellAccountInUse() {
  auto* box = new QMessageBox(QMessageBox::Information, i18n_.tr(QStringLiteral("app.name")),
                              i18n_.tr(QLatin1String(kAccountInUseKey)), QMessageBox::Ok, mainWindow());
  box->setObjectName(QStringLiteral("accountInUse"));
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// ---- entering and leaving the main window ----

void AppController::enterMain() {
  exitMain();
  if (!session_) return;

  if (qrLogin_) qrLogin_->cancel();
  if (passwordLogin_) passwordLogin_->reset();
  if (loginWindow_) loginWindow_->hide();

  api_->setBearerToken(session_->access_token);

  std::optional<bool> online;
  if (networkWatch_) online = networkWatch_->isOnline();
  account_ = std::make_unique<Account>(
      Account::Environment{options_, store_, i18n_, *api_, *session_, remoteConfig_, themeController_}, online);
  window_ = std::make_unique<WindowWiring>(*account_, *messageSearch_, windowNeighboursOf(*this));
  account_->createServices();
  chats_ = std::make_unique<ChatWiring>(*account_, *messageSearch_, chatNeighboursOf(*this));
  capture_ = std::make_unique<CaptureWiring>(*account_);
  files_ = std::make_unique<FilesWiring>(*account_, *messageSearch_, [this](const QString& convId, quint64 seq) {
    if (chats_) chats_->history()->showConversationAt(convId, seq);
  });
  coins_ = std::make_unique<CoinWiring>(*account_, *seams_, seams_->uploadNoteFile);
  tokens_ = std::make_unique<TokenWiring>(*account_, tokenNeighboursOf(*this));

  locks_ = std::make_unique<LockWiring>(*account_, *seams_, [this](const QString& reasonKey) { logout(reasonKey); });
  createMainWindow();
  favorites_ = std::make_unique<FavoritesWiring>(*account_, *seams_, favoritesNeighboursOf(*this));
  if (coins_) coins_->wireChats();
  backgrounds_ = std::make_unique<BackgroundWiring>(*account_, *seams_);
  window_->wireConnectionBar();
  notes_ = std::make_unique<NotesWiring>(*account_, *seams_, favorites_->calls(), notesNeighboursOf(*this));

  wirePushDispatcher();
  QPointer<EngineHost> host(account_->engineHost());
  connect(account_->engineHost(), &EngineHost::kickedOut, this, [this, host](int reason) {
    // Leaving the account deletes the engine host: act once its signal has returned.
    QMetaObject::invokeMethod(
        this, [this, host, reason] { if (host) onKickedOut(reason); }, Qt::QueuedConnection);
  });
  // Each of these notices shows once a run, whichever account meets it.
  const bool storageNotice = !account_->engineStarted() && !std::exchange(storageFailureShown_, true);
  const bool saveNotice = std::exchange(pendingSaveFailure_, false) && !std::exchange(sessionSaveFailureShown_, true);
  window_->wireAccount(storageNotice, saveNotice);

  if (options_.trayMode && !shell_->trayIcon()) shell_->createTrayIcon();
  MainWindow* window = account_->mainWindow();
  // Closing hides the window only while a tray icon can bring it back; otherwise it quits.
  if (options_.trayMode) window->setHideOnClose(isTrayIconVisible());
  account_->createListExtras();
  window->setFolders(account_->convFolders());
  account_->convFolders()->load();
  chats_->finish();
  favorites_->start();
  account_->conversationSync()->refresh();
  me_ = std::make_unique<MeWiring>(*account_, meNeighboursOf(*this));
  shell_->enterAccount();
  people_ = std::make_unique<PeopleWiring>(*account_, peopleNeighboursOf(*this));
  loadFriendRequests = [this] { people_->loadFriendRequests(); };
  calls_ = std::make_unique<CallWiring>(*account_, *seams_, people_.get());
  moments_ = std::make_unique<MomentsWiring>(*account_, chats_.get(), people_.get());
  avatars_ = std::make_unique<AvatarWiring>(*account_, *seams_, people_.get(), me_.get());
  avatarVideos_ = std::make_unique<AvatarVideoWiring>(*account_, *seams_, me_.get());
  files_->setupPage();
  favorites_->setupPage();
  if (!seams_->oauthClient) seams_->oauthClient = std::make_unique<OAuthClient>(*api_);
  oauth_ = std::make_unique<OAuthWiring>(*account_, *seams_, *seams_->oauthClient, *locks_, people_.get(), me_.get());
  // A handler installed before the first sign-in (tests do) stays.
  if (!oauthLinkHandler) oauthLinkHandler = [this](const QUrl& url) { return oauth_ && oauth_->takeLink(url); };

  setupRemoteConfig();
  locks_->startAppLock(!signedInNow_);
  if (!options_.loginStart) window->showAndRaise();
  signedInNow_ = false;

  if (pendingLink_.isValid() && (oauthLinkHandler || people_)) {
    const QUrl link = std::exchange(pendingLink_, QUrl());
    openLink(link);
  }
  emit enteredMain();
}

void AppController::exitMain() {
  if (locks_) locks_->stopAppLock();
  // A running call is hung up while the REST client still carries the session.
  calls_.reset();

  shell_->releaseHotkeysAndSound();
  if (account_) account_->detachPushes();
  shell_->releaseTray();

  tokens_.reset();
  api_->invalidateRequests();

  if (notes_) notes_->close();
  moments_.reset();
  oauth_.reset();
  loadFriendRequests = nullptr;
  people_.reset();
  me_.reset();
  if (account_) account_->closeWindow();
  locks_.reset();
  backgrounds_.reset();
  avatars_.reset();
  avatarVideos_.reset();
  files_.reset();
  capture_.reset();
  // The notes hold the favourites' calls by reference: they go before them.
  notes_.reset();
  favorites_.reset();
  chats_.reset();
  coins_.reset();
  window_.reset();
  account_.reset();
  api_->invalidateRequests();
}

void AppController::createMainWindow() {
  MainWindow* window = window_->createMainWindow();
  window->installEventFilter(this);
  // A chat read in its own window counts as shown while that window is the active one.
  currentConversationId = [this] {
    if (const auto* chat = qobject_cast<const ChatWindow*>(QApplication::activeWindow())) return chat->conversationId();
    MainWindow* main = mainWindow();
    return main ? main->currentConversationId() : QString();
  };
  connect(window, &MainWindow::logoutRequested, this, [this] { logout(QString()); }, Qt::QueuedConnection);
  connect(window, &MainWindow::relaunchRequested, this, [this] {
    restartRequested_ = true;
    if (MainWindow* main = mainWindow()) main->setHideOnClose(false);
    QCoreApplication::quit();
  }, Qt::QueuedConnection);
  connect(window, &MainWindow::switchAccountRequested, this, &AppController::showAccountSwitcher);
}

void AppController::setupRemoteConfig() {
  if (!remoteConfig_ || !session_) return;
  remoteConfig_->setAccount(session_->access_token, session_->user_id);
  remoteConfig_->fetch();
}

void AppController::wirePushDispatcher() {
  if (!account_) return;
  PushHooks& hooks = account_->pushHooks();
  hooks.loadFriendRequests = [this] {
    if (loadFriendRequests) loadFriendRequests();
  };
  shell_->addPushHooks(hooks);
  if (coins_) coins_->addPushHooks(hooks);
  // Friend requests, stickers, folders, conversations and the other services add their hooks here
  // as they arrive.
  account_->attachPushes();
}

void AppController::onNetworkAvailability(bool available) {
  if (EngineHost* host = engineHostOf(account_)) host->setNetworkAvailable(available);
}

// ---- windows, switcher, links ----

void AppController::showAccountSwitcher() {
  MainWindow* window = mainWindow();
  if (!window || !session_) return;
  auto* dialog = new AccountSwitcher(loadSavedAccounts(store_), session_->user_id, i18n_, window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &AccountSwitcher::switchRequested, this,
          [this](const QString& userId) { QTimer::singleShot(0, this, [this, userId] { switchAccount(userId); }); });
  connect(dialog, &AccountSwitcher::addRequested, this, [this] { QTimer::singleShot(0, this, [this] { addAccount(); }); });
  dialog->show();
}

void AppController::showWindow(const QString& convId) {
  const bool wasLoginStart = std::exchange(options_.loginStart, false);
  if (MainWindow* window = mainWindow()) {
    window->showAndRaise();
    if (convId.isEmpty()) return;
    if (ChatWindow* chat = window->findChatWindow(convId)) {
      pellumo::desktop::showAndRaise(chat);
      return;
    }
    window->showChatsTab();
    window->showConversation(convId);
    return;
  }
  if (!loginWindow_) return;
  if (wasLoginStart && qrLogin_ && !loginWindow_->isFormPage()) qrLogin_->start();
  loginWindow_->show();
  loginWindow_->raise();
  loginWindow_->activateWindow();
}

void AppController::openLink(const QUrl& url) {
  if (!mainWindow() || (!oauthLinkHandler && !people_)) {
    pendingLink_ = url;
    return;
  }
  // Authorisation links go to their handler; group and channel links open through discover.
  if (oauthLinkHandler && oauthLinkHandler(url)) return;
  if (!people_ || !people_->openLink(url)) qInfo("ignored a link that is neither an authorisation nor an invite link");
}

void AppController::onSingleInstanceMessage(const QString& message) {
  if (message == QLatin1String("--login-start")) return;
  showMainWindow();
  if (!message.isEmpty()) openLink(QUrl(message, QUrl::TolerantMode));
}

void AppController::whenCallsEnded(std::function<void()> action) {
  if (!hangUpFirst_->deferUntilHungUp(action)) action();
}

void AppController::quitSoon() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance()) {
    if (event->type() == QEvent::Quit) {
      // A call is ended first; the quit comes again once the server answered.
      if (hangUpFirst_->deferUntilHungUp([] { QCoreApplication::quit(); })) return true;
      // Windows close for good while the quit runs; a quit that a window refused ends the state.
      quitting_ = true;
      QTimer::singleShot(0, this, [this] { quitting_ = false; });
      if (MainWindow* window = mainWindow()) window->setHideOnClose(false);
    } else if (event->type() == QEvent::FileOpen) {
      const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
      if (url.scheme().compare(QLatin1String("pellumo"), Qt::CaseInsensitive) == 0) {
        openLink(url);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
  if (event->type() == QEvent::Close && !quitting_) {
    // No invisible process: without a tray icon to come back through, closing a window quits.
    const bool isLogin = watched == loginWindow_.data();
    MainWindow* window = mainWindow();
    const bool isMain = window && watched == window;
    // Decided now, before the window handles the close: a tray that went away since the sign-in
    // (its host ended) would have hidden the window with nothing left to bring it back.
    if (isMain && options_.trayMode) window->setHideOnClose(isTrayIconVisible());
    if ((isLogin && !isTrayIconVisible()) || (isMain && !window->hideOnClose())) quitSoon();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
