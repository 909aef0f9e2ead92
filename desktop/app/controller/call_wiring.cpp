// The account's calls: the one-to-one controller and the group call session with their windows,
// the ways the user starts, joins and fills calls, and the member picker they share.
#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "core/models/conv_ids.h"
#include "desktop/app/controller/call_wiring.h"

#include "desktop/app/controller/account.h"
#include "desktop/app/controller/call_media_defaults.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/auth/session.h"
#include "desktop/calls/call_controller.h"
#include "desktop/calls/call_permissions.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_bar.h"
#include "desktop/calls/group_call_session.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/calls/group_calls.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/directory/avatar_binding.h"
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
// Candidates named and sorted up front; a longer list is named row by row as the picker shows it.
constexpr qsizetype kNamedPickerLimit = 2000;
// The one value of EngineHost::connectionStateChanged at which the one-to-one controller is told
// to reconcile; other states are passed over.
constexpr int kOnlineState = 4;
// The corners of the one-to-one window's avatar and of the group window's tiles.
constexpr int kCallAvatarRadius = 10;
constexpr int kTileAvatarRadius = 8;
// A group's conversation id is this prefix before the bare group id: "g_42" gives "42" to the
// group calls, while the title cache and the member list get the prefix put back. Other
// conversation ids are treated as one-to-one.
const QString kGroupPrefix = QStringLiteral("g_");

// A ringing session does not count as busy here, so a ringing group call does not by itself stop
// startConversationCall; endCalls adds Ringing itself. No session counts as not busy.
bool groupSessionBusy(const GroupCallSession* session) {
  return session != nullptr &&
         (session->state() == GroupCallSession::Joining || session->state() == GroupCallSession::InCall);
}

}  // namespace

// The order matters: createGroupCalls sets a busy hook on callController_ without a null check, so
// the one-to-one controller has to exist first, and the panels come last because applyCallButtons
// turns their buttons on by which call objects exist.
CallWiring::CallWiring(Account& account, const ControllerSeams& seams, PeopleWiring* people)
    : account_(account), seams_(seams) {
  installDefaultCallCameras();
  const bool dark = account_.themeController() && account_.themeController()->isDark();

  callController_ = std::make_unique<CallController>(
      account_.api(), account_.selfId(), seams_.callMedia ? seams_.callMedia : defaultCallMediaFactory(), nullptr);
  auto peerTitle = [this](const QString& userId) -> QString {
    if (!account_.titleCache()) return {};
    return account_.titleCache()->convTitle(
        QString::fromStdString(singleConvId(account_.selfId().toStdString(), userId.toStdString())));
  };
  callWindow_ = std::make_unique<CallWindow>(callController_.get(), account_.i18n(), peerTitle, dark);
  callWindow_->setAvatarBinder([](QLabel* label, const QString& userId, const QString& name) {
    bindAvatar(label, userId, name, kCallAvatarRadius);
  });
  connect(account_.engineHost(), &EngineHost::notifiedPayload, callController_.get(), &CallController::handlePush);

  if (account_.mainWindow() && people) {
    if (ContactDetail* detail = people->contactDetail()) {
      detail->setCallVisible(true);
      connect(detail, &ContactDetail::callRequested, this, [this](const QString& userId) { startCallTo(userId, false); });
      detail->setVideoCallVisible(true);
      connect(detail, &ContactDetail::videoCallRequested, this,
              [this](const QString& userId) { startCallTo(userId, true); });
    }
  }

  createGroupCalls(dark);

  // The controller, not this object, is the connection's context, so the handler is cut off as
  // soon as the destructor resets callController_, while the group call objects are still being
  // taken down.
  connect(account_.engineHost(), &EngineHost::connectionStateChanged, callController_.get(), [this](int state) {
    if (state == kOnlineState && callController_) callController_->reconcile();
  });

  // Panels wired before the calls existed learn their call buttons now.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (ChatPanel* panel : top->findChildren<ChatPanel*>()) {
      if (panel->property("groupInfoWired").toBool()) wireCallButtons(panel);
    }
  }
}

// Calls are ended before their objects go, and each window goes before the controller or session
// whose raw pointer it was given. The group session is taken down second; its busy hook then finds
// callController_ null, and hasActiveCall returns false.
CallWiring::~CallWiring() {
  if (callController_) callController_->dropCurrentCall();
  callWindow_.reset();
  callController_.reset();
  if (groupCallSession_) groupCallSession_->hangup();
  groupCallWindow_.reset();
  groupCallSession_.reset();
}

