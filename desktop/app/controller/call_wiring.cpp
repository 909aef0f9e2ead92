// The account's calls: the one-to-one controller and the group call session with their windows,
// the ways the user starts, joins and fills calls, and the member picker they share.
#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "core/models/conv_ids.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/call_media_defaults.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/calls/call_controller.h"
#include "desktop/calls/call_permissions.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_bar.h"
#include "desktop/calls/group_call_session.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/calls/group_calls.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/directory/title_cache.h"
#include "desktop/groups/group_manager.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"

namespace pellumo::desktop {
namespace {

// Everyone a group call may hold, the caller included, unless the server says otherwise.
constexpr int kGroupCallCapacity = 16;
// How long the picker waits for the member list before it gives up.
constexpr int kMembersWaitMs = 10000;
constexpr int kOnlineState = 4;
const QString kGroupPrefix = QStringLiteral("g_");

bool groupSessionBusy(const GroupCallSession* session) {
  return session != nullptr &&
         (session->state() == GroupCallSession::Joining || session->state() == GroupCallSession::InCall);
}

}  // namespace

void AppController::setCallMediaFactories(CallMediaFactory oneToOne, GroupCallMediaFactory group) {
  callMediaFactory_ = std::move(oneToOne);
  groupCallMediaFactory_ = std::move(group);
}

bool AppController::hasActiveCall() const {
  return callController_ && callController_->current() && callController_->current()->state != CallState::Ended;
}

void AppController::setupCalls() {
  if (!session_ || !engineHost_) return;
  installDefaultCallCameras();
  const bool dark = themeController_ && themeController_->isDark();

  callWindow_.reset();
  callController_ = std::make_unique<CallController>(
      *api_, session_->user_id, callMediaFactory_ ? callMediaFactory_ : defaultCallMediaFactory(), nullptr);
  auto peerTitle = [this](const QString& userId) -> QString {
    if (!titleCache_ || !session_) return {};
    return titleCache_->convTitle(
        QString::fromStdString(singleConvId(session_->user_id.toStdString(), userId.toStdString())));
  };
  callWindow_ = std::make_unique<CallWindow>(callController_.get(), i18n_, peerTitle, dark);
  connect(engineHost_.get(), &EngineHost::notifiedPayload, callController_.get(), &CallController::handlePush);

  if (mainWindow_ && people_) {
    if (ContactDetail* detail = people_->contactDetail()) {
      detail->setCallVisible(true);
      connect(detail, &ContactDetail::callRequested, this, [this](const QString& userId) { startCallTo(userId, false); });
      detail->setVideoCallVisible(true);
      connect(detail, &ContactDetail::videoCallRequested, this,
              [this](const QString& userId) { startCallTo(userId, true); });
    }
  }

  if (groupCalls_) {
    groupCallWindow_.reset();
    groupCallSession_ = std::make_unique<GroupCallSession>(
        groupCalls_.get(), groupCallMediaFactory_ ? groupCallMediaFactory_ : defaultGroupCallMediaFactory(), nullptr);
    groupCallSession_->setBusyHook([this] { return hasActiveCall(); });
    auto memberName = [this](const QString& groupId, const QString& userId) -> QString {
      if (session_ && userId == session_->user_id && !session_->nickname.isEmpty()) return session_->nickname;
      return titleCache_ ? titleCache_->memberName(kGroupPrefix + groupId, userId) : QString();
    };
    auto groupTitle = [this](const QString& groupId) -> QString {
      return titleCache_ ? titleCache_->convTitle(kGroupPrefix + groupId) : QString();
    };
    groupCallWindow_ = std::make_unique<GroupCallWindow>(groupCallSession_.get(), i18n_, memberName, groupTitle, dark);
    connect(groupCallWindow_.get(), &GroupCallWindow::addMemberRequested, this, &AppController::inviteToGroupCall);
    callController_->setBusyHook([this] { return groupSessionBusy(groupCallSession_.get()); });
    connect(groupCallSession_.get(), &GroupCallSession::notice, this, [this](const QString& key, int code) {
      if (!mainWindow_ || !mainWindow_->chatPanel()) return;
      mainWindow_->chatPanel()->showToast(code != 0 ? i18n_.errorText(code) : i18n_.tr(key));
    });
  }

  connect(engineHost_.get(), &EngineHost::connectionStateChanged, callController_.get(), [this](int state) {
    if (state == kOnlineState && callController_) callController_->reconcile();
  });

  // Panels wired before the calls existed learn their call buttons now.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (ChatPanel* panel : top->findChildren<ChatPanel*>()) {
      if (panel->property("groupInfoWired").toBool()) wireCallButtons(panel);
    }
  }
}

