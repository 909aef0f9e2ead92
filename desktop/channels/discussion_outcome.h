// What an answer to joining a channel's discussion group leads to, shared by the information panel
// and the chat: only a "joined" answer opens the group.
#pragma once

#include <QString>

namespace pellumo::desktop {

class I18n;

struct DiscussionOutcome {
  enum class Kind { Open, Pending, Failed };
  Kind kind = Kind::Failed;
  QString convId;  // "g_" and the group id, for Open
  int code = 0;    // the failure code, for Failed (1003 for an answer that is neither)

  [[nodiscard]] bool operator==(const DiscussionOutcome&) const = default;
};

// Code 0 with "joined" and a group id opens "g_<id>"; code 0 with "pending" waits for approval;
// every other answer fails, with the code, or 1003 when the code was 0.
[[nodiscard]] DiscussionOutcome discussionOutcome(int code, const QString& status, const QString& groupId);

// The text to show for a pending or failed outcome ("common.network_error" for -1); empty for Open.
[[nodiscard]] QString discussionOutcomeText(const I18n& i18n, const DiscussionOutcome& outcome);

}  // namespace pellumo::desktop
