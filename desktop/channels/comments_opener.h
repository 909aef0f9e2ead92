// What the chat binder needs to open a post's comments and to apply a comment-reply push.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "desktop/channels/comments_dialog.h"

class QWidget;

namespace pellumo::desktop {

class ApiClient;
class I18n;
class TitleCache;

// A user's own name as the title cache knows it (never the local remark); an unknown but
// well-formed user id is fetched and answered empty for now. Works without a cache.
[[nodiscard]] CommentsDialog::NameResolver commentNameResolver(TitleCache* titles);

// Opens the comments of post `seq` of the channel over `panel` (non-modal, deleted on close; names
// follow the title cache). `countChanged(seq)` runs after each successful post or delete while
// `panel` exists. Returns null (and opens nothing) without a channel id or for seq 0. The caller
// closes the dialog it opened before, so that one stays open.
CommentsDialog* openCommentsDialog(ApiClient& api, const QString& channelId, quint64 seq, const QString& myUserId,
                                   TitleCache* titles, const I18n& i18n, QWidget* panel,
                                   std::function<void(quint64 seq)> countChanged);

// The post named by a "channel_comment_reply" push.
struct CommentReplyTarget {
  QString channelId;
  quint64 seq = 0;
};

// Nothing for a payload without a positive "seq" or without a channel.
[[nodiscard]] std::optional<CommentReplyTarget> parseCommentReplyPush(const QByteArray& payload);

}  // namespace pellumo::desktop
