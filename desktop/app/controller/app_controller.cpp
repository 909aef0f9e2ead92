#include "desktop/app/controller/app_controller.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>
#include <QtDebug>

#include <utility>

#include "core/engine/chat_engine.h"
#include "core/engine/message_predicates.h"
#include "core/models/conv_ids.h"
#include "core/store/message_store.h"
#include "desktop/directory/reserved_ids.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/avatar_video_wiring.h"
#include "desktop/app/controller/avatar_wiring.h"
#include "desktop/app/controller/background_wiring.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/app/controller/capture_wiring.h"
#include "desktop/app/controller/chat_neighbours.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/coin_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/files_wiring.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/kick_reason.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/conversation_actions.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/app/controller/message_search_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/app/controller/oauth_wiring.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/ui/connection_notice_bar.h"
#include "desktop/app/shell/general_settings_apply.h"
#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/app/shell/hotkey_actions.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/remote/remote_banner_bar.h"
#include "desktop/app/shell/remote_banner_binding.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/app/shell/update_prompt.h"
#include "desktop/auth/login_draft.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/flows/password_login.h"
#include "desktop/auth/flows/qr_login.h"
#include "desktop/auth/flows/register_flow.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/directory/my_devices.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/host/credential_store.h"
#include "desktop/calls/call_controller.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_session.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/calls/group_calls.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/host/network_watch.h"
#include "desktop/host/owner_only_files.h"
#include "desktop/chat/notices/system_notice.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/chat/notices/local_tips.h"
#include "desktop/main/preview_map.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/app_updater.h"
#include "desktop/remote/build_identity.h"
#include "desktop/remote/remote_config.h"
#include "desktop/settings/ui_language.h"
#include "desktop/settings/storage_preferences.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/notify_preferences.h"
#include "desktop/ui/notify_sound.h"
#include "desktop/settings/oauth_client.h"
#include "desktop/viewers/viewer_start.h"

