// The panel's member menu and actions, adding members, join requests, and leaving or dissolving.
#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSet>

#include "desktop/groups/group_manager.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_member_rules.h"
#include "desktop/groups/panel/group_qrcode_dialog.h"
#include "desktop/host/server_time.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/flow_layout.h"
#include "desktop/ui/load_retry_button.h"
#include "desktop/ui/wrap_anywhere_label.h"
#include "desktop/ui/wrapping_button.h"

namespace pellumo::desktop {

namespace {

// A reason from outside may be any length: the block shows a few lines of it.
constexpr qsizetype kReasonTextLimit = 512;
constexpr qsizetype kReasonLines = 6;

// Qt menus take a single '&' as a mnemonic mark and do not draw it, so each one is doubled: "A &
// B" is passed as "A && B" and reads "A & B" on screen.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// What the block shows of a request's reason.
QString joinRequestReason(const GroupJoinRequest& request) {
  // Trimming comes first, so that blank lines around the text do not use up the line limit, and a
  // reason of spaces alone counts as none.
  return clippedParagraphs(request.reason.trimmed(), kReasonTextLimit, kReasonLines);
}

// Maps the answer codes that have a text of their own for join requests. An empty key, as for 0,
// tells handleJoinRequest to use the general result instead.
QString joinRequestCodeKey(int code) {
  switch (code) {
    case 1004: return QStringLiteral("group.join_auto_rejected");
    case 1005: return QStringLiteral("group.join_gone");
    case 1006: return QStringLiteral("group.join_handled");
    default: return {};
  }
}

}  // namespace

// An empty list means no menu at all: the user is no longer a member, is the user themself, or may
// neither be managed nor written to. Entries are i18n keys without the "group." prefix, and
// runMemberAction takes the same keys.
QStringList GroupInfoPanel::memberMenuEntries(const QString& userId) const {
  const GroupMember* member = manager_->member(userId);
  if (!member) return {};
  const int myRole = manager_->info().myRole;
  const bool self = userId == manager_->myUserId();
  const QStringList actions = memberActions(myRole, *member, self, serverNowMs());
  const bool forbid = manager_->info().settings.value(QStringLiteral("forbid_add_friend")).toBool(false);
  // The setting binds plain members only: with it on, role 0 loses "send_message" while any higher
  // role keeps it. A missing setting reads as false.
  const bool silent = myRole <= 0 && forbid;
  if (self || (actions.isEmpty() && silent)) return {};
  QStringList entries;
  if (!silent) entries << QStringLiteral("send_message");
  entries << actions;
  return entries;
}

void GroupInfoPanel::showMemberMenu(const QString& userId, QWidget* anchor) {
  // The menu opens below the anchor's bottom-left corner, or at the panel's top-left corner when
  // there is no anchor.
  showMemberMenuAt(userId, anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : mapToGlobal(QPoint(0, 0)));
}

void GroupInfoPanel::showMemberMenuAt(const QString& userId, const QPoint& at) {
  const QStringList entries = memberMenuEntries(userId);
  if (entries.isEmpty()) return;
  // exec() runs its own event loop, in which the panel can be destroyed and take its child menu
  // along, hence the guarded pointers to both.
  QPointer<QMenu> menu = new QMenu(this);
  for (const QString& key : entries) {
    QAction* action = menu->addAction(menuText(t(QStringLiteral("group.") + key)));
    action->setData(key);
    // The separator is added only when other actions follow it.
    if (key == QLatin1String("send_message") && entries.size() > 1) menu->addSeparator();
  }
  QPointer<GroupInfoPanel> self(this);
  QAction* chosen = menuRunner_ ? menuRunner_(*menu, at) : menu->exec(at);
  if (!self) return;
  // The key is copied out before the menu is deleted, because the menu owns its actions. A menu
  // closed without a choice gives an empty key, and nothing runs.
  const QString key = chosen ? chosen->data().toString() : QString();
  if (menu) delete menu.data();
  if (!key.isEmpty()) runMemberAction(userId, key);
}

// Carries out one menu key. Questions come before any request, and a key that no branch knows does
// nothing.
void GroupInfoPanel::runMemberAction(const QString& userId, const QString& action) {
  const QString name = memberDisplayName(userId);
  // This covers role changes, presets and unmuting. "remove" and "transfer" are not in that set,
  // since their branches ask a question of their own with the name in it, so no action is asked
  // twice.
  if (memberActionNeedsConfirm(action) &&
      !confirm(t(QStringLiteral("group.") + action) + QLatin1Char('\n') + name)) {
    return;
  }
  QPointer<GroupInfoPanel> self(this);
  // The answer can arrive after the panel is gone, so the callback holds a guarded pointer and not
  // a bare this.
  auto saved = [self](int code) {
    if (self) self->showWriteResult(code, QStringLiteral("group.saved"));
  };
  if (action == QLatin1String("send_message")) {
    emit messageRequested(userId);
  } else if (action == QLatin1String("set_admin") || action == QLatin1String("unset_admin")) {
    manager_->setAdmin(userId, action == QLatin1String("set_admin"), saved);
  } else if (const qint64 duration = memberMuteDurationMs(action); duration > 0) {
    // Only the mute presets get here: "mute_1h" gives 3600000, while other keys give 0 and go on
    // to the next tests.
    muteFor(userId, duration, true);
  } else if (action == QLatin1String("unmute")) {
    manager_->setMemberMute(userId, 0, saved);
  } else if (action == QLatin1String("remove")) {
    if (!confirm(t(QStringLiteral("group.remove_confirm"), {{QStringLiteral("name"), name}}))) return;
    // The group id is taken now, so the signal names the group the removal was asked for, whatever
    // the manager holds when the answer comes.
    const QString convId = manager_->convId();
    manager_->removeMember(userId, [self, convId, userId](int code) {
      if (!self) return;
      if (code == 0) emit self->memberRemoved(convId, userId);
      // A slot connected to memberRemoved may destroy the panel, so the pointer is tested again
      // after the emit.
      if (self) self->showWriteResult(code, QStringLiteral("group.saved"));
    });
  } else if (action == QLatin1String("transfer")) {
    if (!confirm(t(QStringLiteral("group.transfer_confirm"), {{QStringLiteral("name"), name}}))) return;
    manager_->transferOwner(userId, saved);
  }
}

void GroupInfoPanel::addMembers() {
  const QList<PickerEntry> candidates = friendsProvider_ ? friendsProvider_() : QList<PickerEntry>();
  // Only candidates can show as already in: the group's other members need no entry.
  QSet<QString> existing;
  // Friends already in the group are passed on as existing, by a lookup for each candidate rather
  // than a walk over a possibly huge member list.
  for (const PickerEntry& candidate : candidates) {
    if (manager_->member(candidate.userId)) existing.insert(candidate.userId);
  }
  QPointer<MemberPickerDialog> picker =
      new MemberPickerDialog(i18n_, t(QStringLiteral("group.add_members")), candidates, existing, 1, this);
  QPointer<GroupInfoPanel> self(this);
  const int result = pickerRunner_ ? pickerRunner_(*picker) : picker->exec();
  // The picker runs an event loop too, and either object may be gone after it. The picked ids are
  // read before the dialog is deleted.
  if (!self || !picker) return;
  const QStringList ids = result == QDialog::Accepted ? picker->pickedIds() : QStringList();
  delete picker.data();
  if (ids.isEmpty()) return;
  manager_->addMembers(ids, [self](int code, int added, int pending) {
    if (!self) return;
    if (code != 0) {
      // Only failures reach this call, so there is no success text to pass.
      self->showWriteResult(code, QString());
    } else if (pending <= 0 || added != 0) {
      // Anyone added decides the text: 2 added and 1 pending shows the count 2, and 0 added with 0
      // pending shows the count 0. Only 0 added with some pending falls to the pending text below.
      self->showStatus(self->i18n_.trCount(QStringLiteral("group.added"), added,
                                           {{QStringLiteral("count"), QString::number(added)}}),
                       false);
    } else {
      self->showStatus(self->t(QStringLiteral("group.pending")), false);
    }
  });
}

// A request without an inviter was made by the user themself; otherwise the text names both
// people.
QString GroupInfoPanel::joinRequestWho(const GroupJoinRequest& request) const {
  const QString name = memberDisplayName(request.userId);
  if (request.inviterId.isEmpty()) return t(QStringLiteral("group.join_self"), {{QStringLiteral("name"), name}});
  return t(QStringLiteral("group.join_invited"),
           {{QStringLiteral("inviter"), memberDisplayName(request.inviterId)}, {QStringLiteral("name"), name}});
}

// Rebuilds the block in one of four states: nothing for plain members, a retry button after a
// failed load, an "empty" line, or one row per request. Comparing the texts first keeps the
// buttons alive across redraws that change nothing.
void GroupInfoPanel::refreshJoinRequests() {
  const bool manager = isManager();
  joinRequestsBox_->setVisible(manager);
  const bool failed = manager_->joinRequestsLoadFailure() != 0;
  const QList<GroupJoinRequest>& requests = manager_->joinRequests();
  // The block as it would look: each request's id, who asks and why. Names and pictures redraw
  // the panel often, and rows that would look the same are not made again.
  QStringList look{QString::number(manager), QString::number(failed)};
  // Without rows to show, only the two flags count, so changes to the requests do not rebuild a
  // hidden block. With the flags always present, the look never equals an empty joinRequestsLook_.
  if (manager && !failed) {
    for (const GroupJoinRequest& request : requests)
      look << request.id << joinRequestWho(request) << joinRequestReason(request);
  }
  if (look == joinRequestsLook_) return;
  joinRequestsLook_ = look;

  // Deleting a layout item leaves its widget alive. The widget is hidden at once but deleted
  // later, in case one of its buttons is still inside its own click handler.
  while (QLayoutItem* item = joinRequestsLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  if (!manager) return;
  if (failed) {
    // Not "no requests": the list could not be read.
    joinRequestsTitle_->setText(t(QStringLiteral("group.join_requests")));
    QPushButton* retry = makeLoadRetryButton(i18n_, joinRequestsBox_);
    connect(retry, &QPushButton::clicked, manager_, &GroupManager::loadJoinRequests);
    joinRequestsLayout_->addWidget(retry);
    return;
  }
  if (requests.isEmpty()) {
    joinRequestsTitle_->setText(t(QStringLiteral("group.join_requests")));
    auto* empty = new QLabel(t(QStringLiteral("group.join_requests_empty")), joinRequestsBox_);
    empty->setObjectName(QStringLiteral("groupInfoValue"));
    joinRequestsLayout_->addWidget(empty);
    return;
  }
  joinRequestsTitle_->setText(
      t(QStringLiteral("group.join_requests_count"), {{QStringLiteral("count"), QString::number(requests.size())}}));
  for (const GroupJoinRequest& request : requests) joinRequestsLayout_->addWidget(makeJoinRequestRow(request));
}

QWidget* GroupInfoPanel::makeJoinRequestRow(const GroupJoinRequest& request) {
  auto* row = new QWidget(joinRequestsBox_);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // A name or reason of one long word wraps within it rather than widen the panel.
  auto* whoLabel = new WrapAnywhereLabel(joinRequestWho(request), row);
  whoLabel->setObjectName(QStringLiteral("groupInfoKey"));
  layout->addWidget(whoLabel);
  if (const QString reason = joinRequestReason(request); !reason.isEmpty()) {
    auto* reasonLabel = new WrapAnywhereLabel(reason, row);
    reasonLabel->setObjectName(QStringLiteral("groupInfoValue"));
    layout->addWidget(reasonLabel);
  }
  // The two buttons go onto lines of their own, and their captions wrap, where the panel is narrow
  // (long languages), rather than widen it.
  auto* buttons = new FlowLayout(nullptr, 8, 4);
  auto* reject = new WrappingButton(t(QStringLiteral("group.join_reject")), row);
  auto* accept = new WrappingButton(t(QStringLiteral("group.join_accept")), row);
  accept->setObjectName(QStringLiteral("primaryButton"));
  // The id is copied, since the request belongs to the manager's list, which may have changed by
  // the time a button is clicked.
  const QString id = request.id;
  connect(reject, &QPushButton::clicked, this, [this, id] { handleJoinRequest(id, false); });
  connect(accept, &QPushButton::clicked, this, [this, id] { handleJoinRequest(id, true); });
  buttons->addWidget(reject);
  buttons->addWidget(accept);
  layout->addLayout(buttons);
  return row;
}

void GroupInfoPanel::handleJoinRequest(const QString& requestId, bool accept) {
  QPointer<GroupInfoPanel> self(this);
  manager_->handleJoinRequest(requestId, accept, [self, accept](int code) {
    if (!self) return;
    const QString key = joinRequestCodeKey(code);
    // The request may have been settled elsewhere or be gone, and such codes get their own text
    // here. Every other code, 0 included, goes to showWriteResult.
    if (!key.isEmpty()) {
      self->showStatus(self->t(key), true);
      return;
    }
    self->showWriteResult(code, accept ? QStringLiteral("group.join_accepted") : QStringLiteral("group.join_rejected"));
  });
}

void GroupInfoPanel::leaveOrDissolve() {
  // The role is read once, so the question and the request agree: whoever confirmed leaving does
  // not dissolve the group if the role changes while the question is open.
  const bool owner = manager_->info().myRole == GroupRoleOwner;
  if (!confirm(t(owner ? QStringLiteral("group.dissolve_confirm") : QStringLiteral("group.leave_confirm")))) return;
  QPointer<GroupInfoPanel> self(this);
  auto answer = [self](int code) {
    if (self) self->finishLeave(code);
  };
  if (owner) {
    manager_->dissolve(answer);
  } else {
    manager_->leave(answer);
  }
}

void GroupInfoPanel::finishLeave(int code) {
  if (code == 0) {
    // left_ lets leftGroup go out only once, even when a second leave request also succeeds.
    if (left_) return;
    left_ = true;
    emit leftGroup(manager_->convId());
    return;
  }
  // The role is read anew at the answer, so a user who became owner in the meantime is told why
  // leaving failed.
  if (code == 1001 && manager_->info().myRole == GroupRoleOwner) {
    showStatus(t(QStringLiteral("group.owner_cannot_leave")), true);
    return;
  }
  showWriteResult(code, QString());
}

}  // namespace pellumo::desktop
