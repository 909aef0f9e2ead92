/*
 * Turns the service's JSON into records and holds the rules for drafts, ids and album pictures,
 * without keeping any state. The page parsers walk a list and build one record per element; a
 * field that is missing or of the wrong type becomes empty, zero or false instead of failing the
 * page. A moment, comment or notice without its id is skipped, and a page whose list is not an
 * array is refused. Texts and media are bounded as they are read. On the sending side, MomentDraft
 * checks a post and derives the key that recognises a retry.
 */
#include "desktop/moments/moment_records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/code_points.h"

namespace pellumo::desktop {

namespace {

constexpr int kMaxAudience = 500;

// Broken JSON, or a top level that is not an object, gives an empty object; the page parsers then
// find no array and return nullopt.
QJsonObject documentObject(const QByteArray& data) { return QJsonDocument::fromJson(data).object(); }

// Every code point takes at most two units.
QString textOf(const QJsonObject& object, int maxPoints) {
  return clippedText(object.value(QLatin1String("text")).toString(), qsizetype(maxPoints) * 2);
}

QStringList idList(const QJsonValue& value) {
  QStringList ids;
  // An element that is neither string nor number stays in the list as an empty id.
  for (const QJsonValue& element : value.toArray()) ids.append(moments::jsonIdString(element));
  return ids;
}

MomentMedia parseMedia(const QJsonObject& object) {
  MomentMedia media;
  media.fileId = moments::jsonIdString(object.value(QLatin1String("file_id")));
  media.kind = object.value(QLatin1String("kind")).toString();
  media.mime = object.value(QLatin1String("mime")).toString();
  media.size = moments::jsonInt64(object.value(QLatin1String("size")));
  media.durationMs = moments::jsonInt64(object.value(QLatin1String("duration_ms")));
  return media;
}

std::optional<MomentComment> parseComment(const QJsonObject& object) {
  MomentComment comment;
  comment.id = moments::jsonIdString(object.value(QLatin1String("id")));
  if (comment.id.isEmpty()) return std::nullopt;
  comment.userId = moments::jsonIdString(object.value(QLatin1String("user_id")));
  comment.replyToUserId = moments::jsonIdString(object.value(QLatin1String("reply_to_user_id")));
  // A reply target of 0, sent as a number or a string, means a plain comment, which the record
  // expresses as an empty id.
  if (comment.replyToUserId == QLatin1String("0")) comment.replyToUserId.clear();
  comment.text = textOf(object, kMaxCommentPoints);
  comment.createdMs = moments::jsonInt64(object.value(QLatin1String("created_ms")));
  return comment;
}

}  // namespace

namespace moments {

QString jsonIdString(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  // toInteger keeps whole 64-bit numbers exact, where a detour through double would lose digits
  // above 2^53. A fractional number falls back to "0".
  if (value.isDouble()) return QString::number(value.toInteger(0));
  return QString();
}

// Strings are parsed as whole decimal numbers, so "12x" gives 0, not 12. JSON numbers go through
// double and lose their fraction: 12.7 gives 12.
qint64 jsonInt64(const QJsonValue& value) {
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok, 10);
    return ok ? parsed : 0;
  }
  const double number = value.toDouble(0);
  // Out of range gives 0 rather than an undefined conversion.
  if (!(number > -9.2e18 && number < 9.2e18)) return 0;
  return static_cast<qint64>(number);
}

}  // namespace moments

int MomentDraft::validate() const {
  if (text.trimmed().isEmpty() && fileIds.isEmpty()) return 1001;
  // Counted in code points, so 2000 emoji of two UTF-16 units each still pass.
  if (codePointCount(text) > kMaxMomentTextPoints) return 1001;
  // A video post carries exactly one file; a picture post carries from none to nine.
  if (video ? fileIds.size() != 1 : fileIds.size() > kMaxMomentMedia) return 1001;
  // The cast folds both bounds into one comparison, as -1 becomes a huge unsigned value and is
  // refused too.
  if (static_cast<unsigned>(visibility) > 3U) return 1001;
  // An audience of 1 to 500 passes with any visibility from 0 to 3. An empty or longer one is
  // refused just for 2 and 3, which depend on it: visibility 2 with nobody chosen gives 1001,
  // visibility 0 gives 0.
  if (!audience.isEmpty() && audience.size() <= kMaxAudience) return 0;
  return visibility == 2 || visibility == 3 ? 1001 : 0;
}

