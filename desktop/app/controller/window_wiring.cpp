#include "desktop/app/controller/window_wiring.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/conversation_actions.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/message_search_wiring.h"
#include "desktop/app/shell/general_settings_apply.h"
#include "desktop/app/shell/remote_banner_binding.h"
#include "desktop/auth/session.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/remote_banner_bar.h"
#include "desktop/remote/remote_config.h"
#include "desktop/settings/storage_preferences.h"
#include "desktop/ui/connection_notice_bar.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kRefreshDebounceMs = 300;
// A busy chat changes its conversation with every message: the list is asked for once per spacing.
constexpr qint64 kChangeRefreshSpacingMs = 3000;

// A text of the tables, or the built-in English one while the tables do not carry the key yet.
QString textOr(const I18n& i18n, const QString& key, const char* fallback) {
  const QString text = i18n.tr(key);
  return text.isEmpty() || text == key ? QString::fromUtf8(fallback) : text;
}

// Said once in the window, however often the store runs into it again.
void addNoticeOnce(MainWindow* window, const QString& text) {
  if (!window->noticeText().split(QLatin1Char('\n')).contains(text)) window->addNotice(text);
}

QString storageFullText(const I18n& i18n) {
  return textOr(i18n, QStringLiteral("app.storage_full"),
                "The disk is full, so new messages could not be saved on this computer. "
                "Once there is space again they are fetched again from the server.");
}

QString storageWriteFailedText(const I18n& i18n) {
  return textOr(i18n, QStringLiteral("app.storage_write_failed"),
                "New messages could not be saved on this computer. "
                "They are fetched again from the server once saving works.");
}

}  // namespace

WindowWiring::WindowWiring(Account& account, MessageSearchWiring& search, Neighbours neighbours)
    : account_(account), search_(search), neighbours_(std::move(neighbours)) {
  refreshTimer_.setSingleShot(true);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] {
    sinceChangeRefresh_.start();
    if (account_.conversationSync()) account_.conversationSync()->refresh();
  });
  connect(account_.conversationSync(), &ConversationSync::updated, this, &WindowWiring::onSyncUpdated);
  // New names make the rows the user sees first, the rest a slice a turn, each shown as it comes.
  connect(account_.conversationSync(), &ConversationSync::rowsRemade, this, [this] {
    ConversationSync* sync = account_.conversationSync();
    if (sync && account_.mainWindow()) account_.mainWindow()->setConversations(sync->rows());
  });
  account_.conversationSync()->setRowsInView([self = QPointer<WindowWiring>(this)] {
    MainWindow* window = self ? self->account_.mainWindow() : nullptr;
    return window ? window->conversationIdsInView() : QStringList();
  });
  walkTimer_.setSingleShot(true);
  walkTimer_.setInterval(0);
  connect(&walkTimer_, &QTimer::timeout, this, [this] { lookAfterSlice({}, false); });
  namesTimer_.setSingleShot(true);
  namesTimer_.setInterval(kNamesShownEveryMs);
  connect(&namesTimer_, &QTimer::timeout, this, [this] {
    if (!namesOwed_) return;
    showArrivedNames();
    namesTimer_.start();
  });
}

WindowWiring::~WindowWiring() = default;

ConnectionNoticeBar* WindowWiring::connectionBar() const { return connectionBar_.data(); }

RemoteBannerBar* WindowWiring::bannerBar() const { return bannerBar_.data(); }