void CallWiring::createGroupCalls(bool dark) {
  if (account_.groupCalls()) {
    groupCallSession_ = std::make_unique<GroupCallSession>(
        account_.groupCalls(), seams_.groupCallMedia ? seams_.groupCallMedia : defaultGroupCallMediaFactory(), nullptr);
    // The two kinds of call learn of each other through a pair of hooks: the group session asks
    // about a one-to-one call not yet ended, and callController_, below, asks whether the group
    // session is joining or in a call.
    groupCallSession_->setBusyHook([this] { return hasActiveCall(); });
    // The user's own name is the session's nickname when there is one; everybody else, and a user
    // without a nickname, goes through the title cache. Without a cache the name is empty.
    auto memberName = [this](const QString& groupId, const QString& userId) -> QString {
      if (userId == account_.selfId() && !account_.session().nickname.isEmpty()) return account_.session().nickname;
      return account_.titleCache() ? account_.titleCache()->memberName(kGroupPrefix + groupId, userId) : QString();
    };
    auto groupTitle = [this](const QString& groupId) -> QString {
      return account_.titleCache() ? account_.titleCache()->convTitle(kGroupPrefix + groupId) : QString();
    };
    groupCallWindow_ = std::make_unique<GroupCallWindow>(groupCallSession_.get(), account_.i18n(), memberName, groupTitle, dark);
    groupCallWindow_->setAvatarBinder([](QLabel* label, const QString& userId, const QString& name) {
      bindAvatar(label, userId, name, kTileAvatarRadius);
    });
    connect(groupCallWindow_.get(), &GroupCallWindow::addMemberRequested, this, &CallWiring::inviteToGroupCall);
    callController_->setBusyHook([this] { return groupSessionBusy(groupCallSession_.get()); });
    connect(groupCallSession_.get(), &GroupCallSession::notice, this, [this](const QString& key, int code) {
      if (!account_.mainWindow() || !account_.mainWindow()->chatPanel()) return;
      account_.mainWindow()->chatPanel()->showToast(code != 0 ? account_.i18n().errorText(code) : account_.i18n().tr(key));
    });
  }
}

bool CallWiring::hasActiveCall() const {
  return callController_ && callController_->current() && callController_->current()->state != CallState::Ended;
}

bool CallWiring::endCalls(std::function<void()> answered) {
  const bool oneToOne = callController_ && callController_->isBusy();
  const bool group = groupCallSession_ && (groupCallSession_->state() == GroupCallSession::Ringing ||
                                           groupSessionBusy(groupCallSession_.get()));
  if (!oneToOne && !group) return false;
  // Counts the answers still due, and is set in full before either call is ended, so an answer
  // that comes at once cannot finish the count early. With both calls running it starts at 2: the
  // first answer makes it 1, the second makes it 0 and runs `answered`.
  auto left = std::make_shared<int>(int(oneToOne) + int(group));
  auto one = [left, answered = std::move(answered)] {
    if (--*left == 0 && answered) answered();
  };
  if (oneToOne) callController_->dropCurrentCall(one);
  if (group) groupCallSession_->hangup(one);
  return true;
}

// ---- chat panels ----

void CallWiring::wireCallButtons(ChatPanel* panel) {
  if (panel == nullptr) return;
  // Runs on every call, so a panel wired earlier still gets its buttons brought up to date; the
  // callsWired property keeps the connections and the bar below from being added twice.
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
  auto* bar = new GroupCallBar(account_.i18n(), panel);
  panel->installBodyBar(ChatPanel::BodySlot::GroupCallBar, bar);
  connect(bar, &GroupCallBar::joinRequested, this, [this, weak] {
    if (!weak || !groupCallSession_) return;
    // Read at the click, not when wired, because the same panel shows one conversation after
    // another and the bar stays with it.
    const QString convId = weak->conversationId();
    if (convId.startsWith(kGroupPrefix)) joinGroupCall(convId.mid(kGroupPrefix.size()));
  });
}

void CallWiring::applyCallButtons(ChatPanel* panel) const {
  panel->setVoiceCallsEnabled(callController_ != nullptr);
  panel->setGroupCallsEnabled(groupCallSession_ != nullptr);
  panel->setVideoCallsEnabled(true);
}