void AppController::teardownCalls() {
  if (callController_) callController_->dropCurrentCall();
  callWindow_.reset();
  callController_.reset();
  if (groupCallSession_) groupCallSession_->hangup();
  groupCallWindow_.reset();
  groupCallSession_.reset();
}

// ---- chat panels ----

void AppController::wireCallButtons(ChatPanel* panel) {
  if (panel == nullptr) return;
  applyCallButtons(panel);
  if (panel->property("callsWired").toBool()) return;
  panel->setProperty("callsWired", true);
  QPointer<ChatPanel> weak(panel);
  connect(panel, &ChatPanel::callRequested, this, [this, weak](const QString& convId, bool video) {
    if (!weak) return;
    if (convId.startsWith(kGroupPrefix)) {
      startGroupCall(weak, convId, video);
    } else {
      startConversationCall(convId, video);
    }
  });
  auto* bar = new GroupCallBar(i18n_, panel);
  panel->installBodyBar(ChatPanel::BodySlot::GroupCallBar, bar);
  connect(bar, &GroupCallBar::joinRequested, this, [this, weak] {
    if (!weak || !groupCallSession_) return;
    const QString convId = weak->conversationId();
    if (convId.startsWith(kGroupPrefix)) joinGroupCall(convId.mid(kGroupPrefix.size()));
  });
}

void AppController::applyCallButtons(ChatPanel* panel) const {
  panel->setVoiceCallsEnabled(callController_ != nullptr);
  panel->setGroupCallsEnabled(groupCallSession_ != nullptr);
  panel->setVideoCallsEnabled(true);
}

// ---- starting and joining ----

void AppController::startConversationCall(const QString& convId, bool video) {
  if (!callController_ || !session_) return;
  if (groupSessionBusy(groupCallSession_.get())) {
    if (mainWindow_ && mainWindow_->chatPanel())
      mainWindow_->chatPanel()->showToast(i18n_.tr(QStringLiteral("call.busy_self")));
    return;
  }
  const QString peer = QString::fromStdString(peerOfSingleConv(convId.toStdString(), session_->user_id.toStdString()));
  if (peer.isEmpty()) return;
  startCallTo(peer, video);
}

void AppController::startCallTo(const QString& userId, bool video) {
  QPointer<AppController> self(this);
  ensureCallPermissions(mainWindow_.data(), i18n_, video, [self, userId, video] {
    if (self && self->callController_) self->callController_->startCall(userId, video);
  });
}

void AppController::joinGroupCall(const QString& groupId) {
  if (!groupCallSession_ || !groupCalls_) return;
  const std::optional<GroupCallInfo> known = groupCalls_->callForGroup(groupId);
  const bool video = known && known->media == QLatin1String("video");
  QPointer<AppController> self(this);
  ensureCallPermissions(mainWindow_.data(), i18n_, video, [self, groupId] {
    if (self && self->groupCallSession_) static_cast<void>(self->groupCallSession_->joinGroup(groupId));
  });
}

void AppController::startGroupCall(ChatPanel* panel, const QString& convId, bool video) {
  if (!groupCallSession_ || !groupCalls_ || panel == nullptr) return;
  const QString groupId = convId.mid(kGroupPrefix.size());
  if (groupCalls_->callForGroup(groupId)) {
    joinGroupCall(groupId);
    return;
  }
  if (hasActiveCall()) {
    panel->showToast(i18n_.tr(QStringLiteral("call.busy_self")));
    return;
  }
  QPointer<AppController> self(this);
  QPointer<ChatPanel> weak(panel);
  ensureCallPermissions(mainWindow_.data(), i18n_, video, [self, weak, groupId, video] {
    if (!self || !weak) return;
    const int picks = kGroupCallCapacity - 1;
    self->pickGroupMembers(weak, groupId, {}, picks, kGroupCallCapacity, [self, groupId, video](const QList<QString>& ids) {
      if (self && self->groupCallSession_) static_cast<void>(self->groupCallSession_->start(groupId, video, ids));
    });
  });
}

