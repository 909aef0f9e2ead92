/*
 * Reads, writes and counts the comments of channel posts over the REST API. Each request function
 * builds a path below channelPath, sends it and turns the reply into a code plus a parsed value.
 * The parsers answer nullopt when the expected array is missing, which the loaders report as 1003,
 * so a malformed reply differs from an empty one. Replies are dropped once the context object is
 * gone, whereas answers given without a request run at once, whatever the context.
 */
#include "desktop/channels/post_comments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <limits>

#include "desktop/channels/channel.h"
#include "desktop/channels/channel_path.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

// The most posts one count request asks about.
constexpr int kMaxCountSeqs = 100;
constexpr int kMaxCommentCodePoints = 1000;

// Malformed JSON and a top-level array both give an empty object, so the lookups that follow find
// nothing and the parsers see the field as missing.
QJsonObject objectOf(const QByteArray& data) {
  const QJsonDocument doc = QJsonDocument::fromJson(data);
  return doc.isObject() ? doc.object() : QJsonObject();
}

// Ids of a comment: a string unchanged, a whole number in decimal, another number "0".
QString commentIdText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  // A missing or null id becomes an empty string, by which parseCommentPage and postComment
  // recognise an unusable comment.
  if (!value.isDouble()) return {};
  const QString text = channelJsonId(value);
  return text.isEmpty() ? QStringLiteral("0") : text;
}

// Runs the handler with the request's code, or nothing when the context is gone or was never given.
ApiClient::ReplyCallback guarded(QObject* context, std::function<void(const ApiResult&, int code)> handler) {
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(context);
  return [hasContext, guard, handler = std::move(handler)](const ApiResult& result) {
    // Without a context the request has still been sent; only its answer is dropped.
    if (!hasContext || !guard) return;
    handler(result, result.resultCode());
  };
}

}  // namespace

// "7", 7 and 7.0 give 7, while "7x", 7.5 and true give 0.
qint64 jsonInt64(const QJsonValue& value) {
  if (value.isString()) {
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok, 10);
    return ok ? n : 0;
  }
  if (value.isDouble()) {
    // toInteger returns its default for a fraction or a number out of range. The smallest 64-bit
    // value serves as that default, so it too reads as 0 when sent as a number.
    constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
    const qint64 exact = value.toInteger(kNotWhole);
    return exact == kNotWhole ? 0 : exact;
  }
  return 0;
}

bool isValidCommentText(const QString& text) {
  const int n = trimmedCodePointCount(text);
  // Code points are counted, not UTF-16 units: an emoji that takes two QChars uses up one of the
  // 1000.
  return n >= 1 && n <= kMaxCommentCodePoints;
}

PostComment parsePostComment(const QJsonObject& o) {
  PostComment c;
  c.id = commentIdText(o.value(QLatin1String("id")));
  c.userId = commentIdText(o.value(QLatin1String("user_id")));
  c.replyToCommentId = commentIdText(o.value(QLatin1String("reply_to_comment_id")));
  c.replyToUserId = commentIdText(o.value(QLatin1String("reply_to_user_id")));
  c.text = o.value(QLatin1String("text")).toString();
  c.createdMs = jsonInt64(o.value(QLatin1String("created_ms")));
  // "0" stands for no reply. Clearing it lets users of the record test for an empty string alone.
  if (c.replyToCommentId == QLatin1String("0")) c.replyToCommentId.clear();
  if (c.replyToUserId == QLatin1String("0")) c.replyToUserId.clear();
  return c;
}

std::optional<CommentPage> parseCommentPage(const QByteArray& data) {
  const QJsonObject o = objectOf(data);
  const QJsonValue comments = o.value(QLatin1String("comments"));
  if (!comments.isArray()) return std::nullopt;
  CommentPage page;
  page.hasMore = o.value(QLatin1String("has_more")).toBool(false);
  const QJsonArray entries = comments.toArray();
  for (qsizetype i = 0; i < entries.size(); ++i) {
    // The limit is checked before the next entry is read, so hasMore is forced only when something
    // is left over: 50 comments keep the server's has_more, and a 51st entry sets it to true.
    if (page.comments.size() >= kCommentPage) {
      page.hasMore = true;
      break;
    }
    PostComment c = parsePostComment(entries.at(i).toObject());
    // An entry that is no object, or has no id, is skipped and does not count towards the limit.
    if (!c.id.isEmpty()) page.comments.append(std::move(c));
  }
  return page;
}

std::optional<CommentCounts> parseCommentCounts(const QByteArray& data, const QSet<quint64>& asked) {
  const QJsonValue counts = objectOf(data).value(QLatin1String("counts"));
  if (!counts.isArray()) return std::nullopt;
  CommentCounts out;
  const QJsonArray entries = counts.toArray();
  for (const QJsonValue& v : entries) {
    const QJsonObject entry = v.toObject();
    const qint64 seq = jsonInt64(entry.value(QLatin1String("seq")));
    // The sign is checked before the cast, which would turn a negative number into a huge post
    // number. When a post is listed twice, the later entry replaces the earlier.
    if (seq <= 0 || !asked.contains(quint64(seq))) continue;
    out.insert(quint64(seq), int(jsonInt64(entry.value(QLatin1String("count")))));
  }
  return out;
}

