// The chat side of the account: the chat binder and the services behind it, the chat panels'
// requests, the conversation information panels, reports and message reminders.
#include "desktop/app/controller/chat_wiring.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVariant>

#include <utility>

#include "core/models/conv_ids.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/avatar_video_wiring.h"
#include "desktop/app/controller/avatar_wiring.h"
#include "desktop/app/controller/background_wiring.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/app/controller/coin_wiring.h"
#include "desktop/app/controller/conversation_actions.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/shell/desktop_notifications.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/session.h"
#include "desktop/channels/channel_info_opener.h"
#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/channels/invite/section/channel_invite_section.h"
#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/actions/private_info_panel.h"
#include "desktop/chat/binder/binder_adapters.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/binder/group_calls_adapter.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/voice_player.h"
#include "desktop/chat/composer/voice_recorder.h"
#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/chat/dialogs/reminders_dialog.h"
#include "desktop/chat/dialogs/report_dialog.h"
#include "desktop/chat/dialogs/report_flow.h"
#include "desktop/chat/dialogs/report_rules.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/message_links.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/chat/notices/local_tips.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/directory/title_cache.h"
#include "desktop/favorites/message_preview.h"
#include "desktop/groups/group_chat_creation.h"
#include "desktop/groups/group_pins.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "desktop/groups/panel/group_info_opener.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/directory/title_snapshot_store.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/server_time.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/remote_config.h"
#include "desktop/settings/local_preferences.h"
#include "desktop/settings/oauth_request.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/notify_sound.h"
#include "desktop/ui/platform_window_hooks.h"