namespace pellumo::desktop {

namespace {

constexpr int kApiTimeoutMs = 15000;
constexpr int kRefreshDebounceMs = 300;
constexpr int kNestedLoopRetryMs = 50;
constexpr int kAuthExpiredState = 6;
constexpr int kUpdaterStartDelayMs = 5000;

// A text of the tables, or the built-in English one while the tables do not carry the key yet.
QString textOr(const I18n& i18n, const QString& key, const char* fallback) {
  const QString text = i18n.tr(key);
  return text.isEmpty() || text == key ? QString::fromUtf8(fallback) : text;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Said once in the window, however often the store runs into it again.
void addNoticeOnce(MainWindow* window, const QString& text) {
  if (!window->noticeText().split(QLatin1Char('\n')).contains(text)) window->addNotice(text);
}

// What the favourites page reaches of the Me pane, the notes and the files, through the controller
// that holds them.
FavoritesWiring::Neighbours favoritesNeighbours(AppController& app) {
  FavoritesWiring::Neighbours n;
  n.meDetail = [&app] { return app.me() ? app.me()->detail() : nullptr; };
  n.noteStore = [&app] { return app.notes() ? app.notes()->noteStore() : nullptr; };
  n.noteMediaPath = [&app](const QString& fileId) { return app.notes() ? app.notes()->noteMediaPath(fileId) : QString(); };
  n.openNoteEditor = [&app](qint64 localId) {
    if (app.notes()) app.notes()->openNoteEditor(localId);
  };
  n.syncNotes = [&app] {
    if (app.notes() && app.notes()->noteCloud()) app.notes()->noteCloud()->sync();
  };
  n.sendNote = [&app](qint64 localId, QWidget* requester, FavoritesWiring::Status status) {
    if (app.notes()) app.notes()->sendNoteToFriend(localId, requester, std::move(status), false);
  };
  n.favoriteToNote = [&app](const QString& favoriteId, FavoritesWiring::Status status) {
    if (app.notes()) app.notes()->favoriteToNote(favoriteId, std::move(status));
  };
  n.offerNotesSide = [&app](FavoritesWiring::NotesSide side) {
    if (!app.notes()) return;
    app.notes()->notesPage.rebuild = std::move(side.rebuild);
    app.notes()->notesPage.setStatusText = std::move(side.setStatusText);
    app.notes()->notesPage.isVisible = std::move(side.isVisible);
  };
  n.offerNoteShareDialog = [&app](FavoritesWiring::NoteShareFactory factory) {
    if (app.notes() && !app.notes()->noteShareDialogFactory) app.notes()->noteShareDialogFactory = std::move(factory);
  };
  n.openFile = [&app](const ChatFileEntry& file) {
    if (app.files()) app.files()->openFile(file);
  };
  n.waitsToOpen = [&app](const QString& fileId) { return app.files() && app.files()->filesToOpen().contains(fileId); };
  return n;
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

  refreshTimer_.setSingleShot(true);
  refreshTimer_.setInterval(kRefreshDebounceMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &AppController::onRefreshTimer);

  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  // Closing windows quits unless a tray icon can bring them back.
  trayIconVisible = [this] { return tray_ && tray_->systemTrayIcon()->isVisible(); };
  messageSearch_ = std::make_unique<MessageSearchWiring>([this] { return account_.get(); });
  seams_->uploadNoteFile = [this](const QString& path, const QString& scope,
                                  std::function<void(int code, const QString& fileId)> done) {
    if (notes_) notes_->uploadFile(path, scope, std::move(done));
    else if (done) done(-1, QString());
  };

  if (options_.watchNetwork) {
    networkWatch_ = new NetworkWatch(this);
    connect(networkWatch_, &NetworkWatch::availabilityChanged, this, &AppController::onNetworkAvailability);
  }
  if (options_.enableUpdater) setupUpdater();
  if (options_.trayMode) {
    // Windows decide themselves whether closing them quits (see eventFilter).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AppController::onAppStateChanged);
  }
}

AppController::~AppController() {
  exitMain();
  delete std::exchange(loginWindow_, nullptr).data();
}

ConnectionNoticeBar* AppController::connectionNoticeBar() const { return connectionBar_.data(); }

RemoteBannerBar* AppController::remoteBannerBar() const { return bannerBar_.data(); }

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
    session_.reset();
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

  loginWindow_->setNotice(noticeText(reasonKey));
  loginWindow_->showFormPage(false);
  passwordLogin_->reset();
  if (draft) loginWindow_->applyDraft(*draft);

  if (!options_.loginStart) {
    loginWindow_->show();
  } else if (options_.trayMode && !tray_) {
    createTrayIcon();
  }
  api_->setBearerToken(QString());
  // Turning the window back to its QR page already asked for a code: one request is enough.
  if (!options_.loginStart && !loginWindow_->isFormPage() && !qrLogin_->isRunning()) qrLogin_->start();
  emit enteredLogin(reasonKey);
}

QString AppController::noticeText(const QString& reasonKey) const {
  if (reasonKey.isEmpty()) return {};
  const QString device = options_.device.platform == 4 ? QStringLiteral("Windows") : QStringLiteral("Mac");
  return i18n_.tr(reasonKey, {{QStringLiteral("device"), device}});
}

void AppController::onLoggedIn(const LoginInfo& info, const QString& currentPassword) {
  if (info.need_set_password) {
    session_.reset();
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

bool AppController::closeModalsThen(QObject* context, std::function<void()> action) {
  if (!context) {
    closeModalsTries_ = 0;
    return false;
  }
  QWidget* popup = QApplication::activePopupWidget();
  QWidget* modal = QApplication::activeModalWidget();
  const bool nestedLoop = QThread::currentThread()->loopLevel() > 1;
  if (!popup && !modal && !nestedLoop) {
    closeModalsTries_ = 0;
    return false;
  }
  if (++closeModalsTries_ > kCloseModalsMaxTries) {
    // Something refuses to close or a nested loop does not end: stop waiting for it.
    qWarning("gave up waiting for open dialogs before leaving the account");
    if (popup) popup->hide();
    if (modal) modal->hide();
    closeModalsTries_ = 0;
    return false;
  }
  if (!popup && !modal) {
    QTimer::singleShot(kNestedLoopRetryMs, context, std::move(action));
    return true;
  }
  QPointer<QObject> guard(context);
  if (popup) {
    popup->close();
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
  if (guard) QTimer::singleShot(0, guard.data(), std::move(action));
  return true;
}

void AppController::sendLogoutRequest() {
  // Best effort, so that the server drops this device's session; the answer changes nothing here.
  api_->requestWithOptions("POST", QStringLiteral("/v1/auth/logout"), QByteArrayLiteral("{}"),
                           RequestOptions{.headers = {}, .timeoutMs = 0, .noAuthRetry = true, .onLateReply = {}},
                           [](const ApiResult&) {});
}

void AppController::logout(const QString& reasonKey) {
  if (closeModalsThen(mainWindow(), [this, reasonKey] { logout(reasonKey); })) return;
  // Logging out turns the account's app lock off and removes its passcode.
  if (locks_) locks_->forgetPasscode();
  if (session_) {
    sendLogoutRequest();
    forgetAccount(store_, session_->user_id);
    if (!keepHistoryEnabled(session_->user_id) && engineHost() && engineHost()->engine()) {
      if (!engineHost()->engine()->wipeLocalHistory()) qWarning("the local chat history could not be wiped");
    }
  }
  clearSession(store_);
  exitMain();
  session_.reset();
  enterLogin(reasonKey);
}

void AppController::switchAccount(const QString& userId) {
  if (closeModalsThen(mainWindow(), [this, userId] { switchAccount(userId); })) return;
  if (userId.isEmpty() || (session_ && session_->user_id == userId)) return;
  if (!switchToSavedSession(store_, userId)) return;
  exitMain();
  session_.reset();
  start();
}

void AppController::addAccount() {
  if (closeModalsThen(mainWindow(), [this] { addAccount(); })) return;
  exitMain();
  session_.reset();
  clearSession(store_);
  enterLogin(QString());
}

void AppController::onKickedOut(int reason) {
  if (closeModalsThen(mainWindow(), [this, reason] { onKickedOut(reason); })) return;
  clearSession(store_);
  exitMain();
  session_.reset();
  enterLogin(kickReasonKey(reason));
}

void AppController::onSessionExpired(const QString& reasonKey) {
  if (closeModalsThen(mainWindow(), [this, reasonKey] { onSessionExpired(reasonKey); })) return;
  if (!session_) return;
  forgetAccount(store_, session_->user_id);
  clearSession(store_);
  exitMain();
  session_.reset();
  enterLogin(reasonKey);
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
  connect(account_->conversationSync(), &ConversationSync::updated, this, &AppController::onSyncUpdated);
  account_->createServices();
  const bool engineStarted = account_->engineStarted();
  chats_ = std::make_unique<ChatWiring>(*account_, *messageSearch_, chatNeighboursOf(*this));
  capture_ = std::make_unique<CaptureWiring>(*account_);
  files_ = std::make_unique<FilesWiring>(*account_, *messageSearch_, [this](const QString& convId, quint64 seq) {
    if (chats_) chats_->history()->showConversationAt(convId, seq);
  });
  coins_ = std::make_unique<CoinWiring>(*account_, *seams_, seams_->uploadNoteFile);

  wireTokenKeeper();

  locks_ = std::make_unique<LockWiring>(*account_, *seams_, [this](const QString& reasonKey) { logout(reasonKey); });
  createMainWindow();
  favorites_ = std::make_unique<FavoritesWiring>(*account_, *seams_, favoritesNeighbours(*this));
  if (coins_) coins_->wireChats();
  backgrounds_ = std::make_unique<BackgroundWiring>(*account_, *seams_);
  MainWindow* window = mainWindow();
  connect(engineHost(), &EngineHost::connectionStateChanged, window->connectionBar(), &ConnectionNoticeBar::setState);
  // The engine reported its first state before the bar existed (offline at start, for one).
  if (ChatEngine* engine = engineHost()->engine())
    window->connectionBar()->setState(static_cast<int>(engine->connectionState()));
  notes_ = std::make_unique<NotesWiring>(
      *account_, *seams_, favorites_->calls(),
      NotesWiring::Neighbours{[this] { return chats_ ? chats_->history()->forwardTargets() : QList<ForwardTarget>(); },
                              [this](const ChatFileEntry& file) { if (files_) files_->openFile(file); },
                              [this](const QString& fileId) { return files_ && files_->filesToOpen().contains(fileId); },
                              [this](const QString& path) { if (files_) files_->openDownloadedFile(path); }});

  wirePushDispatcher();
  connect(account_->generalSettings(), &GeneralSettings::changed, this, [this] {
    if (!account_ || !account_->generalSettings()) return;
    GeneralSettingsTargets targets;
    targets.theme = themeController_;
    targets.setChatFontSize = [](const QString& size) {
      MessageListView::setChatFontSize(size);
      ChatInput::setChatFontSize(size);
    };
    targets.setEmojiAutoplay = [](bool on) { MessageListView::setEmojiAutoplay(on); };
    applyGeneralSettings(*account_->generalSettings(), targets);
    if (mainWindow())
      mainWindow()->setCompactList(account_->generalSettings()->convListMode() == QLatin1String("compact"));
  });

  account_->generalSettings()->load();

  connect(titleCache(), &TitleCache::changed, this, [this] {
    account_->scheduleTitleSnapshot();
    // The list keeps rows of unchanged conversations; names come from the cache.
    if (account_ && account_->conversationSync()) account_->conversationSync()->invalidateRows();
    pushDirectoryToWindow();
  });
  connect(myProfile(), &MyProfile::changed, this, [this] {
    if (myProfile()->profile().id.isEmpty()) return;
    // The own picture reaches the cache and, through its snapshot, the next offline start.
    if (titleCache()) titleCache()->setMySummary(myProfile()->profile().avatarFileId);
    account_->scheduleTitleSnapshot();
    const QString nickname = myProfile()->profile().nickname;
    if (nickname.isEmpty()) return;
    if (chatBinder()) chatBinder()->setSelfName(nickname);
    if (mainWindow()) mainWindow()->setSelfName(nickname);
  });
  connect(engineHost(), &EngineHost::conversationChanged, this, [this] {
    if (account_ && account_->conversationSync()) account_->conversationSync()->refreshPreviews();
    refreshTimer_.start();
  });
  connect(engineHost(), &EngineHost::readUpdated, this,
          [this](const QString& convId, const QString& userId, qulonglong readSeq) {
            if (account_ && account_->conversationSync() && session_ && userId == session_->user_id)
              account_->conversationSync()->markReadLocally(convId, readSeq);
          });
  QPointer<EngineHost> host(engineHost());
  connect(engineHost(), &EngineHost::kickedOut, this, [this, host](int reason) {
    // Leaving the account deletes the engine host: act once its signal has returned.
    QMetaObject::invokeMethod(
        this, [this, host, reason] { if (host) onKickedOut(reason); }, Qt::QueuedConnection);
  });

  window->setSelfName(session_->nickname.isEmpty() ? session_->user_id : session_->nickname);
  if (!engineStarted && !storageFailureShown_) {
    storageFailureShown_ = true;
    window->addNotice(textOr(i18n_, QStringLiteral("app.storage_failed"),
                             "Chat history on this computer could not be opened. Chats are unavailable until the next start."));
  }
  connect(engineHost(), &EngineHost::storageFailed, window, [this, window](int fault) {
    addNoticeOnce(window, fault == kStoreFaultFull
                              ? textOr(i18n_, QStringLiteral("app.storage_full"),
                                       "The disk is full, so new messages could not be saved on this computer. "
                                       "Once there is space again they are fetched again from the server.")
                              : textOr(i18n_, QStringLiteral("app.storage_write_failed"),
                                       "New messages could not be saved on this computer. "
                                       "They are fetched again from the server once saving works."));
  });
  connect(engineHost(), &EngineHost::storeRebuilt, window, [this, window] {
    addNoticeOnce(window, textOr(i18n_, QStringLiteral("app.storage_rebuilt"),
                                 "Chat history on this computer was damaged. It was set aside and is being "
                                 "downloaded again from the server."));
  });
  if (pendingSaveFailure_) {
    pendingSaveFailure_ = false;
    if (!sessionSaveFailureShown_) {
      sessionSaveFailureShown_ = true;
      window->addNotice(textOr(i18n_, QStringLiteral("app.session_not_saved"),
                               "This sign-in could not be remembered. You will be asked to log in at the next start."));
    }
  }

  titleCache()->refresh();
  myProfile()->load();

  if (options_.trayMode && !tray_) createTrayIcon();
  // Closing hides the window only while a tray icon can bring it back; otherwise it quits.
  if (options_.trayMode) window->setHideOnClose(isTrayIconVisible());
  account_->createListExtras();
  window->setFolders(account_->convFolders());
  account_->convFolders()->load();
  chats_->finish();
  favorites_->start();
  account_->conversationSync()->refresh();
  me_ = std::make_unique<MeWiring>(
      *account_, MeWiring::Neighbours{chats_.get(), locks_.get(), notes_.get(), coins_.get(),
                                      [this] { return moments_.get(); }, updatePrompt_.get(),
                                      [this](bool enabled) { applyHotkeys(enabled); }});

  notifySound_ = std::make_unique<NotifySound>();
  hotkeys_ = std::make_unique<GlobalHotkeys>();
  connect(hotkeys_.get(), &GlobalHotkeys::activated, this, &AppController::onHotkey);
  applyHotkeys(hotkeysEnabled());

  people_ = std::make_unique<PeopleWiring>(
      *account_,
      PeopleWiring::Neighbours{chats_.get(), [this] { return moments_.get(); }, [this] { return avatarVideos_.get(); },
                               [this](const QUrl& url) { return oauthLinkHandler && oauthLinkHandler(url); },
                               [this](const QList<FriendRequestEntry>& requests, qint64 seenMs) {
                                 onFriendRequestsLoaded(requests, seenMs);
                               }});
  loadFriendRequests = [this] { people_->loadFriendRequests(); };
  calls_ = std::make_unique<CallWiring>(*account_, *seams_, people_.get());
  moments_ = std::make_unique<MomentsWiring>(*account_, chats_.get(), people_.get());
  avatars_ = std::make_unique<AvatarWiring>(*account_, *seams_, people_.get(), me_.get());
  avatarVideos_ = std::make_unique<AvatarVideoWiring>(*account_, *seams_, me_.get());
  files_->setupPage();
  favorites_->setupPage();
  if (!oauthClient_) oauthClient_ = std::make_unique<OAuthClient>(*api_);
  oauth_ = std::make_unique<OAuthWiring>(*account_, *seams_, *oauthClient_, *locks_, people_.get(), me_.get());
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
  refreshTimer_.stop();
  if (locks_) locks_->stopAppLock();
  // A running call is hung up while the REST client still carries the session.
  calls_.reset();

  hotkeys_.reset();
  notifySound_.reset();
  if (account_) account_->detachPushes();
  tray_.reset();
  messageNotify_ = MessageNotifyState();
  friendRequestNotify_ = FriendRequestNotifyState();

  api_->setTokenRefresher({});
  api_->invalidateRequests();
  if (account_) account_->dropTokenKeeper();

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
  account_.reset();
  api_->invalidateRequests();
}

void AppController::wireTokenKeeper() {
  if (!session_) return;
  Session& session = *session_;
  account_->setTokenKeeper(std::make_unique<TokenKeeper>(*api_, store_, session, options_.device.device_id));
  TokenKeeper* keeper = account_->tokenKeeper();
  api_->setTokenRefresher([this] {
    if (account_ && account_->tokenKeeper()) account_->tokenKeeper()->requestRefresh();
  });
  if (engineHost()) {
    connect(engineHost(), &EngineHost::connectionStateChanged, keeper, [keeper](int state) {
      if (state == kAuthExpiredState) keeper->requestRefresh();
    });
  }
  connect(keeper, &TokenKeeper::refreshed, this, &AppController::onTokenRefreshed);
  connect(keeper, &TokenKeeper::refreshFailed, this, [this](bool networkError) {
    if (chatBinder()) chatBinder()->failHeldUploads(networkError);
  });
  QPointer<TokenKeeper> weakKeeper(keeper);
  connect(keeper, &TokenKeeper::expired, this, [this, weakKeeper](const QString& reasonKey) {
    // Leaving the account deletes the keeper: act once its signal has returned.
    QMetaObject::invokeMethod(
        this, [this, weakKeeper, reasonKey] { if (weakKeeper) onSessionExpired(reasonKey); }, Qt::QueuedConnection);
  });
}

void AppController::onTokenRefreshed(const QString& accessToken) {
  const std::string token = accessToken.toStdString();
  if (engineHost() && engineHost()->engine()) engineHost()->engine()->setToken(token);
  if (remoteConfig_ && session_) remoteConfig_->setAccount(accessToken, session_->user_id);
  if (account_ && account_->uploader()) account_->uploader()->setAccessToken(token);
  if (downloader()) downloader()->setAccessToken(token);
  if (notes_) notes_->setAccessToken(token);
  if (moments_) moments_->setAccessToken(token);
  if (chatBinder()) chatBinder()->flushQueuedUploads();
}

void AppController::onRefreshTimer() {
  if (account_ && account_->conversationSync()) account_->conversationSync()->refresh();
}

void AppController::setupRemoteConfig() {
  if (!remoteConfig_ || !session_) return;
  remoteConfig_->setAccount(session_->access_token, session_->user_id);
  remoteConfig_->fetch();
}

void AppController::setupUpdater() {
  updaterApi_ = std::make_unique<ApiClient>(options_.apiUrl, kApiTimeoutMs);
  updaterApi_->setAcceptLanguage(i18n_.language.toUtf8());
  updater_ = std::make_unique<AppUpdater>(*updaterApi_, options_.dataDir + QStringLiteral("/updates"), appBuildNumber());
  updatePrompt_ = std::make_unique<UpdatePrompt>(*updater_, i18n_);
  updatePrompt_->beforeQuit = [this] {
    if (mainWindow()) mainWindow()->setHideOnClose(false);
  };
  AppUpdater* updater = updater_.get();
  QTimer::singleShot(kUpdaterStartDelayMs, updater, [updater] { updater->start(); });
}

void AppController::checkForUpdates() {
  if (updatePrompt_) updatePrompt_->checkForUpdates();
}

void AppController::wirePushDispatcher() {
  if (!account_) return;
  PushHooks& hooks = account_->pushHooks();
  hooks.loadFriendRequests = [this] {
    if (loadFriendRequests) loadFriendRequests();
  };
  hooks.updater = [this](const QString& type, const QByteArray& payload) {
    if (updater_) updater_->onPush(type, payload);
  };
  if (coins_) coins_->addPushHooks(hooks);
  // Friend requests, stickers, folders, conversations and the other services add their hooks here
  // as they arrive.
  account_->attachPushes();
}

void AppController::createTrayIcon() {
  tray_ = std::make_unique<TrayIcon>(i18n_);
  connect(tray_.get(), &TrayIcon::showRequested, this, [this] { showMainWindow(); });
  connect(tray_.get(), &TrayIcon::conversationRequested, this, [this](const QString& convId) {
    // The balloon of a due reminder opens its conversation at the reminded message.
    if (chats_ && tray_ && tray_->lastConvId() == convId && chats_->openRemindedConversation(convId)) return;
    showWindow(convId);
  });
  connect(tray_.get(), &TrayIcon::quitRequested, this, &AppController::quitFromTray);
  tray_->appLocked = [this] { return locks_ && locks_->isAppLocked(); };
}

void AppController::quitFromTray() {
  if (mainWindow()) mainWindow()->setHideOnClose(false);
  QCoreApplication::quit();
}

void AppController::onConversationsUpdated(const QList<ConversationItem>& rows) {
  if (!session_) return;
  QList<ConversationItem> shown;
  shown.reserve(rows.size());
  for (const ConversationItem& row : rows) {
    if (!row.archived) shown.append(row);
  }
  MessageNotifyContext ctx;
  ctx.appActive = QApplication::activeWindow() != nullptr;
  if (ctx.appActive && currentConversationId) ctx.currentConvId = currentConversationId();
  ctx.enabled = !notificationsEnabled || notificationsEnabled();
  const QList<MessageNotification> items = collectMessageNotifications(messageNotify_, shown, ctx);
  if (!tray_) return;
  tray_->setUnreadCount(messageNotify_.totalUnread);
  if (items.isEmpty()) return;
  tray_->notifyMessages(items, notificationDetailMode ? notificationDetailMode() : 0);
  if (notifySound_) notifySound_->play();
  if (!ctx.appActive && mainWindow()) QApplication::alert(mainWindow(), 0);
}

void AppController::onFriendRequestsLoaded(const QList<FriendRequestEntry>& requests, qint64 seenMs) {
  if (!session_) return;
  const bool enabled = !notificationsEnabled || notificationsEnabled();
  const QList<FriendRequestEntry> fresh = collectFriendRequestNotices(friendRequestNotify_, requests, seenMs, enabled);
  if (!tray_) return;
  for (const FriendRequestEntry& request : fresh)
    tray_->notifyFriendRequest(request.fromNickname, notificationDetailMode ? notificationDetailMode() : 0);
}

void AppController::onHotkey(HotkeyAction action) {
  if (action == HotkeyAction::Capture) {
    // Nothing of the screen is captured from behind the lock screen.
    if (locks_ && locks_->isAppLocked()) return;
    if (capture_ && capture_->hotkeyAction) capture_->hotkeyAction();
    return;
  }
  if (action != HotkeyAction::ToggleWindow || !mainWindow()) return;
  if (toggleHidesWindow(*mainWindow())) {
    mainWindow()->hide();
    return;
  }
  mainWindow()->showAndRaise();
}

void AppController::applyHotkeys(bool enabled) {
  if (!hotkeys_) return;
  const bool canCapture = capture_ && capture_->hotkeyAction;
  const AppliedHotkeys applied = applyGlobalHotkeys(*hotkeys_, enabled, canCapture);
  // Capture is left unregistered on purpose while nothing can capture: no "in use" for it then.
  if (me_) me_->setHotkeysRegistered(applied.captureRegistered || !canCapture, applied.toggleRegistered);
  if (mainWindow()) mainWindow()->setCaptureShortcut(applied.captureShortcut);
}

void AppController::onNetworkAvailability(bool available) {
  if (engineHost()) engineHost()->setNetworkAvailable(available);
}

void AppController::onAppStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) return;
  if (tray_) tray_->stopFlashing();
  if (options_.loginStart) return;
  if (mainWindow() && !mainWindow()->isVisible() && !QApplication::activeWindow()) mainWindow()->showAndRaise();
}

// ---- windows, switcher, links ----

void AppController::showAccountSwitcher() {
  if (!mainWindow() || !session_) return;
  auto* dialog = new QDialog(mainWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("accountSwitcher"));
  dialog->setWindowTitle(i18n_.tr(QStringLiteral("me.switch_account")));
  dialog->resize(320, 360);

  auto* list = new QListWidget(dialog);
  list->setObjectName(QStringLiteral("conversationList"));
  for (const SavedAccount& account : loadSavedAccounts(store_)) {
    QString label = account.nickname.isEmpty() ? i18n_.tr(QStringLiteral("conv.title.user")) : account.nickname;
    if (account.user_id == session_->user_id) label += QStringLiteral("  \u2713");
    auto* item = new QListWidgetItem(label, list);
    item->setData(Qt::UserRole, account.user_id);
  }
  auto* add = new QPushButton(i18n_.tr(QStringLiteral("me.add_account")), dialog);
  add->setObjectName(QStringLiteral("primaryButton"));
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(list, 1);
  layout->addWidget(add);

  connect(list, &QListWidget::itemClicked, dialog, [this, dialog](QListWidgetItem* item) {
    const QString userId = item->data(Qt::UserRole).toString();
    dialog->close();
    QTimer::singleShot(0, this, [this, userId] { switchAccount(userId); });
  });
  connect(add, &QPushButton::clicked, dialog, [this, dialog] {
    dialog->close();
    QTimer::singleShot(0, this, [this] { addAccount(); });
  });
  dialog->show();
}

void AppController::showWindow(const QString& convId) {
  const bool wasLoginStart = std::exchange(options_.loginStart, false);
  if (mainWindow()) {
    mainWindow()->showAndRaise();
    if (convId.isEmpty()) return;
    if (ChatWindow* window = mainWindow()->findChatWindow(convId)) {
      pellumo::desktop::showAndRaise(window);
      return;
    }
    mainWindow()->showChatsTab();
    mainWindow()->showConversation(convId);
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

void AppController::quitSoon() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance()) {
    if (event->type() == QEvent::Quit) {
      // Windows close for good while the quit runs; a quit that a window refused ends the state.
      quitting_ = true;
      QTimer::singleShot(0, this, [this] { quitting_ = false; });
      if (mainWindow()) mainWindow()->setHideOnClose(false);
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
    const bool isMain = watched == mainWindow();
    if ((isLogin && !isTrayIconVisible()) || (isMain && !mainWindow()->hideOnClose())) quitSoon();
  }
  return QObject::eventFilter(watched, event);
}

// ---- the conversation list and the main window ----

void AppController::createMainWindow() {
  auto* window = new MainWindow(&i18n_);
  account_->setMainWindow(window);
  window->installEventFilter(this);
  window->setSelfId(session_->user_id);
  window->titleProvider = [this](const QString& convId) {
    return account_ && account_->conversationSync() ? account_->conversationSync()->titleFor(convId) : QString();
  };
  window->memberCountProvider = [this](const QString& convId) {
    return titleCache() ? titleCache()->groupMemberCount(convId) : 0;
  };
  const QString userId = session_->user_id;
  window->keepHistoryEnabled = [userId] { return keepHistoryEnabled(userId); };
  window->setApiClient(api_.get());
  messageSearch_->wireMainWindow(window);
  // A chat read in its own window counts as shown while that window is the active one.
  currentConversationId = [this] {
    if (const auto* chat = qobject_cast<const ChatWindow*>(QApplication::activeWindow())) return chat->conversationId();
    return mainWindow() ? mainWindow()->currentConversationId() : QString();
  };

  connect(window, &MainWindow::logoutRequested, this, [this] { logout(QString()); }, Qt::QueuedConnection);
  connect(window, &MainWindow::relaunchRequested, this, [this] {
    restartRequested_ = true;
    if (mainWindow()) mainWindow()->setHideOnClose(false);
    QCoreApplication::quit();
  }, Qt::QueuedConnection);
  connect(window, &MainWindow::switchAccountRequested, this, &AppController::showAccountSwitcher);
  connect(window, &MainWindow::conversationShown, this, [this](const QString& convId, ChatPanel* panel) {
    if (chats_ && chats_->chatBinderShow) chats_->chatBinderShow(convId, panel);
    if (locks_) locks_->onConversationShown(convId, panel);
    if (chats_) chats_->actions()->clearMarkedUnread(convId);
    if (!account_ || !account_->conversationSync() || !mainWindow()) return;
    // The list leaves out the shown conversation's draft: which one that is just changed.
    account_->conversationSync()->invalidateDrafts();
    mainWindow()->setConversations(account_->conversationSync()->items());
  });
  connect(window, &MainWindow::conversationPatchRequested, chats_->actions(), &ConversationActions::patchConversation);

  bannerBar_ = window->bannerBar();
  connectionBar_ = window->connectionBar();
  if (remoteConfig_) bindRemoteBanners(*remoteConfig_, *window->bannerBar());
  window->setSelfAvatar(session_->user_id);
  pushDirectoryToWindow();
}

void AppController::pushDirectoryToWindow() {
  if (!mainWindow()) return;
  if (account_ && account_->conversationSync()) mainWindow()->setConversations(account_->conversationSync()->items());
  if (!titleCache()) return;
  mainWindow()->setContactIndex(titleCache()->contactBook());
  auto rows = [](const std::vector<std::pair<std::string, std::string>>& entries) {
    QList<MainWindow::ConversationRow> out;
    out.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& [id, title] : entries) out.append({QString::fromStdString(id), QString::fromStdString(title)});
    return out;
  };
  mainWindow()->setGroupsAndChannels(rows(titleCache()->titleBook().groupsByName()), rows(titleCache()->channelEntries()));
}

void AppController::onSyncUpdated() {
  if (!account_ || !account_->conversationSync()) return;
  const QList<ConversationItem> rows = account_->conversationSync()->items();
  if (mainWindow()) mainWindow()->setConversations(rows);
  if (locks_) locks_->relockChatPanels();
  onConversationsUpdated(rows);
  const QStringList ids = account_->conversationSync()->conversationIds();
  if (titleCache()) {
    titleCache()->fetchUnnamedPeers(ids);
    titleCache()->ensurePeerNames(ids);
    titleCache()->fetchUnnamedMembers(account_->conversationSync()->namesToResolve());
  }
  if (engineHost() && engineHost()->engine()) {
    std::vector<std::string> convIds;
    convIds.reserve(static_cast<size_t>(ids.size()));
    for (const QString& id : ids) convIds.push_back(id.toStdString());
    engineHost()->engine()->addSyncConversations(convIds);
  }
}

}  // namespace pellumo::desktop
