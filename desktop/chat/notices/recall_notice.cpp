/*
 * Picks the sentence that stands in for a recalled message by comparing the sender, the recaller
 * and the signed-in user, preferring a wording addressed to that user and dropping to the general
 * administrator sentence when that wording has no translation.
 */
#include "desktop/chat/notices/recall_notice.h"

namespace pellumo::desktop {

QString recallNoticeText(const QString& senderId, const QString& recalledBy, const QString& selfId,
                         const RecallTranslate& tr, const RecallNameOf& nameOf, const QString& youText) {
  if (recalledBy.isEmpty() || recalledBy == senderId) {
    if (senderId == selfId) return tr(QStringLiteral("chat.recalled_by_me"), {});
    return tr(QStringLiteral("chat.recalled_by_other"), {{QStringLiteral("name"), nameOf(senderId)}});
  }

  // Past this point recalledBy is set and differs from senderId, so at most one of them can be the
  // signed-in user.
  const QString member = senderId == selfId ? youText : nameOf(senderId);
  if (recalledBy == selfId) {
    const QString text = tr(QStringLiteral("chat.recalled_by_me_admin"), {{QStringLiteral("member"), member}});
    if (!text.isEmpty()) return text;
  }
  const QString name = recalledBy == selfId ? youText : nameOf(recalledBy);
  if (senderId == selfId) {
    const QString text = tr(QStringLiteral("chat.recalled_by_admin_me"), {{QStringLiteral("name"), name}});
    if (!text.isEmpty()) return text;
  }
  // Also the fallback when a variant for the signed-in user has no translation.
  return tr(QStringLiteral("chat.recalled_by_admin"), {{QStringLiteral("name"), name}, {QStringLiteral("member"), member}});
}

}  // namespace pellumo::desktop