namespace pellumo::desktop {

namespace {

constexpr int kReminderNotifyTimeoutMs = 10'000;
// Read in createBinder and written by storeReminders. Changing it leaves reminders already saved
// under the old key unread.
const char* const kRemindersKey = "msg_reminders";

// Stores the reminders' text on the writing thread, over a connection of its own to the account's
// store file; this thread's writes wait for it while it is in the file.
std::function<void(const std::string&)> storeReminders(const Account& account) {
  // Without a store the result is an empty function, so MessageReminders gets nothing to write
  // with. Path and counter are copied now, which keeps the returned function from touching the
  // account or the host when it runs on the writing thread.
  EngineHost* host = account.engineHost();
  if (host == nullptr || host->store() == nullptr) return nullptr;
  return [path = host->dbPath().toStdString(), writers = account.storeFileWriters()](const std::string& text) {
    std::string error;
    // The counter is raised for just the time of the write, and lowered before the result is
    // looked at, so a failed write does not leave it raised.
    ++*writers;
    const bool ok = setMetaInFile(path, kRemindersKey, text, TitleSnapshotStore::kBusyWaitMs, &error);
    --*writers;
    if (!ok) qWarning("the message reminders could not be stored (%s)", error.c_str());
  };
}

}  // namespace

// The parameter is moved from first, so history_ and actions_ are built from the member
// neighbours_, which must therefore be declared before them. Push hooks are added even without an
// engine host, because they test what they need when a push arrives. Without a host there is no
// binder, no report flow and no chatBinderShow.
ChatWiring::ChatWiring(Account& account, MessageSearchWiring& search, ChatNeighbours neighbours)
    : account_(account),
      neighbours_(std::move(neighbours)),
      history_(std::make_unique<HistoryWiring>(account, search, neighbours_)),
      actions_(std::make_unique<ConversationActions>(account, neighbours_)) {
  addPushHooks();
  if (!account_.engineHost()) return;
  createBinder();
  createReports();
}

ChatWiring::~ChatWiring() {
  // The dialog was given the bare reminders_ pointer, so it has to go before reminders_ does. With
  // no dialog open this deletes null, which does nothing.
  delete remindersDialog_.data();
  reminders_.reset();
  reminderNotifications_.reset();
  reminderConvId_.clear();
  reminderSeq_ = 0;
  reportFlow_.reset();
  groupPins_.reset();
}

RemindersDialog* ChatWiring::remindersDialog() const { return remindersDialog_.data(); }

// Null both when the hook is empty and when it answers null, so callers need a single test.
PeopleWiring* ChatWiring::people() const { return neighbours_.people ? neighbours_.people() : nullptr; }

// Makes the binder and hands it to the account first, then fills in its services. The providers
// set here look the account's parts up on each call, so a part that appears later is still found,
// and a missing one gives zero, false or an empty text. The opener, player and recorder take the
// binder as their parent and go with it.
void ChatWiring::createBinder() {
  const QString selfId = account_.session().user_id;
  const I18n& i18n = account_.i18n();
  auto* binder = new ChatBinder(account_.engineHost(), &account_.api(), i18n, selfId, nullptr);
  account_.setChatBinder(binder);
  binder->setTitleCache(account_.titleCache());
  binder->unreadCountProvider = [this](const QString& convId) -> quint64 {
    return account_.conversationSync() ? account_.conversationSync()->unreadCount(convId) : 0;
  };
  binder->readSeqProvider = [this](const QString& convId) -> quint64 {
    return account_.conversationSync() ? account_.conversationSync()->readSeq(convId) : 0;
  };
  binder->setUploader(account_.uploader());
  binder->setDownloader(account_.downloader());
  binder->setDerivedFiles(account_.derivedFiles());
  // Received files leave the program only through the opener's safe policy.
  binder->setFileOpener(new FileOpener(&i18n, binder));
  binder->setVoicePlayer(new VoicePlayer(binder));
  // One recorder for the account, shared by the voice bars of every panel.
  binder->voiceRecorder = new VoiceRecorder(binder);
  // The service's own web links (authorisation, group and channel invitations) open in the program.
  binder->messageLinks().setAppLinkTests({
      [](const QString& link) { return parseOAuthLink(link).has_value(); },
      [](const QString& link) { return parseGroupInviteLink(link).has_value(); },
      [](const QString& link) { return parseChannelLink(link).has_value(); },
  });
  ItemServices& items = binder->itemBuilder().services();
  items.showGroupMemberNames = [](const QString& userId, const QString& convId) {
    return showGroupMemberNames(userId, convId);
  };
  // Asked anew each time, so a changed translation language applies without wiring the binder
  // again.
  items.targetLanguageProvider = [this] {
    return account_.generalSettings() ? account_.generalSettings()->translationTarget() : QString();
  };
  binder->localOcrAvailable = isOcrAvailable();
  // Read from the remote configuration on each call; 0 stands for a configuration that is not
  // there yet.
  binder->fileLimitMb = [this]() -> qint64 {
    return account_.remoteConfig() ? account_.remoteConfig()->fileMaxMb() : 0;
  };

  // The first function reads the saved text through the host's open store, the second writes it
  // through storeReminders. Both use the same key, so what one run writes the next one reads.
  reminders_ = std::make_unique<MessageReminders>(
      [this]() -> std::string {
        EngineHost* host = account_.engineHost();
        return host && host->store() ? host->store()->meta(kRemindersKey) : std::string();
      },
      storeReminders(account_));
  connect(reminders_.get(), &MessageReminders::due, this, &ChatWiring::showReminderToast);
  binder->setReminders(reminders_.get());
  wireBinderRequests(*binder);
  history_->wireBinder(*binder);
  // Until finish() has made groupPins_ the two rules fall back in opposite ways: recall is refused
  // here, while editing below is allowed. Keep the different operators when changing either one.
  binder->groupMessageRules.allowRecall = [this](const QString& convId) {
    return groupPins_ && groupPins_->allowRecall(convId);
  };
  binder->groupMessageRules.allowEditMsg = [this](const QString& convId) {
    return !groupPins_ || groupPins_->allowEditMsg(convId);
  };
  const Session& session = account_.session();
  // An account without a nickname appears under its user id, so the name is blank only if both
  // are.
  binder->setSelfName(session.nickname.isEmpty() ? session.user_id : session.nickname);
}

// Connects the binder's signals and sets its hooks. The signal connections name a receiver, so Qt
// drops them when that object goes. readGate and sendBlockHook are plain functions holding this
// object, so they may be called only while it lives.
void ChatWiring::wireBinderRequests(ChatBinder& binder) {
  connect(&binder, &ChatBinder::appLinkRequested, this, [this](const QString& link) {
    if (neighbours_.openAppLink) neighbours_.openAppLink(link);
  });
  connect(&binder, &ChatBinder::friendVerificationRequested, this, &ChatWiring::openFriendVerification);

  // Reads count only while the user can see them: shown, in the active window, not behind a lock.
  binder.readGate = [this](ChatPanel* panel) {
    if (!panel || !panel->isVisible() || !panel->window()->isActiveWindow()) return false;
    return !(neighbours_.isChatGated && neighbours_.isChatGated(panel->conversationId()));
  };
  // Shared by the two signals below, so a read just reported and one found from before end in the
  // same local mark.
  const auto markRead = [this](const QString& convId, qulonglong seq) {
    if (account_.conversationSync()) account_.conversationSync()->markReadLocally(convId, seq);
  };
  connect(&binder, &ChatBinder::readReported, this, markRead);
  // A chat read before (this start found no server) shows read once it is opened.
  connect(&binder, &ChatBinder::readSeen, this, markRead);
  // A refused token is not replaced here: the keeper is asked for a new one.
  connect(&binder, &ChatBinder::tokenRejected, this, [this] {
    if (account_.tokenKeeper()) account_.tokenKeeper()->requestRefresh();
  });
  binder.sendBlockHook = [this](const QString& convId) {
    return account_.conversationSync() ? account_.conversationSync()->removalNotice(convId) : QString();
  };
  binder.setChannelInfoFactory(channelInfoFactory(&account_.api()));
  binder.setChannelPostCalls(
      channelPostCalls(&account_.api(), account_.session().user_id, account_.titleCache(), account_.i18n()));
  connect(&binder, &ChatBinder::conversationOpenRequested, this, &ChatWiring::openJoinedConversation);
  connect(&binder, &ChatBinder::reportMessagesRequested, this,
          [this](ChatPanel* panel, const QString& convId, const QList<quint64>& seqs) {
            startReport(ReportTarget{QStringLiteral("message"), convId, seqs}, panel);
          });
  // Connected once, unlike the lookups above, so the sync must exist before this runs for the
  // panel bars to follow its updates. The binder is the receiver, and the connection ends with
  // either object.
  if (account_.conversationSync())
    connect(account_.conversationSync(), &ConversationSync::updated, &binder, &ChatBinder::refreshPanelBars);
}

// Sets up the report flow and the function that shows a conversation in a panel. The flow asks for
// the access token through a provider, so a token refreshed during the run is the one used.
void ChatWiring::createReports() {
  reportFlow_ = std::make_unique<ReportFlow>(account_.api(), account_.i18n(), account_.options().apiUrl);
  reportFlow_->setAccessTokenProvider([this] { return account_.session().access_token; });
  // Links a file id to its path on this computer in the message store; without a store the link is
  // dropped.
  reportFlow_->setLocalFileRecorder([this](const QString& fileId, const QString& path) {
    EngineHost* host = account_.engineHost();
    if (host && host->store()) host->store()->setLocalFile(fileId.toStdString(), path.toStdString());
  });

  // The way a conversation gets into a panel. The parts and connections come first, so that
  // drafts, signals and hooks are in place when the binder fills the panel. It may run again for
  // the same panel, since wireChatPanel does its work once per panel.
  chatBinderShow = [this](const QString& convId, ChatPanel* panel) {
    ChatBinder* binder = account_.chatBinder();
    if (!binder || !panel) return;
    installChatPanelParts(account_.i18n(), panel);
    wireChatPanel(panel);
    binder->show(convId, panel);
  };
}

// Runs from the constructor, before groupPins_ exists. Each hook therefore tests its target when
// the push arrives, and a push that comes too early is ignored.
void ChatWiring::addPushHooks() {
  PushHooks& hooks = account_.pushHooks();
  hooks.groupPins = [this](const QString& type, const QByteArray& payload) {
    if (groupPins_) groupPins_->handlePush(type, payload);
  };
  hooks.refreshGroupRoles = [this] {
    if (groupPins_) groupPins_->refreshRoles();
  };
  hooks.commentReply = [this](const QByteArray& payload) {
    if (account_.chatBinder()) account_.chatBinder()->handleCommentReply(payload);
  };
  hooks.fetchPeerRead = [this] {
    // The window is needed as well as the binder, because its list supplies the conversation ids
    // to ask about.
    if (account_.chatBinder() && account_.mainWindow())
      account_.chatBinder()->fetchPeerRead(account_.mainWindow()->listedConversationIds());
  };
}

// Second stage of the setup, for the parts not handled in the constructor; without a binder it
// does nothing. Call it once: it replaces groupPins_, and the adapter made here keeps a bare
// pointer to the object it was given.
void ChatWiring::finish() {
  ChatBinder* binder = account_.chatBinder();
  if (!binder) return;
  binder->setLocalTips(account_.localTips());
  groupPins_ = std::make_unique<GroupPins>(account_.api(), nullptr);
  groupPins_->myUserId = account_.session().user_id;
  // The adapter belongs to the binder as its child, while the GroupPins behind it stays owned by
  // this class.
  auto* pins = new GroupPinsAdapter(groupPins_.get(), account_.i18n(), binder);
  const I18n& i18n = account_.i18n();
  pins->preview = [&i18n](const QJsonObject& message, int maxChars) { return messagePreviewText(message, i18n, maxChars); };
  binder->setGroupPins(pins);
  // Looked up once, so the group calls must be set on the account before finish() runs.
  if (account_.groupCalls()) binder->setGroupCalls(new GroupCallsAdapter(account_.groupCalls(), binder));
  // Media messages stored while the program was closed or offline go up again.
  binder->resumeUploads();
}

// ---- chat panels ----

void ChatWiring::wireChatPanel(ChatPanel* panel) {
  // chatBinderShow comes here on each show, and the property marks a panel that is already wired.
  // Without it a panel shown twice would have two connections per signal, and one pat would send
  // two requests.
  if (!panel || panel->property("groupInfoWired").toBool()) return;
  panel->setProperty("groupInfoWired", true);
  panel->setHistoryButtonVisible(true);
  // The lambdas may hold the bare panel pointer because the panel is also the sender: they run
  // only on its own signals.
  connect(panel, &ChatPanel::historySearchRequested, this,
          [this, panel](const QString& convId) { history_->openChatHistory(panel, convId); });
  connect(panel, &ChatPanel::patRequested, this,
          [this, panel](const QString& convId, const QString& userId) { sendPat(panel, convId, userId); });
  connect(panel, &ChatPanel::profileRequested, this, [this, panel](const QString& userId) {
    if (PeopleWiring* people = this->people()) people->openAvatarProfile(panel->conversationId(), userId);
  });
  connect(panel, &ChatPanel::infoRequested, this,
          [this, panel](const QString& convId) { openConversationInfo(panel, convId); });
  // Answers false when there is no binder, so the caller learns that nothing was loaded.
  panel->loadBackHook = [this, panel](const QString& convId, quint64 seq) {
    return account_.chatBinder() && account_.chatBinder()->loadBackTo(panel, convId, seq);
  };
  // The first function reads a draft, the second saves one. Both look the store up when called:
  // without it a draft reads as empty, and saving returns early.
  panel->input()->setDraftStore(
      [this](const QString& convId) {
        EngineHost* host = account_.engineHost();
        if (!host || !host->store()) return QString();
        return QString::fromStdString(host->store()->draft(convId.toStdString()));
      },
      [this](const QString& convId, const QString& text) {
        EngineHost* host = account_.engineHost();
        if (!host || !host->store()) return;
        // The draft is stamped with the server's time rather than this computer's clock. The
        // result is dropped on purpose, and the steps below run either way.
        static_cast<void>(host->store()->saveDraft(convId.toStdString(), text.toStdString(), serverNowMs()));
        if (!account_.conversationSync()) return;
        // Comes after the save and before the list refresh, so rows taken again do not show the
        // draft the sync had before.
        account_.conversationSync()->invalidateDraft(convId);
        // The list shows the drafts of the chats not shown in the main window (a chat in its own
        // window, a composer let go of): their rows follow now.
        MainWindow* window = account_.mainWindow();
        // With chat A in the main window, a draft saved for B in its own window refreshes the
        // list, while one saved for A does not.
        if (window && window->currentConversationId() != convId && neighbours_.refreshConversationList)
          neighbours_.refreshConversationList();
      });
  // Asked once per panel, since the property above stops a second pass; the call feature must
  // exist before the panel is first shown for its buttons to be wired.
  if (CallWiring* calls = neighbours_.calls ? neighbours_.calls() : nullptr) calls->wireCallButtons(panel);
  wirePanelExtras(panel);
}

// Wires the sticker and coin requests. It has no guard of its own against a second run and relies
// on the one in wireChatPanel.
void ChatWiring::wirePanelExtras(ChatPanel* panel) {
  if (!panel) return;
  QPointer<ChatPanel> weak(panel);
  connect(panel, &ChatPanel::stickersRequested, this, [this, weak](const QString& convId, QWidget* anchor) {
    if (weak && neighbours_.showStickerPanel) neighbours_.showStickerPanel(weak, convId, anchor);
  });
  connect(panel, &ChatPanel::coinRequested, this, [this, weak](const QString& convId, bool redPacket) {
    CoinWiring* coins = neighbours_.coins ? neighbours_.coins() : nullptr;
    if (weak && coins) coins->sendCoin(weak, convId, redPacket);
  });
}

void ChatWiring::openFriendVerification(const QString& userId) {
  // The id comes from a server notice: only a well-formed account id opens a card.
  PeopleWiring* people = this->people();
  if (!account_.mainWindow() || !people || !isAccountUserId(userId)) return;
  FoundUser user;
  user.id = userId;
  // The id of the direct chat is built from both account ids. It serves only to find a cached
  // title, which becomes the nickname on the card; without a title cache the nickname stays empty.
  const QString convId =
      QString::fromStdString(singleConvId(account_.session().user_id.toStdString(), userId.toStdString()));
  if (account_.titleCache()) user.nickname = account_.titleCache()->convTitle(convId);
  people->showNewFriends(user);
}

// Posts the pat and speaks up only on failure; a successful one shows nothing here. The reply may
// arrive after the panel is closed, hence the weak pointer.
void ChatWiring::sendPat(ChatPanel* panel, const QString& convId, const QString& userId) {
  if (convId.isEmpty()) return;
  QJsonObject body;
  body.insert(QStringLiteral("target_id"), userId);
  QPointer<ChatPanel> weak(panel);
  const I18n& i18n = account_.i18n();
  account_.api().request("POST", QStringLiteral("/v1/conversations/") + restPathSegment(convId) + QStringLiteral("/pat"),
                         QJsonDocument(body).toJson(QJsonDocument::Compact), [weak, &i18n](const ApiResult& reply) {
                           if (!weak || reply.ok()) return;
                           // A request that got no answer has no useful server code, so it gets
                           // the general network text.
                           weak->showToast(reply.networkError ? i18n.tr(QStringLiteral("common.network_error"))
                                                              : i18n.errorText(reply.code));
                         });
}

// Shows the outcome of clearHistoryThen as a toast. The error flag is left unused, as the toast
// takes only text.
void ChatWiring::clearChatHistory(ChatPanel* panel, const QString& convId) {
  clearHistoryThen(convId, [panel = QPointer<ChatPanel>(panel)](const QString& text, bool) {
    if (panel) panel->showToast(text);
  });
}

// Asks the server to clear the history and passes the outcome to shown as a text with an error
// flag. The caller must guard what shown touches, since it can run much later. It is not called
// when there is no binder, or when this object is gone before the reply.
void ChatWiring::clearHistoryThen(const QString& convId, std::function<void(const QString& text, bool error)> shown) {
  ChatBinder* binder = account_.chatBinder();
  if (!binder) return;
  QPointer<ChatWiring> self(this);
  const I18n& i18n = account_.i18n();
  const bool sent = binder->clearHistory(convId, [self, convId, shown, &i18n](int code) {
    if (!self) return;
    if (code == 0) {
      // The history is gone only once the server said so.
      if (self->account_.localTips()) self->account_.localTips()->clearConversation(convId);
      shown(i18n.tr(QStringLiteral("chatinfo.cleared")), false);
      return;
    }
    // Code 0 was handled above and -1 means the network failed; other codes are looked up as
    // server errors.
    shown(code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code), true);
  });
  // The request did not leave, so the user hears of it at once instead of waiting for a reply.
  if (!sent) shown(i18n.tr(QStringLiteral("common.network_error")), true);
}