void AppController::inviteToGroupCall(const QString& groupId, const QList<QString>& inCall) {
  if (!groupCallSession_ || !groupCallWindow_) return;
  int limit = kGroupCallCapacity;
  if (const std::optional<GroupCallInfo> call = groupCallSession_->currentCall(); call && call->maxParticipants >= 1)
    limit = call->maxParticipants;
  const int free = limit - int(inCall.size());
  if (free <= 0) {
    groupCallWindow_->showNotice(
        i18n_.tr(QStringLiteral("call.group_full_tip"), {{QStringLiteral("max"), QString::number(limit)}}));
    return;
  }
  QPointer<AppController> self(this);
  pickGroupMembers(groupCallWindow_.get(), groupId, inCall, free, limit, [self](const QList<QString>& ids) {
    if (self && self->groupCallSession_) self->groupCallSession_->invite(ids, [](int, const QList<QString>&) {});
  });
}

// ---- member picking ----

void AppController::pickGroupMembers(QObject* parent, const QString& groupId, const QList<QString>& fixedIds, int limit,
                                     int capacity, std::function<void(const QList<QString>&)> then) {
  if (!session_ || !api_) return;
  auto* manager = new GroupManager(*api_, kGroupPrefix + groupId, session_->user_id, this);
  QPointer<QObject> owner(parent);
  // The picker is built once, when the member list has arrived, or never.
  auto done = std::make_shared<bool>(false);
  auto build = [this, manager, owner, groupId, fixedIds, limit, capacity, then, done] {
    if (*done || !manager->membersLoaded()) return;
    *done = true;
    manager->deleteLater();
    if (!owner || !titleCache_ || !session_) return;
    QHash<QString, QPair<QString, QString>> pinyin;
    for (const ContactEntry& entry : titleCache_->contactBook().sorted())
      pinyin.insert(QString::fromStdString(entry.friendId),
                    {QString::fromStdString(entry.pinyin), QString::fromStdString(entry.pinyinAbbr)});
    QList<PickerEntry> candidates;
    const QString convId = kGroupPrefix + groupId;
    for (const GroupMember& member : manager->members()) {
      if (member.userId == session_->user_id) continue;
      QString name = titleCache_->memberName(convId, member.userId);
      if (name.isEmpty()) name = i18n_.tr(QStringLiteral("conv.title.user"));
      const auto pair = pinyin.value(member.userId);
      candidates.append(PickerEntry{member.userId, name, pair.first, pair.second});
    }
    const QSet<QString> fixed(fixedIds.begin(), fixedIds.end());
    auto* parentWidget = qobject_cast<QWidget*>(owner.data());
    // On the heap: the parent may close while the picker runs and would delete it with itself.
    QPointer<MemberPickerDialog> picker = new MemberPickerDialog(
        i18n_, i18n_.tr(QStringLiteral("call.group_select_members")), candidates, fixed, 1, parentWidget);
    if (limit > 0)
      picker->setMaxPicks(limit, i18n_.tr(QStringLiteral("call.group_full_tip"),
                                          {{QStringLiteral("max"), QString::number(capacity)}}));
    QPointer<AppController> self(this);
    const int result = runCallPicker ? runCallPicker(*picker) : picker->exec();
    if (!self || !picker) return;
    const QStringList picked = picker->pickedIds();
    delete picker.data();
    if (result == QDialog::Accepted && !picked.isEmpty()) then(picked);
  };
  connect(manager, &GroupManager::changed, this, build);
  connect(manager, &GroupManager::gone, this, [manager, done] {
    if (*done) return;
    *done = true;
    manager->deleteLater();
  });
  connect(manager, &GroupManager::loadFailed, this, [this, manager, owner, done](int code) {
    if (*done) return;
    *done = true;
    manager->deleteLater();
    auto* panel = qobject_cast<ChatPanel*>(owner.data());
    if (panel == nullptr) return;
    panel->showToast(code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code));
  });
  QTimer::singleShot(kMembersWaitMs, manager, [manager, done] {
    if (*done) return;
    *done = true;
    manager->deleteLater();
  });
  manager->load();
}

}  // namespace pellumo::desktop