MainWindow* WindowWiring::createMainWindow() {
  indexedContactsRevision_ = 0;
  shownListsRevision_ = 0;
  auto* window = new MainWindow(&account_.i18n());
  account_.setMainWindow(window);
  window->setSelfId(account_.selfId());
  window->titleProvider = [this](const QString& convId) {
    return account_.conversationSync() ? account_.conversationSync()->titleFor(convId) : QString();
  };
  window->memberCountProvider = [this](const QString& convId) {
    return account_.titleCache() ? account_.titleCache()->groupMemberCount(convId) : 0;
  };
  const QString userId = account_.selfId();
  window->keepHistoryEnabled = [userId] { return keepHistoryEnabled(userId); };
  window->setApiClient(&account_.api());
  search_.wireMainWindow(window);

  connect(window, &MainWindow::conversationShown, this, [this](const QString& convId, ChatPanel* panel) {
    ChatWiring* chats = neighbours_.chats ? neighbours_.chats() : nullptr;
    LockWiring* locks = neighbours_.locks ? neighbours_.locks() : nullptr;
    if (chats && chats->chatBinderShow) chats->chatBinderShow(convId, panel);
    if (locks) locks->onConversationShown(convId, panel);
    if (chats) chats->actions()->clearMarkedUnread(convId);
    if (!account_.conversationSync() || !account_.mainWindow()) return;
    // The list leaves out the shown conversation's draft: which one that is just changed. The
    // drafts that can differ are read again: of the conversation shown before and now, and of
    // those in chat windows, whose composers save them as they go.
    ConversationSync* sync = account_.conversationSync();
    MainWindow* shownIn = account_.mainWindow();
    const QString shown = shownIn->currentConversationId();
    QStringList drafts{draftLeftOut_, shown, convId};
    for (ChatWindow* chatWindow : shownIn->chatWindows()) drafts.append(chatWindow->conversationId());
    for (const QString& id : std::as_const(drafts))
      if (!id.isEmpty()) sync->invalidateDraft(id);
    draftLeftOut_ = shown;
    shownIn->setConversations(sync->rows());
  });
  if (ChatWiring* chats = neighbours_.chats ? neighbours_.chats() : nullptr)
    connect(window, &MainWindow::conversationPatchRequested, chats->actions(), &ConversationActions::patchConversation);

  bannerBar_ = window->bannerBar();
  connectionBar_ = window->connectionBar();
  if (RemoteConfig* config = account_.remoteConfig()) bindRemoteBanners(*config, *window->bannerBar(), account_.i18n());
  window->setSelfAvatar(account_.selfId());
  pushDirectoryToWindow();
  return window;
}

void WindowWiring::wireConnectionBar() {
  MainWindow* window = account_.mainWindow();
  EngineHost* host = account_.engineHost();
  connect(host, &EngineHost::connectionStateChanged, window->connectionBar(), &ConnectionNoticeBar::setState);
  // The engine reported its first state before the bar existed (offline at start, for one).
  if (ChatEngine* engine = host->engine()) window->connectionBar()->setState(static_cast<int>(engine->connectionState()));
}

void WindowWiring::wireAccount(bool storageFailedNotice, bool sessionNotSavedNotice) {
  connect(account_.generalSettings(), &GeneralSettings::changed, this, &WindowWiring::onGeneralSettingsChanged);
  account_.generalSettings()->load();

  connect(account_.titleCache(), &TitleCache::changed, this, [this] {
    account_.scheduleTitleSnapshot();
    // Names arrive an answer at a time (a member list per group, a record per user), and showing
    // them makes every row's text again: the first shows at once, later ones together at most once
    // per interval, so that a long list's thousands of answers do not cost a pass over the list each.
    if (namesTimer_.isActive()) {
      namesOwed_ = true;
      return;
    }
    showArrivedNames();
    namesTimer_.start();
  });
  connect(account_.myProfile(), &MyProfile::changed, this, &WindowWiring::applyOwnProfile);
  EngineHost* host = account_.engineHost();
  connect(host, &EngineHost::conversationChanged, this, [this] {
    if (account_.conversationSync()) account_.conversationSync()->refreshPreviews();
    if (refreshTimer_.isActive()) return;  // owed already
    const qint64 since = sinceChangeRefresh_.isValid() ? sinceChangeRefresh_.elapsed() : kChangeRefreshSpacingMs;
    refreshTimer_.start(int(std::max<qint64>(kRefreshDebounceMs, kChangeRefreshSpacingMs - since)));
  });
  connect(host, &EngineHost::readUpdated, this, [this](const QString& convId, const QString& userId, qulonglong readSeq) {
    if (account_.conversationSync() && userId == account_.selfId())
      account_.conversationSync()->markReadLocally(convId, readSeq);
  });

  MainWindow* window = account_.mainWindow();
  const Session& session = account_.session();
  window->setSelfName(session.nickname.isEmpty() ? session.user_id : session.nickname);
  // The profile kept from the last run, until the server's arrives.
  applyOwnProfile();
  wireStorageNotices(*window, storageFailedNotice, sessionNotSavedNotice);

  account_.titleCache()->refresh();
  account_.myProfile()->load();
}

void WindowWiring::applyOwnProfile() {
  const OwnProfile& profile = account_.myProfile()->profile();
  if (profile.id.isEmpty()) return;
  // The own picture reaches the cache and, through its snapshot, the next offline start.
  if (account_.titleCache()) account_.titleCache()->setMySummary(profile.avatarFileId);
  account_.scheduleTitleSnapshot();
  const QString nickname = profile.nickname;
  if (nickname.isEmpty()) return;
  if (account_.chatBinder()) account_.chatBinder()->setSelfName(nickname);
  if (account_.mainWindow()) account_.mainWindow()->setSelfName(nickname);
}