// ---- information panels ----

void ChatWiring::openConversationInfo(ChatPanel* panel, const QString& convId) {
  if (!panel) return;
  // A locked chat shows nothing of itself until it is unlocked.
  if (neighbours_.isPanelGated(panel, convId)) return;
  // The prefix of the id picks the panel: "c_" opens the channel, "s_" the private one, and
  // anything else counts as a group. A new kind of conversation needs its branch before the last
  // one.
  if (convId.startsWith(QLatin1String("c_"))) {
    openChannelInfo(panel, convId);
  } else if (convId.startsWith(QLatin1String("s_"))) {
    openPrivateInfo(panel, convId);
  } else {
    openGroupInfo(panel, convId);
  }
}

// Builds the panel without a parent, connects it fully, and only then hands it to the chat panel
// as its side panel.
void ChatWiring::openPrivateInfo(ChatPanel* panel, const QString& convId) {
  // The reverse of singleConvId: given the conversation id and the own id, it yields the other
  // person.
  const QString peerId =
      QString::fromStdString(peerOfSingleConv(convId.toStdString(), account_.session().user_id.toStdString()));
  const QString name = account_.mainWindow() ? account_.mainWindow()->displayTitle(convId) : QString();
  auto* info = new PrivateInfoPanel(convId, peerId, name, account_.i18n(), nullptr);
  // The second argument of rowFlag chooses the flag: false reads muted, true reads pinned. The
  // values are taken once, on opening.
  info->setSwitches(actions_->rowFlag(convId, false), actions_->rowFlag(convId, true));
  QPointer<ChatPanel> chat(panel);
  connect(info, &PrivateInfoPanel::conversationPatchRequested, actions_.get(), &ConversationActions::patchConversation);
  connect(info, &PrivateInfoPanel::historySearchRequested, this, [this, chat](const QString& id) {
    if (chat) history_->openChatHistory(chat, id);
  });
  // The server's answer may come after the user has closed the panel, so the reply must not hold
  // it by a bare pointer.
  QPointer<PrivateInfoPanel> weakInfo(info);
  connect(info, &PrivateInfoPanel::clearHistoryRequested, this, [this, weakInfo](const QString& id) {
    // The panel says "cleared" only once the server confirmed it.
    clearHistoryThen(id, [weakInfo](const QString& text, bool error) {
      if (weakInfo) weakInfo->setStatusText(text, error);
    });
  });
  connect(info, &PrivateInfoPanel::profileRequested, this, [this](const QString& userId) {
    if (!account_.mainWindow()) return;
    account_.mainWindow()->showAndRaise();
    if (PeopleWiring* people = this->people()) people->showContact(userId);
  });
  // Looked up when the panel opens, not on the click: without a background wiring the request
  // stays unconnected.
  if (BackgroundWiring* backgrounds = neighbours_.backgrounds ? neighbours_.backgrounds() : nullptr) {
    connect(info, &PrivateInfoPanel::backgroundRequested, backgrounds, &BackgroundWiring::pickChatBackground);
  }
  connect(info, &PrivateInfoPanel::createGroupRequested, this, [this](const QString& userId) {
    if (PeopleWiring* people = this->people()) people->createGroupChat(userId);
  });
  if (TitleCache* titles = account_.titleCache()) {
    // With info as the receiver, the connection ends when the panel is destroyed, which is why the
    // lambda can hold it directly. The title cache is looked up again because the account may no
    // longer have it.
    connect(titles, &TitleCache::changed, info, [this, info, convId] {
      if (account_.titleCache()) info->refreshPeer(account_.titleCache()->convTitle(convId));
    });
  }
  connect(info, &PrivateInfoPanel::reportRequested, this, [this, info](const QString& userId) {
    startReport(ReportTarget{QStringLiteral("user"), userId, {}}, info);
  });
  connect(info, &PrivateInfoPanel::closeRequested, this, [chat] {
    if (chat) chat->closeSidePanel();
  });
  // Last on purpose: the panel appears with its requests already connected.
  panel->showSidePanel(info);
}