// The parts are joined as they stand, for example "hi|f1,f2|2|u7". A changed space or another
// order of files or audience therefore makes a different key.
QString MomentDraft::key() const {
  return text + QLatin1Char('|') + fileIds.join(QLatin1Char(',')) + QLatin1Char('|') + QString::number(visibility) +
         QLatin1Char('|') + audience.join(QLatin1Char(','));
}

std::optional<Moment> parseMoment(const QJsonObject& object) {
  Moment moment;
  moment.id = moments::jsonIdString(object.value(QLatin1String("id")));
  if (moment.id.isEmpty()) return std::nullopt;
  moment.userId = moments::jsonIdString(object.value(QLatin1String("user_id")));
  moment.text = textOf(object, kMaxMomentTextPoints);
  moment.createdMs = moments::jsonInt64(object.value(QLatin1String("created_ms")));
  moment.visibility = static_cast<int>(moments::jsonInt64(object.value(QLatin1String("visibility"))));
  moment.audience = idList(object.value(QLatin1String("audience")));
  const QJsonArray media = object.value(QLatin1String("media")).toArray();
  // An entry that is not an object still takes one of the nine places, with empty fields;
  // albumPreviewImages passes over it.
  for (qsizetype i = 0; i < media.size() && i < kMaxMomentMedia; ++i) moment.media.append(parseMedia(media.at(i).toObject()));
  for (const QJsonValue& element : object.value(QLatin1String("likes")).toArray()) {
    const QString userId = moments::jsonIdString(element.toObject().value(QLatin1String("user_id")));
    if (!userId.isEmpty()) moment.likes.append(userId);
  }
  for (const QJsonValue& element : object.value(QLatin1String("comments")).toArray()) {
    if (std::optional<MomentComment> comment = parseComment(element.toObject())) moment.comments.append(*comment);
  }
  return moment;
}

std::optional<QList<Moment>> parseMomentPage(const QByteArray& data, bool* hasMore) {
  const QJsonObject page = documentObject(data);
  const QJsonValue list = page.value(QLatin1String("moments"));
  // nullopt tells an unusable reply from a valid page that happens to hold no moments.
  if (!list.isArray()) return std::nullopt;
  QList<Moment> moments;
  for (const QJsonValue& element : list.toArray()) {
    if (std::optional<Moment> moment = parseMoment(element.toObject())) moments.append(*moment);
  }
  if (hasMore) *hasMore = page.value(QLatin1String("has_more")).toBool(false);
  return moments;
}

std::optional<QList<MomentNotice>> parseMomentNotices(const QByteArray& data, bool* hasMore) {
  const QJsonObject page = documentObject(data);
  const QJsonValue list = page.value(QLatin1String("notices"));
  if (!list.isArray()) return std::nullopt;
  QList<MomentNotice> notices;
  for (const QJsonValue& element : list.toArray()) {
    const QJsonObject object = element.toObject();
    MomentNotice notice;
    notice.momentId = moments::jsonIdString(object.value(QLatin1String("moment_id")));
    if (notice.momentId.isEmpty()) continue;
    notice.type = object.value(QLatin1String("type")).toString();
    notice.fromUserId = moments::jsonIdString(object.value(QLatin1String("from_user_id")));
    notice.text = textOf(object, kMaxCommentPoints);
    notice.isReply = object.value(QLatin1String("is_reply")).toBool(false);
    notice.createdMs = moments::jsonInt64(object.value(QLatin1String("created_ms")));
    notices.append(notice);
  }
  if (hasMore) *hasMore = page.value(QLatin1String("has_more")).toBool(false);
  return notices;
}

// Compares as numbers because text order would put "9" after "10". An empty reference makes any id
// newer; if either id is not an unsigned 64-bit decimal, being different is enough.
bool momentIdNewer(const QString& id, const QString& reference) {
  if (reference.isEmpty()) return true;
  bool idOk = false;
  bool refOk = false;
  const qulonglong a = id.toULongLong(&idOk, 10);
  const qulonglong b = reference.toULongLong(&refOk, 10);
  if (idOk && refOk) return a > b;
  return id != reference;
}

QStringList albumPreviewImages(const QList<Moment>& moments, int max) {
  QStringList ids;
  for (const Moment& moment : moments) {
    for (const MomentMedia& media : moment.media) {
      // Tested before each picture, not once per moment, so a moment with nine pictures cannot
      // overrun the limit; a `max` of 0 gives an empty list.
      if (ids.size() >= max) return ids;
      if (media.kind != QLatin1String("image") || media.fileId.isEmpty() || ids.contains(media.fileId)) continue;
      ids.append(media.fileId);
    }
  }
  return ids;
}

}  // namespace pellumo::desktop