// ---- starting and joining ----

void CallWiring::startConversationCall(const QString& convId, bool video) {
  if (!callController_) return;
  if (groupSessionBusy(groupCallSession_.get())) {
    if (account_.mainWindow() && account_.mainWindow()->chatPanel())
      account_.mainWindow()->chatPanel()->showToast(account_.i18n().tr(QStringLiteral("call.busy_self")));
    return;
  }
  const QString peer = QString::fromStdString(peerOfSingleConv(convId.toStdString(), account_.selfId().toStdString()));
  if (peer.isEmpty()) return;
  startCallTo(peer, video);
}

void CallWiring::startCallTo(const QString& userId, bool video) {
  QPointer<CallWiring> self(this);
  // The call starts only from the permission callback. Should that run after this object is gone,
  // the weak pointer turns it into nothing.
  ensureCallPermissions(account_.mainWindow(), account_.i18n(), video, [self, userId, video] {
    if (self && self->callController_) self->callController_->startCall(userId, video);
  });
}

void CallWiring::joinGroupCall(const QString& groupId) {
  if (!groupCallSession_ || !account_.groupCalls()) return;
  // The running call's media decides which permissions are asked for; a group with no known call
  // is treated as voice. The join itself passes only the group id.
  const std::optional<GroupCallInfo> known = account_.groupCalls()->callForGroup(groupId);
  const bool video = known && known->media == QLatin1String("video");
  QPointer<CallWiring> self(this);
  ensureCallPermissions(account_.mainWindow(), account_.i18n(), video, [self, groupId] {
    if (self && self->groupCallSession_) static_cast<void>(self->groupCallSession_->joinGroup(groupId));
  });
}

void CallWiring::startGroupCall(ChatPanel* panel, const QString& convId, bool video) {
  if (!groupCallSession_ || !account_.groupCalls() || panel == nullptr) return;
  const QString groupId = convId.mid(kGroupPrefix.size());
  // A group with a call under way is joined instead of given a second one, without the member
  // picker, and `video` is dropped in favour of that call's own media.
  if (account_.groupCalls()->callForGroup(groupId)) {
    joinGroupCall(groupId);
    return;
  }
  if (hasActiveCall()) {
    panel->showToast(account_.i18n().tr(QStringLiteral("call.busy_self")));
    return;
  }
  QPointer<CallWiring> self(this);
  QPointer<ChatPanel> weak(panel);
  ensureCallPermissions(account_.mainWindow(), account_.i18n(), video, [self, weak, groupId, video] {
    if (!self || !weak) return;
    // The caller takes one of the 16 places, so at most 15 others can be picked, while the
    // full-call tip still names 16.
    const int picks = kGroupCallCapacity - 1;
    self->pickGroupMembers(weak, groupId, {}, picks, kGroupCallCapacity, [self, groupId, video](const QList<QString>& ids) {
      if (self && self->groupCallSession_) static_cast<void>(self->groupCallSession_->start(groupId, video, ids));
    });
  });
}

void CallWiring::inviteToGroupCall(const QString& groupId, const QList<QString>& inCall) {
  if (!groupCallSession_ || !groupCallWindow_) return;
  int limit = kGroupCallCapacity;
  // The server's limit counts only when it is at least 1; otherwise 16 stands. With a limit of 32
  // and 30 ids in `inCall`, 2 places are free and the picker allows two picks; at 32 ids none are,
  // and the window shows the full-call notice.
  if (const std::optional<GroupCallInfo> call = groupCallSession_->currentCall(); call && call->maxParticipants >= 1)
    limit = call->maxParticipants;
  const int free = limit - int(inCall.size());
  // Has to stop here: pickGroupMembers takes a limit of 0 as no limit, so a full call would
  // otherwise offer unlimited picks.
  if (free <= 0) {
    groupCallWindow_->showNotice(
        account_.i18n().trCount(QStringLiteral("call.group_full_tip"), limit,
                                {{QStringLiteral("max"), QString::number(limit)}}));
    return;
  }
  QPointer<CallWiring> self(this);
  pickGroupMembers(groupCallWindow_.get(), groupId, inCall, free, limit, [self](const QList<QString>& ids) {
    if (self && self->groupCallSession_) self->groupCallSession_->invite(ids, [](int, const QList<QString>&) {});
  });
}

