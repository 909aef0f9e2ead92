// The group call service behind the binder's call-bar interface: the running call of each group,
// the user's own call, and the call bar that each chat panel carries.
#pragma once

#include <QPointer>

#include "desktop/chat/binder/binder_services.h"

namespace pellumo::desktop {

class GroupCalls;

class GroupCallsAdapter : public GroupCallsService {
  Q_OBJECT
 public:
  explicit GroupCallsAdapter(GroupCalls* calls, QObject* parent = nullptr);

  [[nodiscard]] std::optional<GroupCallSummary> callForGroup(const QString& groupId) const override;
  [[nodiscard]] QString currentCallId() const override;
  void watchGroup(const QString& groupId, bool removed, bool fresh) override;
  // The bar the panel carries in its group-call slot; nothing for a panel without one.
  void showCallBar(ChatPanel* panel, int participants, bool showJoin) override;

 private:
  QPointer<GroupCalls> calls_;
};

}  // namespace pellumo::desktop