void WindowWiring::wireStorageNotices(MainWindow& window, bool storageFailedNotice, bool sessionNotSavedNotice) {
  const I18n* i18n = &account_.i18n();
  if (storageFailedNotice) {
    window.addNotice(textOr(*i18n, QStringLiteral("app.storage_failed"),
                            "Chat history on this computer could not be opened. Chats are unavailable until the next start."));
  }
  MainWindow* target = &window;
  connect(account_.engineHost(), &EngineHost::storageFailed, target, [i18n, target](int fault) {
    addNoticeOnce(target, fault == kStoreFaultFull ? storageFullText(*i18n) : storageWriteFailedText(*i18n));
  });
  // Saving works again: what was not saved comes again from the server, the notice has done its part.
  connect(account_.engineHost(), &EngineHost::storageRecovered, target, [i18n, target] {
    target->removeNotice(storageFullText(*i18n));
    target->removeNotice(storageWriteFailedText(*i18n));
  });
  connect(account_.engineHost(), &EngineHost::storeRebuilt, target, [i18n, target](int lostLocalRows) {
    addNoticeOnce(target, textOr(*i18n, QStringLiteral("app.storage_rebuilt"),
                                 "Chat history on this computer was damaged. It was set aside and is being "
                                 "downloaded again from the server."));
    if (lostLocalRows == 0) return;
    addNoticeOnce(target, textOr(*i18n, QStringLiteral("app.storage_rebuilt_lost"),
                                 "Some drafts, unsent messages or settings kept only on this computer could not be "
                                 "read from the damaged copy and are lost."));
  });
  if (sessionNotSavedNotice) {
    window.addNotice(textOr(*i18n, QStringLiteral("app.session_not_saved"),
                            "This sign-in could not be remembered. You will be asked to log in at the next start."));
  }
}

void WindowWiring::onGeneralSettingsChanged() {
  GeneralSettings* settings = account_.generalSettings();
  if (!settings) return;
  GeneralSettingsTargets targets;
  targets.theme = account_.themeController();
  targets.setChatFontSize = [](const QString& size) {
    MessageListView::setChatFontSize(size);
    ChatInput::setChatFontSize(size);
  };
  targets.setEmojiAutoplay = [](bool on) { MessageListView::setEmojiAutoplay(on); };
  applyGeneralSettings(*settings, targets);
  if (account_.mainWindow()) account_.mainWindow()->setCompactList(settings->convListMode() == QLatin1String("compact"));
}

void WindowWiring::onSyncUpdated() {
  ConversationSync* sync = account_.conversationSync();
  if (!sync) return;
  const RowList rows = sync->rows();
  if (account_.mainWindow()) account_.mainWindow()->setConversations(rows);
  if (LockWiring* locks = neighbours_.locks ? neighbours_.locks() : nullptr) locks->relockChatPanels();
  if (neighbours_.conversationsUpdated) neighbours_.conversationsUpdated(rows);
  lookAfterConversations(rows);
}

namespace {

// The ids of the walk's next slice appended to `ids`; returns where the walk stands after it.
qsizetype appendWalkSlice(const RowList& walk, qsizetype at, QStringList& ids) {
  const qsizetype end = std::min(walk.size(), at + WindowWiring::kWalkSlice);
  for (qsizetype k = at; k < end; ++k) ids.append(walk.at(k).id);
  return end;
}

}  // namespace

// Every conversation's names were asked for before, and the engine knows them all: after edits,
// only the conversations they name can want something new. The title cache starts a few name
// look-ups per call and forgets its failed ones on a refresh; then every conversation goes again,
// walked in the rows' order a slice per turn, so that no update costs a turn that grows with the list.
void WindowWiring::lookAfterConversations(const RowList& rows) {
  TitleCache* titles = account_.titleCache();
  QList<const RowEdits*> steps;
  const bool changedOnly = !everyConversationDue_ && rows.editsSince(lookedAfter_, &steps) &&
                           (titles == nullptr || titles->failuresForgotten() == failuresForgotten_);
  lookedAfter_ = rows;
  QStringList ids;
  if (changedOnly) {
    QSet<QString> seen;
    for (const RowEdits* step : steps)
      for (const auto& [at, row] : step->inserted)
        if (!seen.contains(row.id)) {
          seen.insert(row.id);
          ids.append(row.id);
        }
  } else {
    titleWalk_ = rows;
    titleWalkAt_ = 0;
  }
  everyConversationDue_ = false;
  // An update takes a walk for names up again where the title cache left users for later.
  titleWalkWaits_ = false;
  EngineHost* host = account_.engineHost();
  const pellumo::ChatEngine* engine = host ? host->engine() : nullptr;
  // An engine made since (the store set aside and made again) has not heard of any.
  if (engine != nullptr && (!changedOnly || engine != engineLookedAfter_)) {
    engineWalk_ = rows;
    engineWalkAt_ = 0;
  }
  engineLookedAfter_ = engine;
  lookAfterSlice(ids, true);
}

