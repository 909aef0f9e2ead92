// The controller's chat side: the chat binder and the services behind it, the chat panels'
// requests, the conversation information panels, reports and message reminders.
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVariant>

#include "core/models/conv_ids.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/avatar_video_wiring.h"
#include "desktop/app/controller/avatar_wiring.h"
#include "desktop/app/controller/background_wiring.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/app/controller/coin_wiring.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/settings/local_preferences.h"
#include "desktop/ui/platform_window_hooks.h"
#include "desktop/app/shell/desktop_notifications.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/flows/token_keeper.h"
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
#include "desktop/host/engine_host.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/server_time.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/chat/notices/local_tips.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/remote_config.h"
#include "desktop/settings/oauth_request.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/notify_sound.h"

namespace pellumo::desktop {

namespace {

constexpr int kReminderNotifyTimeoutMs = 10'000;
const char* const kRemindersKey = "msg_reminders";

}  // namespace

RemindersDialog* AppController::remindersDialog() const { return remindersDialog_.data(); }

void AppController::createChatServices() {
  if (!engineHost() || !session_) return;
  const QString selfId = session_->user_id;
  auto* binder = new ChatBinder(engineHost(), api_.get(), i18n_, selfId, nullptr);
  account_->setChatBinder(binder);
  binder->setTitleCache(titleCache());
  binder->unreadCountProvider = [this](const QString& convId) -> quint64 {
    return conversationSync() ? conversationSync()->unreadCount(convId) : 0;
  };
  binder->readSeqProvider = [this](const QString& convId) -> quint64 {
    return conversationSync() ? conversationSync()->readSeq(convId) : 0;
  };
  binder->setUploader(uploader());
  binder->setDownloader(downloader());
  binder->setDerivedFiles(derivedFiles());
  // Received files leave the program only through the opener's safe policy.
  binder->setFileOpener(new FileOpener(&i18n_, binder));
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
  items.targetLanguageProvider = [this] {
    return generalSettings() ? generalSettings()->translationTarget() : QString();
  };
  binder->localOcrAvailable = isOcrAvailable();
  binder->fileLimitMb = [this]() -> qint64 { return remoteConfig_ ? remoteConfig_->fileMaxMb() : 0; };

  reminders_ = std::make_unique<MessageReminders>(
      [this]() -> std::string {
        return engineHost() && engineHost()->store() ? engineHost()->store()->meta(kRemindersKey) : std::string();
      },
      [this](const std::string& text) {
        if (engineHost() && engineHost()->store()) engineHost()->store()->setMeta(kRemindersKey, text);
      });
  connect(reminders_.get(), &MessageReminders::due, this, &AppController::showReminderToast);
  binder->setReminders(reminders_.get());
  connect(binder, &ChatBinder::appLinkRequested, this, &AppController::openAppLink);
  connect(binder, &ChatBinder::friendVerificationRequested, this, &AppController::openFriendVerification);

  // Reads count only while the user can see them: shown, in the active window, not behind a lock.
  binder->readGate = [this](ChatPanel* panel) {
    if (!panel || !panel->isVisible() || !panel->window()->isActiveWindow()) return false;
    return !isChatGated(panel->conversationId());
  };
  connect(binder, &ChatBinder::readReported, this, [this](const QString& convId, qulonglong seq) {
    if (conversationSync()) conversationSync()->markReadLocally(convId, seq);
  });
  connect(binder, &ChatBinder::tokenRejected, this, [this] {
    if (tokenKeeper()) tokenKeeper()->requestRefresh();
  });
  binder->sendBlockHook = [this](const QString& convId) {
    return conversationSync() ? conversationSync()->removalNotice(convId) : QString();
  };
  binder->setChannelInfoFactory(channelInfoFactory(api_.get()));
  binder->setChannelPostCalls(channelPostCalls(api_.get(), selfId, titleCache(), i18n_));
  connect(binder, &ChatBinder::conversationOpenRequested, this, [this](const QString& convId) {
    if (!mainWindow()) return;
    mainWindow()->showChatsTab();
    mainWindow()->showConversation(convId);
  });
  connect(binder, &ChatBinder::reportMessagesRequested, this,
          [this](ChatPanel* panel, const QString& convId, const QList<quint64>& seqs) {
            startReport(ReportTarget{QStringLiteral("message"), convId, seqs}, panel);
          });
  if (conversationSync()) connect(conversationSync(), &ConversationSync::updated, binder, &ChatBinder::refreshPanelBars);
  wireHistoryAndFavorites(binder);
  wireViewers(binder);
  createFileServices(binder);
  binder->setSelfName(session_->nickname.isEmpty() ? session_->user_id : session_->nickname);

  reportFlow_ = std::make_unique<ReportFlow>(*api_, i18n_, options_.apiUrl);
  reportFlow_->setAccessTokenProvider([this] { return session_ ? session_->access_token : QString(); });
  reportFlow_->setLocalFileRecorder([this](const QString& fileId, const QString& path) {
    if (engineHost() && engineHost()->store()) engineHost()->store()->setLocalFile(fileId.toStdString(), path.toStdString());
  });

  chatBinderShow = [this](const QString& convId, ChatPanel* panel) {
    if (!chatBinder() || !panel) return;
    installChatPanelParts(i18n_, panel);
    wireChatPanel(panel);
    chatBinder()->show(convId, panel);
  };
}

void AppController::finishChatServices() {
  if (!chatBinder() || !session_) return;
  chatBinder()->setLocalTips(localTips());
  groupPins_ = std::make_unique<GroupPins>(*api_, nullptr);
  groupPins_->myUserId = session_->user_id;
  auto* pins = new GroupPinsAdapter(groupPins_.get(), i18n_, chatBinder());
  pins->preview = [this](const QJsonObject& message, int maxChars) { return messagePreviewText(message, i18n_, maxChars); };
  chatBinder()->setGroupPins(pins);
  if (groupCalls()) chatBinder()->setGroupCalls(new GroupCallsAdapter(groupCalls(), chatBinder()));
  // Media messages stored while the program was closed or offline go up again.
  chatBinder()->resumeUploads();
}

// ---- chat panels ----

void AppController::wireChatPanel(ChatPanel* panel) {
  if (!panel || panel->property("groupInfoWired").toBool()) return;
  panel->setProperty("groupInfoWired", true);
  panel->setHistoryButtonVisible(true);
  connect(panel, &ChatPanel::historySearchRequested, this,
          [this, panel](const QString& convId) { openChatHistory(panel, convId); });
  connect(panel, &ChatPanel::patRequested, this,
          [this, panel](const QString& convId, const QString& userId) { sendPat(panel, convId, userId); });
  connect(panel, &ChatPanel::profileRequested, this, [this, panel](const QString& userId) {
    if (people_) people_->openAvatarProfile(panel->conversationId(), userId);
  });
  connect(panel, &ChatPanel::infoRequested, this,
          [this, panel](const QString& convId) { openConversationInfo(panel, convId); });
  panel->loadBackHook = [this, panel](const QString& convId, quint64 seq) {
    return chatBinder() && chatBinder()->loadBackTo(panel, convId, seq);
  };
  panel->input()->setDraftStore(
      [this](const QString& convId) {
        if (!engineHost() || !engineHost()->store()) return QString();
        return QString::fromStdString(engineHost()->store()->draft(convId.toStdString()));
      },
      [this](const QString& convId, const QString& text) {
        if (!engineHost() || !engineHost()->store()) return;
        static_cast<void>(engineHost()->store()->saveDraft(convId.toStdString(), text.toStdString(), serverNowMs()));
        if (conversationSync()) conversationSync()->invalidateDraft(convId);
      });
  if (calls_) calls_->wireCallButtons(panel);
  if (favorites_) favorites_->wireChatPanel(panel);
  if (coins_) coins_->wireCoinButton(panel);
}

void AppController::openFriendVerification(const QString& userId) {
  // The id comes from a server notice: only a well-formed account id opens a card.
  if (!mainWindow() || !people_ || !session_ || !isAccountUserId(userId)) return;
  FoundUser user;
  user.id = userId;
  const QString convId = QString::fromStdString(singleConvId(session_->user_id.toStdString(), userId.toStdString()));
  if (titleCache()) user.nickname = titleCache()->convTitle(convId);
  people_->showNewFriends(user);
}

void AppController::sendPat(ChatPanel* panel, const QString& convId, const QString& userId) {
  if (!api_ || convId.isEmpty()) return;
  QJsonObject body;
  body.insert(QStringLiteral("target_id"), userId);
  QPointer<ChatPanel> weak(panel);
  const I18n& i18n = i18n_;
  api_->request("POST", QStringLiteral("/v1/conversations/") + restPathSegment(convId) + QStringLiteral("/pat"),
                QJsonDocument(body).toJson(QJsonDocument::Compact), [weak, &i18n](const ApiResult& reply) {
                  if (!weak || reply.ok()) return;
                  weak->showToast(reply.networkError ? i18n.tr(QStringLiteral("common.network_error"))
                                                     : i18n.errorText(reply.code));
                });
}

void AppController::clearChatHistory(ChatPanel* panel, const QString& convId) {
  clearHistoryThen(convId, [panel = QPointer<ChatPanel>(panel)](const QString& text, bool) {
    if (panel) panel->showToast(text);
  });
}

void AppController::clearHistoryThen(const QString& convId, std::function<void(const QString& text, bool error)> shown) {
  if (!chatBinder()) return;
  QPointer<AppController> self(this);
  const bool sent = chatBinder()->clearHistory(convId, [self, convId, shown](int code) {
    if (!self) return;
    if (code == 0) {
      // The history is gone only once the server said so.
      if (self->localTips()) self->localTips()->clearConversation(convId);
      shown(self->i18n_.tr(QStringLiteral("chatinfo.cleared")), false);
      return;
    }
    shown(code == -1 ? self->i18n_.tr(QStringLiteral("common.network_error")) : self->i18n_.errorText(code), true);
  });
  if (!sent) shown(i18n_.tr(QStringLiteral("common.network_error")), true);
}

// ---- information panels ----

bool AppController::rowFlag(const QString& convId, bool pinned) const {
  if (!conversationSync()) return false;
  const auto* row = conversationSync()->book().find(convId.toStdString());
  if (!row) return false;
  return pinned ? row->pinned : row->muted;
}

void AppController::openConversationInfo(ChatPanel* panel, const QString& convId) {
  if (!panel || !session_) return;
  // A locked chat shows nothing of itself until it is unlocked.
  if (hasChildOfType(panel) || isChatGated(convId)) return;
  if (convId.startsWith(QLatin1String("c_"))) {
    openChannelInfo(panel, convId);
  } else if (convId.startsWith(QLatin1String("s_"))) {
    openPrivateInfo(panel, convId);
  } else {
    openGroupInfo(panel, convId);
  }
}

void AppController::openPrivateInfo(ChatPanel* panel, const QString& convId) {
  const QString peerId = QString::fromStdString(peerOfSingleConv(convId.toStdString(), session_->user_id.toStdString()));
  const QString name = mainWindow() ? mainWindow()->displayTitle(convId) : QString();
  auto* info = new PrivateInfoPanel(convId, peerId, name, i18n_, nullptr);
  info->setSwitches(rowFlag(convId, false), rowFlag(convId, true));
  QPointer<ChatPanel> chat(panel);
  connect(info, &PrivateInfoPanel::conversationPatchRequested, this, &AppController::patchConversation);
  connect(info, &PrivateInfoPanel::historySearchRequested, this, [this, chat](const QString& id) {
    if (chat) openChatHistory(chat, id);
  });
  QPointer<PrivateInfoPanel> weakInfo(info);
  connect(info, &PrivateInfoPanel::clearHistoryRequested, this, [this, weakInfo](const QString& id) {
    // The panel says "cleared" only once the server confirmed it.
    clearHistoryThen(id, [weakInfo](const QString& text, bool) {
      if (weakInfo) weakInfo->setStatusText(text);
    });
  });
  connect(info, &PrivateInfoPanel::profileRequested, this, [this](const QString& userId) {
    if (!mainWindow()) return;
    mainWindow()->showAndRaise();
    if (people_) people_->showContact(userId);
  });
  if (backgrounds_) {
    connect(info, &PrivateInfoPanel::backgroundRequested, backgrounds_.get(), &BackgroundWiring::pickChatBackground);
  }
  connect(info, &PrivateInfoPanel::createGroupRequested, this, [this](const QString& userId) {
    if (people_) people_->createGroupChat(userId);
  });
  if (titleCache()) {
    connect(titleCache(), &TitleCache::changed, info, [this, info, convId] {
      if (titleCache()) info->refreshPeer(titleCache()->convTitle(convId));
    });
  }
  connect(info, &PrivateInfoPanel::reportRequested, this, [this, info](const QString& userId) {
    startReport(ReportTarget{QStringLiteral("user"), userId, {}}, info);
  });
  connect(info, &PrivateInfoPanel::closeRequested, this, [chat] {
    if (chat) chat->closeSidePanel();
  });
  panel->showSidePanel(info);
}

void AppController::openGroupInfo(ChatPanel* panel, const QString& convId) {
  GroupInfoHooks h;
  h.engine = engineHost();
  h.titles = titleCache();
  h.muted = rowFlag(convId, false);
  h.pinned = rowFlag(convId, true);
  h.friends = [this] {
    return titleCache() ? groupChatCandidates(titleCache()->contactBook()).entries : QList<PickerEntry>();
  };
  QPointer<ChatPanel> chat(panel);
  h.show = [chat](GroupInfoPanel* p) {
    if (chat) chat->showSidePanel(p);
    else delete p;
  };
  h.closeSidePanel = [chat] {
    if (chat) chat->closeSidePanel();
  };
  h.patchConversation = [this](const QString& id, const QString& field, bool value) { patchConversation(id, field, value); };
  h.searchHistory = [this, chat](const QString& id) {
    if (chat) openChatHistory(chat, id);
  };
  h.report = [this](const QString& groupId, GroupInfoPanel* p) {
    startReport(ReportTarget{QStringLiteral("group"), groupId, {}}, p);
  };
  h.removedTip = [this](const QString& id, const QString& userId) {
    if (localTips()) localTips()->add(id, QStringLiteral("group.sys.removed_by_you"), {{QStringLiteral("user_ids"), userId}}, serverNowMs());
  };
  h.openChatWithUser = [this](const QString& userId) {
    showMainWindow();
    if (mainWindow()) mainWindow()->openChatWithUser(userId);
  };
  h.left = [this](const QString& id) {
    if (mainWindow() && mainWindow()->currentConversationId() == id) mainWindow()->clearConversationSelection();
    if (conversationSync()) conversationSync()->refresh();
    if (titleCache()) titleCache()->refresh();
  };
  h.reloadChats = [this](const QString& id) {
    if (chatBinder()) chatBinder()->onConversationChanged(id);
  };
  h.changeAvatar = [this](GroupInfoPanel* p) {
    if (avatars_) avatars_->changeGroupAvatar(p);
  };
  h.setupAvatarVideo = [this](GroupInfoPanel* p) {
    if (avatarVideos_) avatarVideos_->setupGroupAvatarVideo(p);
  };
  GroupInfoPanel* info = openGroupInfoPanel(*api_, convId, session_->user_id, i18n_, h);
  if (!info) return;
  // The panel says "cleared" only once the server confirmed it.
  QPointer<GroupInfoPanel> weakInfo(info);
  connect(info, &GroupInfoPanel::clearHistoryRequested, this, [this, weakInfo](const QString& id) {
    clearHistoryThen(id, [weakInfo](const QString& text, bool error) {
      if (weakInfo) weakInfo->setStatus(text, error);
    });
  });
}

void AppController::openChannelInfo(ChatPanel* panel, const QString& convId) {
  ChannelInfoHooks h;
  h.engine = engineHost();
  h.titles = titleCache();
  h.muted = rowFlag(convId, false);
  h.pinned = rowFlag(convId, true);
  h.inviteSection = [](ApiClient& api, const QString& id, const I18n& i18n, QWidget* parent) -> QWidget* {
    return new ChannelInviteSection(api, id, i18n, parent, 0);
  };
  QPointer<ChatPanel> chat(panel);
  h.show = [chat](ChannelInfoPanel* p) {
    if (chat) chat->showSidePanel(p);
    else delete p;
  };
  h.patchConversation = [this](const QString& id, const QString& field, bool value) { patchConversation(id, field, value); };
  h.report = [this](const QString& channelId, ChannelInfoPanel* p) {
    startReport(ReportTarget{QStringLiteral("channel"), channelId, {}}, p);
  };
  h.refreshTitles = [this] {
    if (titleCache()) titleCache()->refresh();
  };
  h.closeSidePanel = [chat] {
    if (chat) chat->closeSidePanel();
  };
  h.reloadChannelInChat = [this, chat] {
    if (chat && chatBinder()) chatBinder()->reloadChannel(chat);
  };
  h.left = [this](const QString& id) {
    if (mainWindow() && mainWindow()->currentConversationId() == id) mainWindow()->clearConversationSelection();
    if (conversationSync()) conversationSync()->refresh();
    if (titleCache()) titleCache()->refresh();
  };
  h.openConversation = [this](const QString& id) {
    if (conversationSync()) conversationSync()->refresh();
    if (titleCache()) titleCache()->refresh();
    if (!mainWindow()) return;
    mainWindow()->showChatsTab();
    mainWindow()->showConversation(id);
  };
  h.changeAvatar = [this](ChannelInfoPanel* p) {
    if (avatars_) avatars_->changeChannelAvatar(p);
  };
  static_cast<void>(openChannelInfoPanel(*api_, convId, i18n_, h));
}

void AppController::startReport(const ReportTarget& target, QWidget* from) {
  if (reportFlow_) reportFlow_->startReport(target, from ? from : mainWindow());
}

// ---- reminders ----

void AppController::showReminderToast(const MessageReminder& reminder) {
  QString title = i18n_.tr(QStringLiteral("remind.notify_title"));
  const QString convTitle = mainWindow() ? mainWindow()->displayTitle(reminder.convId) : QString();
  if (!convTitle.isEmpty()) title += QStringLiteral(" · ") + convTitle;
  reminderConvId_ = reminder.convId;
  reminderSeq_ = reminder.seq;
  if (notifySound_) notifySound_->play();
  if (mainWindow() && !QApplication::activeWindow()) QApplication::alert(mainWindow());

  // A due reminder is never dropped: the tray, else the desktop's notifications, else the window.
  if (tray_ && isTrayIconVisible()) {
    tray_->showNotification(reminder.convId, title, reminder.text);
    return;
  }
  if (DesktopNotifications::isAvailable()) {
    if (!reminderNotifications_) {
      reminderNotifications_ = std::make_unique<DesktopNotifications>();
      connect(reminderNotifications_.get(), &DesktopNotifications::clicked, this,
              [this] { openConversationAt(reminderConvId_, reminderSeq_); });
    }
    reminderNotifications_->show(title, reminder.text, kReminderNotifyTimeoutMs);
    return;
  }
  if (mainWindow()) mainWindow()->chatPanel()->showToast(title + QStringLiteral(": ") + reminder.text);
}

void AppController::openConversationAt(const QString& convId, quint64 seq) {
  if (!mainWindow() || convId.isEmpty()) return;
  showMainWindow();
  if (mainWindow()) mainWindow()->locateMessage(convId, seq);
}

void AppController::openReminders() {
  if (!reminders_ || !mainWindow()) return;
  if (remindersDialog_) {
    remindersDialog_->raise();
    remindersDialog_->activateWindow();
    return;
  }
  QPointer<MainWindow> window(mainWindow());
  auto* dialog = new RemindersDialog(
      reminders_.get(), i18n_, [window](const QString& convId) { return window ? window->displayTitle(convId) : QString(); },
      mainWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  remindersDialog_ = dialog;
  connect(dialog, &RemindersDialog::openRequested, this,
          [this](const QString& convId, qulonglong seq) { openConversationAt(convId, seq); });
  dialog->show();
}

}  // namespace pellumo::desktop