// Gathers what the group panel needs into hooks and lets openGroupInfoPanel build it. The hooks
// can run long after this returns, so they hold the chat panel weakly and look up the account's
// parts on use.
void ChatWiring::openGroupInfo(ChatPanel* panel, const QString& convId) {
  GroupInfoHooks h;
  h.engine = account_.engineHost();
  h.titles = account_.titleCache();
  h.muted = actions_->rowFlag(convId, false);
  h.pinned = actions_->rowFlag(convId, true);
  // Built from the contact book on each call, so a friend added while the panel is open can be
  // offered.
  h.friends = [this] {
    TitleCache* titles = account_.titleCache();
    return titles ? groupChatCandidates(titles->contactBook()).entries : QList<PickerEntry>();
  };
  QPointer<ChatPanel> chat(panel);
  // The chat may be gone by the time the panel is ready. Nothing else would take the panel then,
  // so it is deleted here.
  h.show = [chat](GroupInfoPanel* p) {
    if (chat) chat->showSidePanel(p);
    else delete p;
  };
  h.closeSidePanel = [chat] {
    if (chat) chat->closeSidePanel();
  };
  h.patchConversation = [this](const QString& id, const QString& field, bool value) {
    actions_->patchConversation(id, field, value);
  };
  h.searchHistory = [this, chat](const QString& id) {
    if (chat) history_->openChatHistory(chat, id);
  };
  h.report = [this](const QString& groupId, GroupInfoPanel* p) {
    startReport(ReportTarget{QStringLiteral("group"), groupId, {}}, p);
  };
  // The notice is added on this computer under the server's time, so that it sorts among the
  // messages.
  h.removedTip = [this](const QString& id, const QString& userId) {
    if (account_.localTips())
      account_.localTips()->add(id, QStringLiteral("group.sys.removed_by_you"), {{QStringLiteral("user_ids"), userId}},
                                serverNowMs());
  };
  h.openChatWithUser = [this](const QString& userId) {
    // The window comes up first, so the chat does not open behind a hidden one.
    if (neighbours_.showMainWindow) neighbours_.showMainWindow();
    if (account_.mainWindow()) account_.mainWindow()->openChatWithUser(userId);
  };
  h.left = [this](const QString& id) {
    MainWindow* window = account_.mainWindow();
    // The selection is cleared only if the group left is the one on show: leaving one group while
    // another is open keeps the open one.
    if (window && window->currentConversationId() == id) window->clearConversationSelection();
    if (account_.conversationSync()) account_.conversationSync()->refresh();
    if (account_.titleCache()) account_.titleCache()->refresh();
  };
  h.reloadChats = [this](const QString& id) {
    if (account_.chatBinder()) account_.chatBinder()->onConversationChanged(id);
  };
  h.changeAvatar = [this](GroupInfoPanel* p) {
    if (AvatarWiring* avatars = neighbours_.avatars ? neighbours_.avatars() : nullptr) avatars->changeGroupAvatar(p);
  };
  h.setupAvatarVideo = [this](GroupInfoPanel* p) {
    AvatarVideoWiring* videos = neighbours_.avatarVideos ? neighbours_.avatarVideos() : nullptr;
    if (videos) videos->setupGroupAvatarVideo(p);
  };
  // May answer null, in which case there is no panel to connect and the method ends.
  GroupInfoPanel* info = openGroupInfoPanel(account_.api(), convId, account_.session().user_id, account_.i18n(), h);
  if (!info) return;
  // The panel says "cleared" only once the server confirmed it.
  QPointer<GroupInfoPanel> weakInfo(info);
  // Clearing the history is not among the hooks above; it is a signal of the panel, so it is
  // connected after the panel exists.
  connect(info, &GroupInfoPanel::clearHistoryRequested, this, [this, weakInfo](const QString& id) {
    clearHistoryThen(id, [weakInfo](const QString& text, bool error) {
      if (weakInfo) weakInfo->setStatus(text, error);
    });
  });
}

