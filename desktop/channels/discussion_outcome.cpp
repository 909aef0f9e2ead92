/*
 * Maps the answer to a join request to one of three outcomes, and an outcome to its text. The code
 * is looked at before the status, so a failed answer cannot open a group.
 */
#include "desktop/channels/discussion_outcome.h"

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

DiscussionOutcome discussionOutcome(int code, const QString& status, const QString& groupId) {
  DiscussionOutcome out;
  if (code != 0) {
    out.code = code;
    return out;
  }
  if (status == QLatin1String("pending")) {
    out.kind = DiscussionOutcome::Kind::Pending;
    return out;
  }
  // Group id "42" gives "g_42"; "joined" without an id falls through to 1003, as there is no
  // conversation to open.
  if (status == QLatin1String("joined") && !groupId.isEmpty()) {
    out.kind = DiscussionOutcome::Kind::Open;
    out.convId = QStringLiteral("g_") + groupId;
    return out;
  }
  out.code = 1003;
  return out;
}

QString discussionOutcomeText(const I18n& i18n, const DiscussionOutcome& outcome) {
  switch (outcome.kind) {
    case DiscussionOutcome::Kind::Open:
      return {};
    case DiscussionOutcome::Kind::Pending:
      return i18n.tr(QStringLiteral("channel.discussion_pending"));
    case DiscussionOutcome::Kind::Failed:
      break;
  }
  return outcome.code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(outcome.code);
}

}  // namespace pellumo::desktop
