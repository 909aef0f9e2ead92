// Emoji reactions of channel posts: the record, the allowed emoji, the one-line summary and the two
// requests that read and set them.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ApiClient;

// The reactions of one post: counts (largest first) and the signed-in user's own emoji.
struct PostReactions {
    QList<QPair<QString, int>> counts;
    QString mine;

    bool operator==(const PostReactions&) const = default;
};

// Reactions by post sequence number; posts the server did not mention are absent.
using PostReactionTable = QHash<quint64, PostReactions>;

// The twelve reaction emoji in display order.
[[nodiscard]] const QStringList& allowedReactionEmoji();

// "emoji count" items joined by " · "; empty without counts.
[[nodiscard]] QString reactionSummaryText(const PostReactions& reactions);

// The reactions of the last 100 of `seqs` (zeros skipped). 0 with the table; 1003 when the reply has
// no "posts" array; -1 or the server's code with an empty table. Nothing to ask answers 0 at once.
// Dropped when the context is gone (or was null).
void loadPostReactions(ApiClient& api, const QString& channelId, const QList<quint64>& seqs, QObject* context,
                       std::function<void(int code, const PostReactionTable& table)> done);

// Sets (non-empty emoji) or clears (empty) the user's reaction; 1001 at once for seq 0 or an emoji
// outside the allowed list.
void setPostReaction(ApiClient& api, const QString& channelId, quint64 seq, const QString& emoji, QObject* context,
                     std::function<void(int code)> done);

}  // namespace pellumo::desktop