void loadCommentCounts(ApiClient& api, const QString& channelId, const QList<quint64>& seqs, QObject* context,
                       std::function<void(int code, const CommentCounts& counts)> done) {
  QStringList chosen;
  QSet<quint64> asked;
  // Only the last 100 entries of `seqs` are considered: with 250 the loop starts at index 150.
  // Zeros among them are skipped without being replaced by earlier posts.
  for (qsizetype i = std::max<qsizetype>(0, seqs.size() - kMaxCountSeqs); i < seqs.size(); ++i) {
    if (seqs.at(i) == 0) continue;
    chosen << QString::number(seqs.at(i));
    asked.insert(seqs.at(i));
  }
  // Nothing to ask counts as success with an empty table, answered inside this call.
  if (chosen.isEmpty()) {
    done(0, {});
    return;
  }
  const QString path = channelPath(channelId) + QStringLiteral("/comment-counts?seqs=") + chosen.join(u',');
  // An answer of any length is read where it is decoded, off the GUI thread when it is large.
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(context);
  // The first lambda parses and may run on another thread, so it holds its own copy of `asked`;
  // the second hands the result on. The request's code is tested before the parsed value, so a
  // server error is reported as itself and not as 1003.
  api.requestRead<std::optional<CommentCounts>>(
      "GET", path, QByteArray(), {}, [asked](const ApiResult& result) { return parseCommentCounts(result.data, asked); },
      [hasContext, guard, done](const ApiResult& result, const std::optional<CommentCounts>& counts) {
        if (!hasContext || !guard) return;
        const int code = result.resultCode();
        if (code != 0) {
          done(code, {});
          return;
        }
        if (!counts) {
          done(1003, {});
          return;
        }
        done(0, *counts);
      });
}

void loadComments(ApiClient& api, const QString& channelId, quint64 seq, const QString& afterId, QObject* context,
                  std::function<void(int code, const CommentPage& page)> done) {
  // Post 12 without a cursor gives ".../posts/12/comments?limit=50". The limit is the same
  // kCommentPage at which parseCommentPage stops, so the two must change together.
  QString path = channelPath(channelId) + QStringLiteral("/posts/") + QString::number(seq) +
                 QStringLiteral("/comments?limit=") + QString::number(kCommentPage);
  if (!afterId.isEmpty()) path += QStringLiteral("&after_id=") + restQueryValue(afterId);
  // A page of any length is read where the answer is decoded, off the GUI thread when it is large.
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(context);
  api.requestRead<std::optional<CommentPage>>(
      "GET", path, QByteArray(), {}, [](const ApiResult& result) { return parseCommentPage(result.data); },
      [hasContext, guard, done](const ApiResult& result, const std::optional<CommentPage>& page) {
        if (!hasContext || !guard) return;
        const int code = result.resultCode();
        if (code != 0) {
          done(code, {});
          return;
        }
        if (!page) {
          done(1003, {});
          return;
        }
        done(0, *page);
      });
}

void postComment(ApiClient& api, const QString& channelId, quint64 seq, const QString& text,
                 const QString& replyToCommentId, QObject* context,
                 std::function<void(int code, const PostComment& comment)> done) {
  // Refused before anything is sent, and answered inside this call with 1001.
  if (seq == 0 || !isValidCommentText(text)) {
    done(1001, {});
    return;
  }
  // Sends the trimmed text, the same form whose length was checked above.
  QJsonObject body{{QStringLiteral("text"), text.trimmed()}};
  if (!replyToCommentId.isEmpty()) body.insert(QStringLiteral("reply_to_comment_id"), replyToCommentId);
  const QString path = channelPath(channelId) + QStringLiteral("/posts/") + QString::number(seq) +
                       QStringLiteral("/comments");
  api.request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact),
              guarded(context, [done](const ApiResult& result, int code) {
                if (code != 0) {
                  done(code, {});
                  return;
                }
                const PostComment comment =
                    parsePostComment(objectOf(result.data).value(QLatin1String("comment")).toObject());
                // Success requires a comment with an id in the reply; code 0 from the server
                // without one is reported as 1003.
                done(comment.id.isEmpty() ? 1003 : 0, comment);
              }));
}

void deleteComment(ApiClient& api, const QString& channelId, const QString& commentId, QObject* context,
                   std::function<void(int code)> done) {
  // The comment is addressed by its own id below the channel, so the post number is not needed.
  const QString path = channelPath(channelId) + QStringLiteral("/comments/") + restPathSegment(commentId);
  api.request("DELETE", path, QByteArray(),
              guarded(context, [done](const ApiResult&, int code) { done(code); }));
}

}  // namespace pellumo::desktop
