// Comments of channel posts: the records, their parsers and the four requests.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QJsonObject;
class QJsonValue;
class QObject;

namespace pellumo::desktop {

class ApiClient;

struct PostComment {
  QString id;
  QString userId;
  QString replyToCommentId;
  QString replyToUserId;
  QString text;
  qint64 createdMs = 0;
};

struct CommentPage {
  QList<PostComment> comments;
  bool hasMore = false;
};

using CommentCounts = QHash<quint64, int>;

// A string parsed as a decimal signed 64-bit integer, a whole number as itself, else 0.
[[nodiscard]] qint64 jsonInt64(const QJsonValue& value);

// 1 to 1000 code points after trimming.
[[nodiscard]] bool isValidCommentText(const QString& text);

[[nodiscard]] PostComment parsePostComment(const QJsonObject& object);
// The comments a page asks for.
inline constexpr qsizetype kCommentPage = 50;

// Nothing when the data holds no "comments" array. At most kCommentPage comments; past them the rest
// is left for the next page, which `hasMore` then says.
[[nodiscard]] std::optional<CommentPage> parseCommentPage(const QByteArray& data);
// Nothing when the data holds no "counts" array. Only the posts asked for are read, however many
// the answer lists.
[[nodiscard]] std::optional<CommentCounts> parseCommentCounts(const QByteArray& data, const QSet<quint64>& asked);

// Callbacks run only while `context` lives; local failures answer at once, inside the call.
void loadCommentCounts(ApiClient& api, const QString& channelId, const QList<quint64>& seqs, QObject* context,
                       std::function<void(int code, const CommentCounts& counts)> done);
void loadComments(ApiClient& api, const QString& channelId, quint64 seq, const QString& afterId, QObject* context,
                  std::function<void(int code, const CommentPage& page)> done);
void postComment(ApiClient& api, const QString& channelId, quint64 seq, const QString& text,
                 const QString& replyToCommentId, QObject* context,
                 std::function<void(int code, const PostComment& comment)> done);
void deleteComment(ApiClient& api, const QString& channelId, const QString& commentId, QObject* context,
                   std::function<void(int code)> done);

}  // namespace pellumo::desktop