// Follows the same pattern as openGroupInfo, with channel hooks in place of the friend list and
// member requests, and without a history clearing connection, so the returned panel is not needed.
void ChatWiring::openChannelInfo(ChatPanel* panel, const QString& convId) {
  ChannelInfoHooks h;
  h.engine = account_.engineHost();
  h.titles = account_.titleCache();
  h.muted = actions_->rowFlag(convId, false);
  h.pinned = actions_->rowFlag(convId, true);
  // Captures nothing: what the section needs comes in as arguments, and the parent passed in owns
  // the new widget.
  h.inviteSection = [](ApiClient& api, const QString& id, const I18n& i18n, QWidget* parent) -> QWidget* {
    return new ChannelInviteSection(api, id, i18n, parent, 0);
  };
  QPointer<ChatPanel> chat(panel);
  h.show = [chat](ChannelInfoPanel* p) {
    if (chat) chat->showSidePanel(p);
    else delete p;
  };
  h.patchConversation = [this](const QString& id, const QString& field, bool value) {
    actions_->patchConversation(id, field, value);
  };
  h.report = [this](const QString& channelId, ChannelInfoPanel* p) {
    startReport(ReportTarget{QStringLiteral("channel"), channelId, {}}, p);
  };
  h.refreshTitles = [this] {
    if (account_.titleCache()) account_.titleCache()->refresh();
  };
  h.closeSidePanel = [chat] {
    if (chat) chat->closeSidePanel();
  };
  // Needs both the chat panel and the binder, and does nothing if either has gone.
  h.reloadChannelInChat = [this, chat] {
    if (chat && account_.chatBinder()) account_.chatBinder()->reloadChannel(chat);
  };
  h.left = [this](const QString& id) {
    MainWindow* window = account_.mainWindow();
    if (window && window->currentConversationId() == id) window->clearConversationSelection();
    if (account_.conversationSync()) account_.conversationSync()->refresh();
    if (account_.titleCache()) account_.titleCache()->refresh();
  };
  h.openConversation = [this](const QString& id) { openJoinedConversation(id); };
  h.changeAvatar = [this](ChannelInfoPanel* p) {
    if (AvatarWiring* avatars = neighbours_.avatars ? neighbours_.avatars() : nullptr) avatars->changeChannelAvatar(p);
  };
  static_cast<void>(openChannelInfoPanel(account_.api(), convId, account_.i18n(), h));
}

