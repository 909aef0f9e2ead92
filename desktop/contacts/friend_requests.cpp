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

QJsonObject dataObject(const ApiResult& result) { return QJsonDocument::fromJson(result.data).object(); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace

FriendRequests::FriendRequests(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

int FriendRequests::pendingCount() const {
  int count = 0;
  for (const FriendRequest& request : requests_) count += request.status == 0 ? 1 : 0;
  return count;
}

bool FriendRequests::isUnseen(const FriendRequest& request) const {
  return request.status == 0 && (!seenKnown_ || request.createdMs > seenMs_);
}

int FriendRequests::unseenCount() const {
  int count = 0;
  for (const FriendRequest& request : requests_) count += isUnseen(request) ? 1 : 0;
  return count;
}

FriendRequest FriendRequests::latestUnseen() const {
  const FriendRequest* latest = nullptr;
  for (const FriendRequest& request : requests_) {
    if (!isUnseen(request)) continue;
    if (latest == nullptr || request.createdMs >= latest->createdMs) latest = &request;
  }
  return latest != nullptr ? *latest : FriendRequest();
}

void FriendRequests::load() {
  const quint64 seq = ++loadSeq_;
  const quint64 generation = generation_;
  QPointer<FriendRequests> self(this);
  // Read where the answer is decoded: a list of any length never holds the GUI thread.
  api_.requestRead<ParsedFriendRequests>(
      "GET", QStringLiteral("/v1/friends/requests"), QByteArray(), {},
      [](const ApiResult& result) { return parseFriendRequests(dataObject(result)); },
      [self, generation, seq](const ApiResult& result, ParsedFriendRequests parsed) {
        if (self == nullptr || self->generation_ != generation) return;
        if (seq < self->appliedSeq_ || !result.ok() || !parsed.ok) return;
        self->applyReload(seq, std::move(parsed.requests), parsed.seenMs);
      });
}

void FriendRequests::applyReload(quint64 seq, QList<FriendRequest> parsed, qint64 marker) {
  for (FriendRequest& request : parsed) {
    const auto outcome = outcomes_.constFind(request.id);
    if (outcome != outcomes_.constEnd() && outcome->seq >= seq) request.status = outcome->status;
  }
  for (auto it = outcomes_.begin(); it != outcomes_.end();) {
    it = it->seq <= seq ? outcomes_.erase(it) : std::next(it);
  }
  appliedSeq_ = seq;
  requests_ = std::move(parsed);
  if (marker >= 0) {
    seenKnown_ = true;
    seenMs_ = std::max(seenMs_, marker);
  }
  emit changed();
}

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
                 if (self == nullptr || self->generation_ != generation) return;
                 self->handling_.remove(requestId);
                 if (!result.ok()) {
                   if (done) done(result.resultCode());
                   return;
                 }
                 if (self->appliedSeq_ < self->loadSeq_) {
                   self->outcomes_.insert(requestId, RequestOutcome{self->loadSeq_, status});
                 }
                 for (FriendRequest& request : self->requests_) {
                   if (request.id == requestId) request.status = status;
                 }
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
                 done(user.id.isEmpty() ? 1003 : 0, user);
               });
}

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
  ++generation_;
  requests_.clear();
  handling_.clear();
  outcomes_.clear();
  seenMs_ = 0;
  seenKnown_ = false;
  emit changed();
}

}  // namespace pellumo::desktop