// ---- member picking ----

void CallWiring::pickGroupMembers(QObject* parent, const QString& groupId, const QList<QString>& fixedIds, int limit,
                                     int capacity, std::function<void(const QList<QString>&)> then) {
  auto* manager = new GroupManager(account_.api(), kGroupPrefix + groupId, account_.selfId(), this);
  QPointer<QObject> owner(parent);
  // The picker is built once, when the member list has arrived, or never.
  auto done = std::make_shared<bool>(false);
  // Runs on each `changed` signal until the members are loaded. `done` is shared with the gone,
  // failed and timeout handlers below, so whichever comes first settles the request and the rest
  // do nothing.
  auto build = [this, manager, owner, groupId, fixedIds, limit, capacity, then, done] {
    if (*done || !manager->membersLoaded()) return;
    *done = true;
    // Deletion waits for the event loop, so the member list read below is still there.
    manager->deleteLater();
    if (!owner || !account_.titleCache()) return;
    QHash<QString, QPair<QString, QString>> pinyin;
    for (const ContactEntry& entry : account_.titleCache()->contactBook().sorted())
      pinyin.insert(QString::fromStdString(entry.friendId),
                    {QString::fromStdString(entry.pinyin), QString::fromStdString(entry.pinyinAbbr)});
    const QString convId = kGroupPrefix + groupId;
    QPointer<TitleCache> titles(account_.titleCache());
    const QString unknown = account_.i18n().tr(QStringLiteral("conv.title.user"));
    auto nameOf = [titles, convId, unknown](const QString& userId) {
      const QString name = titles ? titles->memberName(convId, userId) : QString();
      return name.isEmpty() ? unknown : name;
    };
    // A group of 100,000 is not named whole on this thread: its picker names the rows it shows.
    const QList<GroupMember>& members = manager->members();
    // A list of 2,000 members is still named here, one of 2,001 is not: its entries carry an empty
    // name and the dialog gets nameOf instead, which holds the title cache weakly because it may
    // be called later.
    const bool namedUpFront = members.size() <= kNamedPickerLimit;
    QList<PickerEntry> candidates;
    candidates.reserve(members.size());
    for (const GroupMember& member : members) {
      if (member.userId == account_.selfId()) continue;
      const auto pair = pinyin.value(member.userId);
      candidates.append(
          PickerEntry{member.userId, namedUpFront ? nameOf(member.userId) : QString(), pair.first, pair.second});
    }
    const QSet<QString> fixed(fixedIds.begin(), fixedIds.end());
    auto* parentWidget = qobject_cast<QWidget*>(owner.data());
    // On the heap: the parent may close while the picker runs and would delete it with itself.
    const QString title = account_.i18n().tr(QStringLiteral("call.group_select_members"));
    QPointer<MemberPickerDialog> picker =
        namedUpFront ? new MemberPickerDialog(account_.i18n(), title, candidates, fixed, 1, parentWidget)
                     : new MemberPickerDialog(account_.i18n(), title, candidates, nameOf, fixed, 1, parentWidget);
    if (limit > 0)
      picker->setMaxPicks(limit, account_.i18n().trCount(QStringLiteral("call.group_full_tip"), capacity,
                                          {{QStringLiteral("max"), QString::number(capacity)}}));
    QPointer<CallWiring> self(this);
    // exec runs its own event loop, in which this object or the picker can be destroyed, so both
    // are checked before anything else is touched. The ids are copied out before the dialog is
    // deleted, and an accepted but empty choice counts as none.
    const int result = seams_.runCallPicker ? seams_.runCallPicker(*picker) : picker->exec();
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
    // Only a chat panel shows the failure; when the picker was asked for by the group call window,
    // the cast gives null and the request ends silently.
    auto* panel = qobject_cast<ChatPanel*>(owner.data());
    if (panel == nullptr) return;
    panel->showToast(code == -1 ? account_.i18n().tr(QStringLiteral("common.network_error")) : account_.i18n().errorText(code));
  });
  // The manager is the timer's context, so deleting it earlier cancels the timeout.
  QTimer::singleShot(kMembersWaitMs, manager, [manager, done] {
    if (*done) return;
    *done = true;
    manager->deleteLater();
  });
  // Started last, so that a signal sent from within load still finds its handlers.
  manager->load();
}

}  // namespace pellumo::desktop