void ChatWiring::openJoinedConversation(const QString& convId) {
  // A conversation just joined may be missing from the list and the titles, so both are refreshed
  // before it is shown. This happens ahead of the window test and so also without a main window.
  if (account_.conversationSync()) account_.conversationSync()->refresh();
  if (account_.titleCache()) account_.titleCache()->refresh();
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  // The tab is switched first, because the conversation might otherwise be selected under another
  // tab.
  window->showChatsTab();
  window->showConversation(convId);
}

void ChatWiring::startReport(const ReportTarget& target, QWidget* from) {
  // Without a source widget the report starts from the main window. There is no flow when the
  // account has no engine host, and the request is then dropped.
  if (reportFlow_) reportFlow_->startReport(target, from ? from : account_.mainWindow());
}

// ---- reminders ----

void ChatWiring::showReminderToast(const MessageReminder& reminder) {
  const I18n& i18n = account_.i18n();
  MainWindow* window = account_.mainWindow();
  QString title = i18n.tr(QStringLiteral("remind.notify_title"));
  const QString convTitle = window ? window->displayTitle(reminder.convId) : QString();
  // A chat titled Team gives the translated title followed by " · Team"; with no window or no
  // title, the translated part stands alone.
  if (!convTitle.isEmpty()) title += QStringLiteral(" · ") + convTitle;
  // Remembered before anything is shown, because a click brings back at most the conversation, not
  // the message. There is one place for this, so a later reminder replaces an earlier one.
  reminderConvId_ = reminder.convId;
  reminderSeq_ = reminder.seq;
  if (NotifySound* sound = neighbours_.notifySound ? neighbours_.notifySound() : nullptr) sound->play();
  // The window asks for attention only when none of the program's windows is active.
  if (window && !QApplication::activeWindow()) QApplication::alert(window);

  // A due reminder is never dropped: the tray, else the desktop's notifications, else the window.
  TrayIcon* tray = neighbours_.trayIcon ? neighbours_.trayIcon() : nullptr;
  // An icon that exists but is not shown does not count, and the reminder then goes on to the next
  // way.
  if (tray && neighbours_.trayIconVisible && neighbours_.trayIconVisible()) {
    tray->showNotification(reminder.convId, title, reminder.text);
    return;
  }
  if (DesktopNotifications::isAvailable()) {
    // Made on first use and kept, so the click is connected once. Its lambda reads the remembered
    // conversation and message at the time of the click, not of the connection.
    if (!reminderNotifications_) {
      reminderNotifications_ = std::make_unique<DesktopNotifications>();
      connect(reminderNotifications_.get(), &DesktopNotifications::clicked, this,
              [this] { openConversationAt(reminderConvId_, reminderSeq_); });
    }
    reminderNotifications_->show(title, reminder.text, kReminderNotifyTimeoutMs);
    return;
  }
  if (window) window->chatPanel()->showToast(title + QStringLiteral(": ") + reminder.text);
}

