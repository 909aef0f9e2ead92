/*
 * Bridges the group call service to the binder's interface. Queries and watch requests go to the
 * service, and its two change signals are passed on as the adapter's own. The service is held by
 * QPointer, which turns null when it is destroyed, so from then on the queries answer "no call"
 * and watch requests do nothing.
 */
#include "desktop/chat/binder/group_calls_adapter.h"

#include "desktop/calls/group_call_bar.h"
#include "desktop/calls/group_calls.h"
#include "desktop/chat/panel/chat_panel.h"

namespace pellumo::desktop {

GroupCallsAdapter::GroupCallsAdapter(GroupCalls* calls, QObject* parent) : GroupCallsService(parent), calls_(calls) {
  if (calls == nullptr) return;
  connect(calls, &GroupCalls::groupChanged, this, &GroupCallsService::groupChanged);
  connect(calls, &GroupCalls::currentChanged, this, &GroupCallsService::currentChanged);
}

std::optional<GroupCallSummary> GroupCallsAdapter::callForGroup(const QString& groupId) const {
  if (!calls_) return std::nullopt;
  const std::optional<GroupCallInfo> call = calls_->callForGroup(groupId);
  if (!call) return std::nullopt;
  return GroupCallSummary{call->callId, call->participantCount};
}

QString GroupCallsAdapter::currentCallId() const {
  if (!calls_ || !calls_->current()) return {};
  return calls_->current()->callId;
}

void GroupCallsAdapter::watchGroup(const QString& groupId, bool removed, bool fresh) {
  if (calls_) calls_->watchGroup(groupId, removed, fresh);
}

void GroupCallsAdapter::showCallBar(ChatPanel* panel, int participants, bool showJoin) {
  if (panel == nullptr) return;
  // Only direct children are searched, so a bar nested deeper in the panel is not found.
  if (auto* bar = panel->findChild<GroupCallBar*>(QString(), Qt::FindDirectChildrenOnly))
    bar->showCall(participants, showJoin);
}

}  // namespace pellumo::desktop
