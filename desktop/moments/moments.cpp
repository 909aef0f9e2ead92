/*
 * Keeps a paged list of moments in step with the server, sends the writes on them, and tracks the
 * newest moment and the number of unseen notices. Likes and comments go through mutate, whose
 * answer reloads the one moment; a deletion edits the list itself and a post fetches it anew.
 * Answers can come late or out of order, so reads carry the generation they left with and are
 * dropped once it has moved on. Pushed events change the badge at once, and counters of those
 * pushes let a slower answer notice that it may be out of date.
 */
#include "desktop/moments/moments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <utility>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"
#include "desktop/ui/code_points.h"

namespace pellumo::desktop {

namespace {

constexpr int kGoneCode = 1005;
constexpr int kMalformedCode = 1003;

// The canonical decimal text of a positive signed 64-bit number: no sign, blanks or leading zeros.
bool canonicalPositiveId(const QString& id) {
  bool ok = false;
  const qint64 value = id.toLongLong(&ok, 10);
  // The round trip does the strict part: "+7" and "007" both parse to 7, which prints as "7" and
  // so differs from the input.
  return ok && value > 0 && QString::number(value) == id;
}

QJsonArray stringArray(const QStringList& list) {
  QJsonArray array;
  for (const QString& value : list) array.append(value);
  return array;
}

// A GET whose successful answer `read` turns into what is kept, where the client decodes the answer:
// a long one (a moment with thousands of comments, say) on a worker. `onReply` checks that what it
// applies to still exists.
template <typename Result>
void getRead(ApiClient* api, const QString& path, std::function<Result(const QByteArray&)> read,
             std::function<void(const ApiResult&, Result)> onReply) {
  // Without a client nothing is sent and onReply is not called.
  if (api == nullptr) return;
  api->requestRead<Result>(
      "GET", path, QByteArray(), {}, [read = std::move(read)](const ApiResult& reply) { return read(reply.data); },
      std::move(onReply));
}

struct ReadPage {
  std::optional<QList<Moment>> moments;
  bool more = false;
};

// A page holds what it asked for: an answer of thousands of moments to a page of 20 keeps its
// first 20, and notices likewise.
ReadPage readPage(const QByteArray& data) {
  ReadPage page;
  page.moments = parseMomentPage(data, &page.more);
  // Only ever shortens. After the cut the twentieth moment is the last one, and loadMore continues
  // from its id.
  if (page.moments && page.moments->size() > Moments::kPageSize) page.moments->resize(Moments::kPageSize);
  return page;
}

struct ReadNotices {
  std::optional<QList<MomentNotice>> notices;
  bool more = false;
};

// The first page's worth of notices of an answer, however many it held.
ReadNotices readNotices(const QByteArray& data) {
  ReadNotices read;
  read.notices = parseMomentNotices(data, &read.more);
  if (read.notices && read.notices->size() > Moments::kNoticePageSize) read.notices->resize(Moments::kNoticePageSize);
  return read;
}

std::optional<Moment> readOne(const QByteArray& data) {
  // Broken JSON or a missing "moment" reaches parseMoment as an empty object, so the decision what
  // counts as a moment stays there.
  return parseMoment(QJsonDocument::fromJson(data).object().value(QLatin1String("moment")).toObject());
}

// A beforeMs of 0 asks for the newest page: "/v1/moments/notices?limit=50" with no cursor.
QString noticesPath(qint64 beforeMs) {
  QString path = QStringLiteral("/v1/moments/notices?limit=%1").arg(Moments::kNoticePageSize);
  if (beforeMs > 0) path += QStringLiteral("&before_ms=") + QString::number(beforeMs);
  return path;
}

}  // namespace

QString momentPath(const QString& momentId) { return QStringLiteral("/v1/moments/") + restPathSegment(momentId); }

Moments::Moments(ApiClient* api, QObject* parent) : QObject(parent), api(api) {}

void Moments::get(const QString& path, std::function<void(const ApiResult&)> onReply) {
  if (api == nullptr) return;
  api->request("GET", path, QByteArray(), std::move(onReply));
}

void Moments::fetchPage(const QString& beforeId) {
  // Holds loadMore back while a page is on its way, so the same page is not appended twice. An
  // outdated answer does not clear it, which is why refresh and reset do.
  loading = true;
  const quint64 generation = pageGeneration;
  QString path = albumUserId.isEmpty()
                     ? QStringLiteral("/v1/moments?limit=%1").arg(kPageSize)
                     // Concatenated: an encoded id holds "%2…" that a second arg() would replace.
                     : QStringLiteral("/v1/users/") + restPathSegment(albumUserId) + QStringLiteral("/moments?limit=") +
                           QString::number(kPageSize);
  if (!beforeId.isEmpty()) path += QStringLiteral("&before_id=") + restQueryValue(beforeId);
  QPointer<Moments> self(this);
  getRead<ReadPage>(api, path, readPage, [self, generation, beforeId](const ApiResult& reply, ReadPage page) {
    // An older page asked for before a refresh must not be appended to the list that replaced the
    // one it continued.
    if (!self || self->pageGeneration != generation) return;
    self->loading = false;
    if (!reply.ok()) {
      emit self->loadFailed(reply.resultCode());
      return;
    }
    // The request succeeded but its body did not parse: reported as 1003, with the list left as it
    // was.
    if (!page.moments) {
      emit self->loadFailed(kMalformedCode);
      return;
    }
    // An empty cursor means the first page, which replaces the list; a page with a cursor extends
    // it.
    if (beforeId.isEmpty())
      self->items = std::move(*page.moments);
    else
      self->items.append(*page.moments);
    self->hasMore = page.more;
    emit self->changed();
    // Sent after changed(), when the new list is already in place, so a listener can drop an error
    // that the fresh feed has made obsolete.
    if (beforeId.isEmpty()) emit self->refreshed();
  });
}

void Moments::loadMore() {
  // The last moment's id is the cursor, so an empty list has nothing to continue from.
  if (!hasMore || loading || items.isEmpty()) return;
  fetchPage(items.last().id);
}

void Moments::refresh() {
  // Raising the generation makes page, reload and latest-moment answers still under way return
  // early. No older reload can apply after that, so its records can go. The old items stay until
  // the new first page arrives, which keeps the feed from going blank meanwhile.
  ++pageGeneration;
  reloadApplied.clear();
  loading = false;
  fetchPage(QString());
}

void Moments::reloadOne(const QString& momentId) {
  const quint64 seq = ++reloadSeq;
  const quint64 generation = pageGeneration;
  QPointer<Moments> self(this);
  getRead<std::optional<Moment>>(
      api, momentPath(momentId), readOne,
      [self, seq, generation, momentId](const ApiResult& reply, std::optional<Moment> moment) {
        if (!self || self->pageGeneration != generation) return;
        // Two reloads of one moment may be answered in the wrong order. Once request 8 has been
        // applied, the late answer to request 7 is dropped because 8 >= 7, so an older state never
        // overwrites a newer one. The record is kept per moment: reloads of different moments do
        // not hold each other back.
        if (self->reloadApplied.value(momentId, 0) >= seq) return;
        // The moment itself is gone, so its entry leaves the list. The code is looked at only when
        // the request did not fail on the network.
        if (!reply.networkError && reply.code == kGoneCode) {
          const auto at = std::find_if(self->items.begin(), self->items.end(),
                                       [&](const Moment& m) { return m.id == momentId; });
          if (at == self->items.end()) return;
          self->reloadApplied.insert(momentId, seq);
          self->items.erase(at);
          emit self->changed();
          return;
        }
        // Other failures, and an answer that does not parse, leave the moment as it is shown.
        if (!reply.ok() || !moment) return;
        const auto at = std::find_if(self->items.begin(), self->items.end(),
                                     [&](const Moment& m) { return m.id == momentId; });
        if (at == self->items.end()) return;
        self->reloadApplied.insert(momentId, seq);
        *at = std::move(*moment);
        emit self->changed();
      });
}

// The common way for likes and comments: sends the write, then has the moment fetched again so the
// list takes the server's state and not a local guess. A caller's done gets the result code, and
// must not count on the reloaded moment being in the list by then. If this object is destroyed
// first, done is not called.
void Moments::mutate(const QByteArray& method, const QString& path, const QJsonObject& body, const QString& momentId,
                     Done done) {
  if (api == nullptr) return;
  // An empty object is sent as no body at all, not as "{}".
  const QByteArray bytes = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  QPointer<Moments> self(this);
  api->request(method, path, bytes, [self, momentId, done = std::move(done)](const ApiResult& reply) {
    if (!self) return;
    const int code = reply.resultCode();
    // 1005 reloads as well: the write may have failed because the moment is gone, and reloadOne
    // then takes it out of the list.
    if (code == 0 || code == kGoneCode) self->reloadOne(momentId);
    if (done) done(code);
  });
}

void Moments::setLiked(const QString& momentId, bool liked, Done done) {
  mutate(liked ? "POST" : "DELETE", momentPath(momentId) + QStringLiteral("/likes"), QJsonObject(), momentId,
         std::move(done));
}

void Moments::addComment(const QString& momentId, const QString& text, const QString& replyToCommentId, Done done) {
  const QString trimmed = text.trimmed();
  // The limit counts code points, so an emoji stored as two QChars counts once. A refused text
  // sends no request, and done runs before this call returns.
  if (trimmed.isEmpty() || codePointCount(trimmed) > kMaxCommentPoints) {
    if (done) done(1001);
    return;
  }
  QJsonObject body{{QStringLiteral("text"), trimmed}};
  if (!replyToCommentId.isEmpty()) body.insert(QStringLiteral("reply_to_comment_id"), replyToCommentId);
  mutate("POST", momentPath(momentId) + QStringLiteral("/comments"), body, momentId, std::move(done));
}

void Moments::deleteComment(const QString& momentId, const QString& commentId, Done done) {
  mutate("DELETE", momentPath(momentId) + QStringLiteral("/comments/") + restPathSegment(commentId), QJsonObject(),
         momentId, std::move(done));
}

// Goes around mutate, as a deleted moment has nothing to reload; each copy of it that overlapping
// pages left in the list is removed here.
void Moments::deleteMoment(const QString& momentId, Done done) {
  if (api == nullptr) return;
  QPointer<Moments> self(this);
  api->request("DELETE", momentPath(momentId), QByteArray(), [self, momentId, done = std::move(done)](const ApiResult& reply) {
    if (!self) return;
    if (!reply.ok()) {
      if (done) done(reply.resultCode());
      return;
    }
    self->items.removeIf([&](const Moment& m) { return m.id == momentId; });
    emit self->changed();
    if (done) done(0);
  });
}

void Moments::post(const MomentDraft& draft, Done done) {
  if (draft.validate() != 0) {
    if (done) done(1001);
    return;
  }
  if (api == nullptr) return;
  const QString key = draft.key();
  // The client id belongs to the draft's content and outlives a failed attempt. If the answer is
  // lost and the user posts the same draft again, the same id goes out, which lets the two
  // attempts be recognised as one post. A draft with another key gets its own id.
  QString clientId = pendingPosts.value(key);
  if (clientId.isEmpty()) {
    clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pendingPosts.insert(key, clientId);
  }
  QJsonObject body{{QStringLiteral("client_id"), clientId},
                   {QStringLiteral("text"), draft.text.trimmed()},
                   {QStringLiteral("file_ids"), stringArray(draft.fileIds)},
                   {QStringLiteral("visibility"), draft.visibility}};
  // For other visibilities an audience still held by the draft is not sent.
  if (draft.visibility == 2 || draft.visibility == 3) body.insert(QStringLiteral("audience"), stringArray(draft.audience));
  QPointer<Moments> self(this);
  api->requestWithOptions("POST", QStringLiteral("/v1/moments"), QJsonDocument(body).toJson(QJsonDocument::Compact), clientIdWrite(),
               [self, key, done = std::move(done)](const ApiResult& reply) {
                 if (!self) return;
                 if (!reply.ok()) {
                   if (done) done(reply.resultCode());
                   return;
                 }
                 // Forgotten only on success, so posting the same words again later counts as a
                 // new post with a new id.
                 self->pendingPosts.remove(key);
                 self->refresh();
                 if (done) done(0);
               });
}

// Empties the feed and the badge, and raises the three generations so that answers still under way
// cannot fill them again. The push counters and request sequences keep running, since they are
// only compared with values captured earlier. selfUserId and albumUserId stay set.
void Moments::reset() {
  ++pageGeneration;
  reloadApplied.clear();
  items.clear();
  hasMore = false;
  loading = false;
  latestMomentId.clear();
  latestUserId.clear();
  seenMomentId.clear();
  ++noticeLoadGeneration;
  ++noticeCountGeneration;
  noticeSeenMs = 0;
  unseenNotices = 0;
  pendingPosts.clear();
  emit changed();
  emit badgeChanged();
}

// ---- badge and notices ----

bool Moments::hasNewMoment() const {
  return !latestMomentId.isEmpty() && momentIdNewer(latestMomentId, seenMomentId);
}

void Moments::markLatestSeen() {
  // With nothing newer than the mark there is nothing to move, and no signal goes out.
  if (!hasNewMoment()) return;
  seenMomentId = latestMomentId;
  emit badgeChanged();
}

// Takes a pushed moment as the newest only if both ids are well formed, the author is someone else
// and the id is newer than the one known. A repeated or late push therefore changes nothing.
// pushedNewCount rises only for accepted pushes and tells checkLatest that one came while it was
// waiting.
void Moments::onNewMoment(const QString& momentId, const QString& userId) {
  if (!canonicalPositiveId(momentId) || !canonicalPositiveId(userId)) return;
  if (userId == selfUserId) return;
  if (!momentIdNewer(momentId, latestMomentId)) return;
  ++pushedNewCount;
  latestMomentId = momentId;
  latestUserId = userId;
  emit badgeChanged();
}

void Moments::handleEvent(const QString& event, const QByteArray& payload) {
  // Every push comes here: only the two it answers are read (another may list thousands).
  const bool interaction = event == QLatin1String("moment_interaction");
  if (!interaction && event != QLatin1String("moment_new")) return;
  const QJsonObject object = QJsonDocument::fromJson(payload).object();
  if (!interaction) {
    onNewMoment(moments::jsonIdString(object.value(QLatin1String("moment_id"))),
                moments::jsonIdString(object.value(QLatin1String("user_id"))));
    return;
  }
  // Unlike the unseen count, this one has no cap, so a notice request can see that something
  // arrived after it left even when the badge already stands at 100.
  ++interactionCount;
  unseenNotices = std::min(unseenNotices + 1, kNoticeCountCap);
  emit badgeChanged();
  reloadOne(moments::jsonIdString(object.value(QLatin1String("moment_id"))));
}

void Moments::checkLatest() {
  const quint64 seq = ++latestCheckSeq;
  const quint64 generation = pageGeneration;
  const quint64 pushed = pushedNewCount;
  QPointer<Moments> self(this);
  get(QStringLiteral("/v1/moments/latest"), [self, seq, generation, pushed](const ApiResult& reply) {
    // Of several checks under way, one sent earlier than the last applied is ignored.
    if (!self || self->pageGeneration != generation || self->latestAppliedSeq >= seq || !reply.ok()) return;
    const QJsonObject latest = QJsonDocument::fromJson(reply.data).object().value(QLatin1String("latest")).toObject();
    const QString id = moments::jsonIdString(latest.value(QLatin1String("moment_id")));
    const QString userId = moments::jsonIdString(latest.value(QLatin1String("user_id")));
    // A push accepted since the request left may be newer than this answer, so the answer must
    // then beat it: with 12 pushed meanwhile, 11 or an empty id is ignored and 13 is taken. With
    // no push in between, the answer stands as it is, even when it names an older moment or none.
    if (self->pushedNewCount != pushed && (id.isEmpty() || !momentIdNewer(id, self->latestMomentId))) return;
    self->latestAppliedSeq = seq;
    if (id == self->latestMomentId && userId == self->latestUserId) return;
    self->latestMomentId = id;
    self->latestUserId = userId;
    emit self->badgeChanged();
  });
}

// The raised generation abandons a count still under way, so two walks never both write the total.
void Moments::recountNotices() { countNoticePage(++noticeCountGeneration, 0, 0); }

// Walks the notices page by page from the newest, carrying the total along in counted, and sets
// unseenNotices once the walk ends. A failed or unreadable page ends it without touching the
// badge.
void Moments::countNoticePage(quint64 generation, qint64 beforeMs, int counted) {
  const quint64 interactions = interactionCount;
  QPointer<Moments> self(this);
  getRead<ReadNotices>(api, noticesPath(beforeMs), readNotices,
                       [self, generation, beforeMs, counted, interactions](const ApiResult& reply, const ReadNotices& read) {
    if (!self || generation != self->noticeCountGeneration || !reply.ok()) return;
    // A notice that arrived during the request may or may not be on this page, so the total cannot
    // be trusted; the count starts over from the newest page.
    if (self->interactionCount != interactions) {
      self->countNoticePage(++self->noticeCountGeneration, 0, 0);
      return;
    }
    const bool more = read.more;
    const std::optional<QList<MomentNotice>>& page = read.notices;
    if (!page) return;
    int total = counted;
    for (const MomentNotice& notice : *page) {
      if (notice.createdMs > self->noticeSeenMs) ++total;
    }
    total = std::min(total, kNoticeCountCap);
    // Notices are taken as newest first, so the last one is the oldest and serves as the next
    // cursor.
    const qint64 oldest = page->isEmpty() ? 0 : page->last().createdMs;
    // The walk must get older with each page; an answer that repeats the same page would otherwise
    // be asked for again and again.
    const bool moved = beforeMs == 0 || oldest < beforeMs;
    // Goes on only while the whole page was unseen and the cap is not reached. Two full pages of
    // 50 unseen notices give 100, and the walk stops there without a third request.
    if (more && self->noticeSeenMs < oldest && moved && total < kNoticeCountCap) {
      self->countNoticePage(generation, oldest, total);
      return;
    }
    if (total == self->unseenNotices) return;
    self->unseenNotices = total;
    emit self->badgeChanged();
  });
}

// Fetches the newest page for display and counts it as seen: the seen mark moves up to the first
// notice and the unseen count drops.
void Moments::loadNotices(NoticesDone done) {
  const quint64 interactions = interactionCount;
  const quint64 generation = noticeLoadGeneration;
  QPointer<Moments> self(this);
  getRead<ReadNotices>(api, noticesPath(0), readNotices,
                       [self, interactions, generation, done = std::move(done)](const ApiResult& reply, ReadNotices read) {
    if (!self || self->noticeLoadGeneration != generation) return;
    const std::optional<QList<MomentNotice>> notices = reply.ok() ? std::move(read.notices) : std::nullopt;
    if (!notices) {
      if (done) done(reply.ok() ? kMalformedCode : reply.resultCode(), {});
      return;
    }
    // A count begun before the seen mark moves would bring back notices that now count as seen, so
    // it is abandoned.
    ++self->noticeCountGeneration;
    // The mark only moves forward; an empty or older page leaves it alone.
    if (!notices->isEmpty() && notices->first().createdMs > self->noticeSeenMs) {
      self->noticeSeenMs = notices->first().createdMs;
      emit self->noticeSeenChanged(self->noticeSeenMs);
    }
    // Notices pushed after the request left may be missing from this page, so that many stay
    // unseen. With 5 unseen at the start and 2 pushed meanwhile the count stands at 7, and min(7,
    // 2) leaves 2.
    const quint64 pushed = self->interactionCount - interactions;
    const int unseen = static_cast<int>(std::min<quint64>(static_cast<quint64>(std::max(self->unseenNotices, 0)), pushed));
    if (unseen != self->unseenNotices) {
      self->unseenNotices = unseen;
      emit self->badgeChanged();
    }
    if (done) done(0, *notices);
  });
}

}  // namespace pellumo::desktop