// Brings the main window up, then goes to the message. The window is looked up again after it is
// shown instead of relying on the first test.
void ChatWiring::openConversationAt(const QString& convId, quint64 seq) {
  if (!account_.mainWindow() || convId.isEmpty()) return;
  if (neighbours_.showMainWindow) neighbours_.showMainWindow();
  if (account_.mainWindow()) account_.mainWindow()->locateMessage(convId, seq);
}

// Tells the caller whether this conversation had a remembered reminder and was opened at its
// message; on false nothing has been opened.
bool ChatWiring::openRemindedConversation(const QString& convId) {
  // A message number of 0 means that no reminder is waiting.
  if (reminderSeq_ == 0 || convId != reminderConvId_) return false;
  // The number is taken and set to 0 before the chat opens, so a reminder is used up once. With 42
  // remembered, the first call goes to message 42 and a second one for the same chat returns
  // false.
  openConversationAt(convId, std::exchange(reminderSeq_, 0));
  return true;
}

void ChatWiring::openReminders() {
  MainWindow* main = account_.mainWindow();
  if (!reminders_ || !main) return;
  // One dialog at a time: a second request brings the open one to the front.
  if (remindersDialog_) {
    remindersDialog_->raise();
    remindersDialog_->activateWindow();
    return;
  }
  // The title function is kept by the dialog, so it holds the window weakly and gives an empty
  // title once the window is gone.
  QPointer<MainWindow> window(main);
  auto* dialog = new RemindersDialog(
      reminders_.get(), account_.i18n(),
      [window](const QString& convId) { return window ? window->displayTitle(convId) : QString(); }, main);
  // Closing deletes the dialog, which sets the guarded pointer remindersDialog_ to null, and the
  // next request builds a new one.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  remindersDialog_ = dialog;
  connect(dialog, &RemindersDialog::openRequested, this,
          [this](const QString& convId, qulonglong seq) { openConversationAt(convId, seq); });
  dialog->show();
}

}  // namespace pellumo::desktop
