/*
 * Builds, connects and tears down the objects that serve one signed-in account. The constructor
 * starts the engine and makes the conversation list; createServices then adds the rest, and
 * window, pushes and list extras follow through their own calls. The list's callbacks and the push
 * hooks look up the store, title cache and window when they run, so they cope with objects that do
 * not exist yet or are already gone. Name changes pass through a debounce timer into a title
 * snapshot. The destructor spells out its order because later objects use earlier ones, with the
 * engine host and its store going last.
 */
#include "desktop/app/controller/account.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>

#include <memory>
#include <utility>

#include "core/engine/chat_engine.h"
#include "core/engine/message_predicates.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/session.h"
#include "desktop/calls/group_calls.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/notices/local_tips.h"
#include "desktop/chat/notices/system_notice.h"
#include "desktop/directory/my_devices.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/reserved_ids.h"
#include "desktop/directory/title_cache.h"
#include "desktop/directory/title_snapshot_store.h"
#include "desktop/host/api_client.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/doc_preview.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/sent_previews.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kSnapshotDebounceMs = 2000;
// About as long as the snapshot's own write waits for the file (TitleSnapshotStore::kBusyWaitMs).
constexpr int kSnapshotBusyTries = 5000;
const char kOwnProfileKey[] = "own_profile";

// The pushes the account's own services answer.
void addServiceHooks(Account& account, PushHooks& hooks) {
  // Each hook asks the account for its service when the push arrives instead of capturing a
  // pointer. The folders, for example, are made later by createListExtras; until then their push
  // is dropped. The hooks hold the account by reference, so the dispatcher must not outlive it.
  hooks.refreshTitles = [&account] {
    if (account.titleCache()) account.titleCache()->refresh();
  };
  hooks.refreshChannelProfile = [&account](const QString& convId) {
    if (account.titleCache()) account.titleCache()->refreshChannelProfile(convId);
  };
  hooks.loadProfile = [&account] {
    if (account.myProfile()) account.myProfile()->load();
  };
  hooks.mainWindowExists = [&account] { return account.mainWindow() != nullptr; };
  hooks.refreshConversations = [&account] {
    if (account.conversationSync()) account.conversationSync()->refresh();
  };
  hooks.loadFolders = [&account] {
    if (account.convFolders()) account.convFolders()->load();
  };
  hooks.closeConversation = [&account](const QString& convId, const QString& text) {
    if (account.mainWindow()) account.mainWindow()->closeConversation(convId, text);
  };
  hooks.groupCalls = [&account](const QString& type, const QByteArray& payload) {
    if (account.groupCalls()) account.groupCalls()->handlePush(type, payload);
  };
}

}  // namespace

// The copied Environment still consists of references and raw pointers, so what the controller
// lends must outlive this account.
Account::Account(Environment env, std::optional<bool> networkAvailable) : env_(env) {
  snapshotTimer_.setSingleShot(true);
  snapshotTimer_.setInterval(kSnapshotDebounceMs);
  connect(&snapshotTimer_, &QTimer::timeout, this, &Account::storeTitleSnapshot);

  const AppControllerOptions& options = env_.options;
  const Session& session = env_.session;
  EngineHostOptions hostOptions;
  hostOptions.webSocketUrl = options.wsUrl;
  hostOptions.dataDir = options.dataDir;
  hostOptions.userId = session.user_id.toStdString();
  hostOptions.token = session.access_token.toStdString();
  hostOptions.platform = options.device.platform;
  hostOptions.deviceId = options.device.device_id.toStdString();
  hostOptions.model = options.device.model.toStdString();
  hostOptions.appVersion = options.device.app_version.toStdString();
  hostOptions.language = options.device.language.toStdString();
  hostOptions.tickIntervalMs = 1000;
  hostOptions.storeCheckDelayMs = options.storeCheckDelayMs;
  hostOptions.localClock = options.engineClock;
  engineHost_ = std::make_unique<EngineHost>(std::move(hostOptions));
  if (networkAvailable) engineHost_->setNetworkAvailable(*networkAvailable);
  // A failed start does not end construction: the list is still made, and code that needs the
  // store has to check messageStore() for null.
  engineStarted_ = engineHost_->start();
  if (!engineStarted_) qWarning("the local message store of this account could not be opened; chats stay unavailable");
  // Made here and not in createServices, so that the caller can connect to the list before the
  // saved one is loaded and announced.
  createConversationSync();
}

