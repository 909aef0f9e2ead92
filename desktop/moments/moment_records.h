// The moments feed's records as the server sends them, the post request, and the pure rules on
// them: parsing with their coercions, draft checks, id order and the album strip's pictures.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellumo::desktop {

// The longest texts the service takes, in code points. A text it sends that is longer is clipped
// to as many UTF-16 units as the longest one can take, so that none costs more to lay out.
inline constexpr int kMaxMomentTextPoints = 2000;
inline constexpr int kMaxCommentPoints = 1000;
// A moment has at most this many pictures; a record holds no more than that, whatever is sent.
inline constexpr int kMaxMomentMedia = 9;

struct MomentMedia {
  QString fileId;
  QString kind;  // "image", "video", or as the server sent it
  QString mime;
  qint64 size = 0;
  qint64 durationMs = 0;
  bool operator==(const MomentMedia&) const = default;
};

struct MomentComment {
  QString id;
  QString userId;
  QString replyToUserId;  // empty for a plain comment
  QString text;
  qint64 createdMs = 0;
  bool operator==(const MomentComment&) const = default;
};

struct Moment {
  QString id;
  QString userId;
  QString text;
  QList<MomentMedia> media;
  QStringList likes;
  QList<MomentComment> comments;
  qint64 createdMs = 0;
  int visibility = 0;  // 0 friends, 1 only the author, 2 only `audience`, 3 friends but `audience`
  QStringList audience;
  bool operator==(const Moment&) const = default;
};

// A like, comment or reply by someone else on one of the user's own moments.
struct MomentNotice {
  QString type;  // "like" marks a like
  QString momentId;
  QString fromUserId;
  QString text;
  bool isReply = false;
  qint64 createdMs = 0;
};

struct MomentDraft {
  QString text;  // untrimmed
  QStringList fileIds;
  bool video = false;
  int visibility = 0;
  QStringList audience;

  // 0 when the draft may be sent, else 1001.
  [[nodiscard]] int validate() const;
  // Identifies a post across retries: the same draft reuses its client id until it succeeded.
  [[nodiscard]] QString key() const;
};

// Ids may arrive as strings or numbers (kept in a namespace of their own: other areas have helpers
// of the same names).
namespace moments {
[[nodiscard]] QString jsonIdString(const QJsonValue& value);
[[nodiscard]] qint64 jsonInt64(const QJsonValue& value);
}  // namespace moments

[[nodiscard]] std::optional<Moment> parseMoment(const QJsonObject& object);
// A page of moments; empty when "moments" is not an array. `hasMore` is written only for a page.
[[nodiscard]] std::optional<QList<Moment>> parseMomentPage(const QByteArray& data, bool* hasMore = nullptr);
[[nodiscard]] std::optional<QList<MomentNotice>> parseMomentNotices(const QByteArray& data, bool* hasMore = nullptr);
[[nodiscard]] bool momentIdNewer(const QString& id, const QString& reference);
// Up to `max` distinct picture file ids, in feed order; videos never count.
[[nodiscard]] QStringList albumPreviewImages(const QList<Moment>& moments, int max);

}  // namespace pellumo::desktop
