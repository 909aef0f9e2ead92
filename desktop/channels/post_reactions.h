// Emoji reactions of channel posts: the record, the allowed emoji and the one-line summary.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace pellumo::desktop {

// The reactions of one post: counts (largest first) and the signed-in user's own emoji.
struct PostReactions {
    QList<QPair<QString, int>> counts;
    QString mine;
};

// The twelve reaction emoji in display order.
[[nodiscard]] const QStringList& allowedReactionEmoji();

// "emoji count" items joined by " · "; empty without counts.
[[nodiscard]] QString reactionSummaryText(const PostReactions& reactions);

}  // namespace pellumo::desktop