void Account::createServices() {
  const AppControllerOptions& options = env_.options;
  const Session& session = env_.session;
  // Loading the saved conversation list announces it before the names are known.
  attachConversationSnapshots();
  createTitleCache();

  createMyProfile();
  myDevices_ = std::make_unique<MyDevices>(env_.api, nullptr);
  myDevices_->setOwnDeviceId(options.device.device_id);
  generalSettings_ = std::make_unique<GeneralSettings>(env_.api);

  // Uses the engine host without a null check: the constructor has set it, and the destructor
  // alone resets it.
  const QString filesDir = engineHost_->filesDir();
  const std::string token = session.access_token.toStdString();
  uploader_ = std::make_unique<MediaUploader>(options.apiUrl, token);
  downloader_ = std::make_unique<MediaDownloader>(options.apiUrl, token, filesDir);
  derivedFiles_ = std::make_unique<DerivedFiles>(env_.api, filesDir);
  groupCalls_ = std::make_unique<GroupCalls>(env_.api, session.user_id, nullptr);
  docPreview_ = std::make_unique<DocPreview>(env_.api, filesDir);
}

Account::~Account() {
  // Pushes stop first, so that no hook runs while the objects behind it are being deleted.
  detachPushes();
  dropTokenKeeper();
  closeWindow();
  convFolders_.reset();
  localTips_.reset();
  // Goes before the title cache and the engine host, which its callbacks read.
  conversationSync_.reset();
  docPreview_.reset();
  uploader_.reset();
  downloader_.reset();
  derivedFiles_.reset();
  if (groupCalls_) groupCalls_->leave();
  groupCalls_.reset();
  myProfile_.reset();
  myDevices_.reset();
  generalSettings_.reset();
  // An active timer means a name change that is not yet stored. It is saved at once, while the
  // title cache and the store still exist; waiting for the timeout would lose it.
  if (snapshotTimer_.isActive()) {
    snapshotTimer_.stop();
    storeTitleSnapshot();
  }
  if (titleSnapshots_ && !titleSnapshots_->flush()) qWarning("the last title snapshot of this account was not stored");
  // The wait callback holds a raw pointer to titleSnapshots_. It has to be removed before the
  // reset below, or a later write that finds the file locked would follow a dangling pointer.
  if (MessageStore* store = messageStore()) store->setBusyWait(nullptr);
  titleSnapshots_.reset();
  titleCache_.reset();
  if (engineHost_) engineHost_->stop();
  engineHost_.reset();
}

QString Account::selfId() const { return env_.session.user_id; }

MessageStore* Account::messageStore() const { return engineHost_ ? engineHost_->store() : nullptr; }

// The directory that contains the database file: /data/u1/chat.db gives /data/u1.
QString Account::folder() const {
  const QString db = engineHost_ ? engineHost_->dbPath() : QString();
  return db.isEmpty() ? QString() : QFileInfo(db).absolutePath();
}

