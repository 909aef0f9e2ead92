/*
 * Holds the received friend requests and keeps the pending and unseen counts in step with them.
 * Reloads, seen markers and accept or reject answers arrive asynchronously and may cross, so two
 * numbers guard the list: generation_ drops answers from before a clear(), and the load sequence
 * drops a reload older than the one applied. An accept or reject answered while a reload is out is
 * also held in outcomes_, so that reload can't turn the request back to pending. Sending a request
 * and finding users leave this state alone.
 */
#include "desktop/contacts/friend_requests.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "desktop/contacts/friend_request_json.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {
namespace {

// Data that is not a JSON object gives an empty object, so the lookups on it fall back to their
// defaults.
QJsonObject dataObject(const ApiResult& result) { return QJsonDocument::fromJson(result.data).object(); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace

FriendRequests::FriendRequests(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

// The marker itself counts as seen: with seenMs_ at 1000, a pending request created at 1000 is
// seen and one at 1001 is not. Until a marker is known, every pending request is unseen.
bool FriendRequests::isUnseen(const FriendRequest& request) const {
  return request.status == 0 && (!seenKnown_ || request.createdMs > seenMs_);
}

FriendRequest FriendRequests::latestUnseen() const {
  return latestUnseen_ >= 0 && latestUnseen_ < requests_.size() ? requests_.at(latestUnseen_) : FriendRequest();
}

void FriendRequests::recount(quint64 reloadSeq) {
  ++walks_;
  pending_ = 0;
  unseen_ = 0;
  latestUnseen_ = -1;
  const bool outcomes = reloadSeq != 0 && !outcomes_.isEmpty();
  for (qsizetype i = 0; i < requests_.size(); ++i) {
    if (outcomes) {
      const auto outcome = outcomes_.constFind(requests_.at(i).id);
      // An outcome stamped 2 overrides reloads 1 and 2, which were asked for before the answer
      // came, but not reload 3, whose list is taken as it is. The status must be set before this
      // entry is counted below.
      if (outcome != outcomes_.constEnd() && outcome->seq >= reloadSeq) requests_[i].status = outcome->status;
    }
    const FriendRequest& request = requests_.at(i);
    if (request.status != 0) continue;
    ++pending_;
    if (!isUnseen(request)) continue;
    ++unseen_;
    // With equal times the later entry in the list wins.
    if (latestUnseen_ < 0 || request.createdMs >= requests_.at(latestUnseen_).createdMs) latestUnseen_ = i;
  }
}

void FriendRequests::setStatus(const QString& requestId, int status) {
  bool latestLeft = false;
  for (qsizetype i = 0; i < requests_.size(); ++i) {
    if (requests_.at(i).id != requestId) continue;
    const FriendRequest& request = requests_.at(i);
    // The counts are lowered before the status is overwritten, because isUnseen() reads the old
    // status. A request that was no longer pending was not in the counts and leaves them alone.
    if (request.status == 0) {
      --pending_;
      if (isUnseen(request)) --unseen_;
      latestLeft = latestLeft || i == latestUnseen_;
    }
    requests_[i].status = status;
  }
  // The newest unseen one handled: the next newest is found by counting again.
  if (latestLeft) recount();
}

void FriendRequests::load() {
  // Each load takes the next number, so overlapping replies can be put in order whatever order
  // they arrive in.
  const quint64 seq = ++loadSeq_;
  const quint64 generation = generation_;
  QPointer<FriendRequests> self(this);
  // Read where the answer is decoded: a list of any length never holds the GUI thread.
  api_.requestRead<ParsedFriendRequests>(
      "GET", QStringLiteral("/v1/friends/requests"), QByteArray(), {},
      // The tree the answer was decoded into, not the data read a second time.
      [](const ApiResult& result) { return parseFriendRequests(result.dataObject()); },
      [self, generation, seq](const ApiResult& result, ParsedFriendRequests parsed) {
        if (self == nullptr || self->generation_ != generation) return;
        // If reload 2 was applied first, a late reload 1 is dropped. A failed or refused reply
        // leaves the current list in place.
        if (seq < self->appliedSeq_ || !result.ok() || !parsed.ok) return;
        self->applyReload(seq, std::move(parsed.requests), parsed.seenMs);
      });
}

void FriendRequests::applyReload(quint64 seq, QList<FriendRequest> parsed, qint64 marker) {
  appliedSeq_ = seq;
  requests_ = std::move(parsed);
  if (marker >= 0) {
    seenKnown_ = true;
    // The marker only moves forward, so a reload carrying an older one can't make seen requests
    // unseen again. It has to be set before the recount, which compares against it.
    seenMs_ = std::max(seenMs_, marker);
  }
  recount(seq);
  for (auto it = outcomes_.begin(); it != outcomes_.end();) {
    // Outcomes go only after the recount has used them. One stamped later than this reload stays
    // for the newer reload still awaited.
    it = it->seq <= seq ? outcomes_.erase(it) : std::next(it);
  }
  emit changed();
}

// Nothing is sent when nothing is unseen. With ms at 0 or below the body is an empty object, and
// the counts change only when the server's reply brings a marker.
void FriendRequests::markSeen(qint64 ms) {
  if (unseenCount() == 0) return;
  QJsonObject body;
  if (ms > 0) body.insert(QStringLiteral("seen_ms"), ms);
  const quint64 generation = generation_;
  QPointer<FriendRequests> self(this);
  api_.request("PUT", QStringLiteral("/v1/friends/requests/seen"), compact(body),
               [self, generation](const ApiResult& result) {
                 if (self == nullptr || self->generation_ != generation || !result.ok()) return;
                 const qint64 marker = readMs(dataObject(result).value(QLatin1String("seen_ms")));
                 if (marker < 0) return;
                 if (marker <= self->seenMs_ && self->seenKnown_) return;
                 self->seenKnown_ = true;
                 self->seenMs_ = std::max(self->seenMs_, marker);
                 self->recount();
                 emit self->changed();
               });
}

void FriendRequests::handle(const QString& requestId, const QString& action, int status, Done done) {
  const FriendRequest* found = nullptr;
  for (const FriendRequest& request : requests_) {
    if (request.id == requestId) {
      found = &request;
      break;
    }
  }
  // An unknown request, one already handled or one whose answer is still awaited reports success
  // without sending, so a double click sends one POST.
  if (found == nullptr || found->status != 0 || handling_.contains(requestId)) {
    if (done) done(0);
    return;
  }
  handling_.insert(requestId);
  const quint64 generation = generation_;
  QPointer<FriendRequests> self(this);
  const QString path = QStringLiteral("/v1/friends/requests/") + restPathSegment(requestId) + u'/' + action;
  api_.request("POST", path, QByteArray(),
               [self, generation, requestId, status, done = std::move(done)](const ApiResult& result) {
                 // After clear() or destruction `done` is not called, so callers must not rely on
                 // getting an answer.
                 if (self == nullptr || self->generation_ != generation) return;
                 self->handling_.remove(requestId);
                 if (!result.ok()) {
                   if (done) done(result.resultCode());
                   return;
                 }
                 // A reload is still unanswered or failed, so its list may predate this answer.
                 // The outcome is stamped with the newest load, which covers every load sent so
                 // far.
                 if (self->appliedSeq_ < self->loadSeq_) {
                   self->outcomes_.insert(requestId, RequestOutcome{self->loadSeq_, status});
                 }
                 self->setStatus(requestId, status);
                 emit self->changed();
                 if (done) done(0);
               });
}

void FriendRequests::accept(const QString& requestId, Done done) {
  handle(requestId, QStringLiteral("accept"), 1, std::move(done));
}

void FriendRequests::reject(const QString& requestId, Done done) {
  handle(requestId, QStringLiteral("reject"), 2, std::move(done));
}

// The callback doesn't depend on this object, so clear() doesn't stop the answer. `accepted` is
// the reply's own flag, and false when it is absent or the call failed.
void FriendRequests::send(const QString& userId, const QString& greeting, SendDone done) {
  QJsonObject body;
  body.insert(QStringLiteral("user_id"), userId);
  body.insert(QStringLiteral("greeting"), greeting.trimmed());
  body.insert(QStringLiteral("source"), QStringLiteral("search"));
  api_.request("POST", QStringLiteral("/v1/friends/requests"), compact(body),
               [done = std::move(done)](const ApiResult& result) {
                 if (!done) return;
                 if (!result.ok()) {
                   done(result.resultCode(), false);
                   return;
                 }
                 done(0, dataObject(result).value(QLatin1String("accepted")).toBool(false));
               });
}

void FriendRequests::lookup(const QString& userId, LookupDone done) {
  if (userId.isEmpty()) {
    // "/v1/users/" alone would name the whole collection.
    if (done) done(1001, FoundUser());
    return;
  }
  api_.request("GET", QStringLiteral("/v1/users/") + restPathSegment(userId), QByteArray(),
               [done = std::move(done)](const ApiResult& result) {
                 if (!done) return;
                 if (!result.ok()) {
                   done(result.resultCode(), FoundUser());
                   return;
                 }
                 const FoundUser user = parseFoundUser(dataObject(result));
                 // A successful reply without a valid account id becomes 1003, so code 0 comes
                 // with a usable id.
                 done(user.id.isEmpty() ? 1003 : 0, user);
               });
}

// Blank text answers at once with code 0 and nobody found. A reply without a usable user gives the
// same result, so callers must check `found` as well as the code.
void FriendRequests::search(const QString& text, SearchDone done) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    if (done) done(0, false, FoundUser());
    return;
  }
  api_.request("GET", QStringLiteral("/v1/users/search?q=") + restQueryValue(trimmed), QByteArray(),
               [done = std::move(done)](const ApiResult& result) {
                 if (!done) return;
                 if (!result.ok()) {
                   done(result.resultCode(), false, FoundUser());
                   return;
                 }
                 const FoundUser user = parseFoundUser(dataObject(result).value(QLatin1String("user")).toObject());
                 done(0, !user.id.isEmpty(), user);
               });
}

void FriendRequests::clear() {
  // Makes the answers to loads, markers and accepts still on the wire drop themselves, so they
  // can't refill the emptied state. The load numbers are not reset and keep rising.
  ++generation_;
  requests_.clear();
  handling_.clear();
  outcomes_.clear();
  seenMs_ = 0;
  seenKnown_ = false;
  recount();
  emit changed();
}

}  // namespace pellumo::desktop