void WindowWiring::lookAfterSlice(const QStringList& changed, bool update) {
  ConversationSync* sync = account_.conversationSync();
  if (!sync) return;
  const qsizetype named = handNamesSlice(*sync, changed);
  const qsizetype synced = handEngineSlice(*sync, changed, update);
  mostIdsInATurn_ = std::max({mostIdsInATurn_, named, synced});
  if ((!titleWalk_.isEmpty() && !titleWalkWaits_) || !engineWalk_.isEmpty()) walkTimer_.start();
}

qsizetype WindowWiring::handNamesSlice(ConversationSync& sync, const QStringList& changed) {
  qsizetype handed = 0;
  TitleCache* titles = account_.titleCache();
  if (titles) {
    QStringList ids = changed;
    const qsizetype from = titleWalkAt_;
    if (!titleWalkWaits_) titleWalkAt_ = appendWalkSlice(titleWalk_, titleWalkAt_, ids);
    const quint64 leaving = titles->callsLeavingUsers();
    titles->fetchUnnamedPeers(ids);
    titles->ensurePeerNames(ids);
    titles->fetchUnnamedMembers(sync.namesToResolve(ids));
    if (titles->callsLeavingUsers() != leaving) {
      // The users left wait for the next update: a walk takes this slice again then, and without
      // one every conversation goes again.
      if (titleWalkAt_ > from) {
        titleWalkAt_ = from;
        titleWalkWaits_ = true;
      } else {
        everyConversationDue_ = true;
      }
    }
    failuresForgotten_ = titles->failuresForgotten();
    handed = ids.size();
  }
  if (!titles || titleWalkAt_ >= titleWalk_.size()) {
    titleWalk_ = RowList();
    titleWalkAt_ = 0;
  }
  return handed;
}

qsizetype WindowWiring::handEngineSlice(const ConversationSync& sync, const QStringList& changed, bool update) {
  qsizetype handed = 0;
  EngineHost* host = account_.engineHost();
  if (host && host->engine() && host->engine() == engineLookedAfter_) {
    QStringList given = changed;
    engineWalkAt_ = appendWalkSlice(engineWalk_, engineWalkAt_, given);
    // With the highest sequence the list shows, the engine tells a conversation with messages it
    // has not seen from one it follows already, and asks for a sync of those alone. An update that
    // names none still lets it ask again for a sync that got no answer.
    std::vector<std::pair<std::string, uint64_t>> listed;
    listed.reserve(static_cast<size_t>(given.size()));
    for (const QString& id : std::as_const(given)) listed.emplace_back(id.toStdString(), sync.maxSeq(id));
    if (update || !listed.empty()) host->engine()->addListedConversations(listed);
    handed = given.size();
  } else {
    engineWalkAt_ = engineWalk_.size();  // no engine to hand them to; a new one gets a walk of its own
  }
  if (engineWalkAt_ >= engineWalk_.size()) {
    engineWalk_ = RowList();
    engineWalkAt_ = 0;
  }
  return handed;
}

void WindowWiring::showArrivedNames() {
  namesOwed_ = false;
  // The list keeps rows of unchanged conversations; names come from the cache.
  if (account_.conversationSync()) account_.conversationSync()->invalidateRows();
  pushDirectoryToWindow();
}

void WindowWiring::pushDirectoryToWindow() {
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  ++directoryPushes_;
  if (account_.conversationSync()) window->setConversations(account_.conversationSync()->rows());
  TitleCache* titles = account_.titleCache();
  if (!titles) return;
  // The friends go to the search only when they may differ: a copy of 100,000 per push of names
  // was a pass over the list each.
  if (titles->contactsRevision() != indexedContactsRevision_) {
    indexedContactsRevision_ = titles->contactsRevision();
    window->setContactIndex(titles->sharedContactBook());
  }
  // The groups and channels likewise, shared as the cache made them.
  if (titles->listsRevision() != shownListsRevision_) {
    shownListsRevision_ = titles->listsRevision();
    window->setGroupsAndChannels(titles->groupRows(), titles->channelRows());
  }
}

}  // namespace pellumo::desktop