// The callbacks set here capture `this` and may run before createServices has made the title
// cache, hence their null checks. An empty string stands for a name or title not known yet.
void Account::createConversationSync() {
  conversationSync_ = std::make_unique<ConversationSync>(env_.api, env_.i18n);
  ConversationSync* sync = conversationSync_.get();
  const QString selfId = env_.session.user_id;
  sync->setSelfId(selfId);
  // Held by shared_ptr so that the preview callback, and any copy of it, keeps using the same
  // object from one call to the next.
  auto sent = std::make_shared<SentPreviews>();
  sync->setPreviewProvider([this, sent]() -> ConversationSync::PreviewMap {
    MessageStore* store = messageStore();
    return store ? sent->collect(*store, QDateTime::currentMSecsSinceEpoch()) : ConversationSync::PreviewMap();
  });
  sync->setNoticeNameResolver([this](const QString& convId, const QString& userId) {
    return titleCache_ ? titleCache_->memberName(convId, userId) : QString();
  });
  sync->setSenderNameResolver([this, selfId](const QString& convId, const QString& userId) {
    if (userId == selfId) return youWord(env_.i18n);
    if (!titleCache_) return QString();
    const QString name = titleCache_->memberName(convId, userId);
    // The unknown name is requested from the cache, but this call still returns empty; the name
    // can show up on a later lookup.
    if (name.isEmpty()) titleCache_->ensureMemberNames(convId, {userId});
    return name;
  });
  sync->setTitleResolver([this](const QString& convId) {
    return titleCache_ ? titleCache_->convTitle(convId) : QString();
  });
  sync->setMentionCheck([this, selfId](const QString& convId, quint64 unread) {
    MessageStore* store = messageStore();
    return store != nullptr && hasUnreadMention(*store, convId.toStdString(), selfId.toStdString(), unread);
  });
  sync->setDraftProvider([this](const QString& convId) {
    // The shown conversation's draft is in its composer, not in the list.
    MessageStore* store = messageStore();
    // Unlike the bulk provider below, this one gives no draft at all until the window exists.
    if (!mainWindow_ || store == nullptr) return QString();
    if (convId == mainWindow_->currentConversationId()) return QString();
    return QString::fromStdString(store->draft(convId.toStdString())).trimmed();
  });
  // The first list shows every stored draft, read in one query; before the window exists nothing
  // is shown and no draft is left out.
  sync->setDraftsProvider([this] {
    QHash<QString, QString> drafts;
    MessageStore* store = messageStore();
    if (store == nullptr) return drafts;
    const QString shown = mainWindow_ ? mainWindow_->currentConversationId() : QString();
    for (const auto& [id, text] : store->drafts()) {
      const QString convId = QString::fromStdString(id);
      const QString draft = QString::fromStdString(text).trimmed();
      // The text is already trimmed, so a draft of nothing but spaces or line breaks counts as
      // none.
      if (!draft.isEmpty() && convId != shown) drafts.insert(convId, draft);
    }
    return drafts;
  });
}

// Needs the engine host for the store and its path. Without a store the cache still works for this
// session, but titleSnapshots_ stays null and storeTitleSnapshot then does nothing.
void Account::createTitleCache() {
  titleCache_ = std::make_unique<TitleCache>(env_.api, nullptr);
  titleCache_->setUserSummary(kSystemAccountId, env_.i18n.tr(QStringLiteral("wallet.coin_assistant")));
  titleCache_->setSelfTitle(env_.i18n.tr(QStringLiteral("desktop.file_helper")));
  titleCache_->setMyUserId(env_.session.user_id);
  MessageStore* store = messageStore();
  if (store == nullptr) return;
  titleSnapshots_ = std::make_unique<TitleSnapshotStore>(engineHost_->dbPath());
  titleSnapshots_->restore(*titleCache_, *store);
  // The snapshot's write (or another thread's) holds the file for a moment: a write of this thread
  // that finds it locked waits for those writes, not for anyone else.
  store->setBusyWait([snapshots = titleSnapshots_.get(), others = storeFileWriters_](int tries) {
    // False gives up, true asks for another try. With no snapshot write under way and the writer
    // count at 0, the lock belongs to someone else and the wait ends at once. Otherwise each try
    // sleeps 1 ms on the calling thread, so 5000 tries come to about five seconds or somewhat
    // more.
    if ((!snapshots->writingFile() && others->load() == 0) || tries >= kSnapshotBusyTries) return false;
    QThread::msleep(1);
    return true;
  });
}

void Account::createMyProfile() {
  myProfile_ = std::make_unique<MyProfile>(env_.api, nullptr);
  if (MessageStore* store = messageStore())
    myProfile_->restoreSnapshot(QByteArray::fromStdString(store->meta(kOwnProfileKey)), env_.session.user_id);
  // Connected after the restore, so that nothing the restore announces is written straight back to
  // the store.
  connect(myProfile_.get(), &MyProfile::changed, this, &Account::storeOwnProfile);
}

void Account::storeOwnProfile() {
  MessageStore* store = messageStore();
  // A profile cleared at sign-out is no profile to keep.
  if (!myProfile_ || store == nullptr || myProfile_->profile().id != env_.session.user_id) return;
  const std::string bytes = myProfile_->snapshot().toStdString();
  // Compares with the stored bytes first, so a change signal that leaves the profile as it was
  // costs a read and no write.
  if (store->meta(kOwnProfileKey) != bytes) store->setMeta(kOwnProfileKey, bytes);
}

void Account::attachConversationSnapshots() {
  // Passes a lookup instead of a pointer, so the store is fetched, and may be null, at the time of
  // use.
  conversationSync_->setSnapshotStore(storedSnapshots([this] { return messageStore(); }));
}

void Account::setTokenKeeper(std::unique_ptr<TokenKeeper> keeper) { tokenKeeper_ = std::move(keeper); }

void Account::dropTokenKeeper() { tokenKeeper_.reset(); }

void Account::setMainWindow(MainWindow* window) { mainWindow_ = window; }

void Account::setChatBinder(ChatBinder* binder) { binder_ = binder; }

// The QPointer turns null by itself when the window is destroyed elsewhere, so callers must check
// the result on every use.
MainWindow* Account::mainWindow() const { return mainWindow_.data(); }

ChatBinder* Account::chatBinder() const { return binder_.data(); }

// Cleared before the delete: a close event the window sends while it is torn down must not find
// it through these pointers as the window it no longer is.
void Account::closeWindow() {
  // Deleting null does nothing, so a second call, or a window that is already gone, is harmless.
  delete std::exchange(mainWindow_, nullptr).data();
  delete std::exchange(binder_, nullptr).data();
}

// Makes the dispatcher on first use. The returned reference is valid until detachPushes; a call
// after that starts over with a new dispatcher whose hooks must be filled again.
PushHooks& Account::pushHooks() {
  if (!pushDispatcher_) pushDispatcher_ = std::make_unique<PushDispatcher>(env_.i18n);
  return pushDispatcher_->hooks;
}

void Account::attachPushes() {
  // No dispatcher exists until pushHooks() has been called, and without one nothing is attached,
  // not even the account's own hooks.
  if (!pushDispatcher_) return;
  // The hooks are complete before the dispatcher is attached to the engine. This assignment
  // replaces whatever a feature had put into the same hooks earlier.
  addServiceHooks(*this, pushDispatcher_->hooks);
  if (engineHost_) pushDispatcher_->attach(*engineHost_);
}

void Account::detachPushes() { pushDispatcher_.reset(); }

void Account::createListExtras() {
  localTips_ = std::make_unique<LocalTips>();
  // Without an account folder the tips object still exists but starts with nothing loaded.
  if (const QString account = folder(); !account.isEmpty())
    localTips_->load(account + QStringLiteral("/local_tips.json"));
  convFolders_ = std::make_unique<ConvFolders>(env_.api);
}

// Starting a running timer restarts it, so the snapshot is stored once names have been quiet for 2
// seconds. Changes at 0, 1 and 2.5 seconds lead to one save at 4.5.
void Account::scheduleTitleSnapshot() { snapshotTimer_.start(); }

// A change of names that left the snapshot as it was stored writes nothing.
void Account::storeTitleSnapshot() {
  if (titleCache_ && titleSnapshots_) titleSnapshots_->save(*titleCache_);
}

}  // namespace pellumo::desktop
