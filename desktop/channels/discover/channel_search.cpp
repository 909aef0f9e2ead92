/*
 * Runs channel searches and subscriptions against the REST API and keeps the state of the latest
 * search: query, results, loading flag and error code. Each search clears that state, announces
 * it, and later fills it from its reply unless a newer search has begun. A successful subscription
 * updates the matching row in the results held at that moment, so listeners can redraw from the
 * same list.
 */
#include "desktop/channels/discover/channel_search.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

QString idText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger(0));
  return {};
}

int intValue(const QJsonValue& value, int fallback) {
  if (!value.isDouble()) return fallback;
  // A fraction such as 2.5 has no integer value, so toInteger returns the qint64 minimum and the
  // range check below yields the fallback. A number too large for int, such as 3000000000, ends
  // the same way.
  const qint64 number = value.toInteger(std::numeric_limits<qint64>::min());
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return fallback;
  return static_cast<int>(number);
}

}  // namespace

QList<ChannelSearchResult> parseChannelSearch(const QByteArray& data, bool& ok) {
  const QJsonValue channels = QJsonDocument::fromJson(data).object().value(QStringLiteral("channels"));
  ok = channels.isArray();
  QList<ChannelSearchResult> results;
  for (const QJsonValue& element : channels.toArray()) {
    const QJsonObject object = element.toObject();
    ChannelSearchResult result;
    result.id = idText(object.value(QStringLiteral("id")));
    result.convId = object.value(QStringLiteral("conv_id")).toString();
    result.name = object.value(QStringLiteral("name")).toString();
    result.username = object.value(QStringLiteral("username")).toString();
    result.intro = object.value(QStringLiteral("intro")).toString();
    result.subscriberCount = intValue(object.value(QStringLiteral("subscriber_count")), 0);
    result.myRole = intValue(object.value(QStringLiteral("my_role")), -1);
    // An element that is not an object reads as an empty one and is dropped here too.
    if (result.id.isEmpty()) continue;
    // Id "42" without a conversation id gives "c_42", the same form subscribe() falls back on.
    if (result.convId.isEmpty()) result.convId = QStringLiteral("c_") + result.id;
    results.append(result);
  }
  return results;
}

ChannelSearch::ChannelSearch(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

void ChannelSearch::search(const QString& text) {
  query_ = text.trimmed();
  // Counted up even for a blank text, so clearing the query also discards a reply still on its
  // way.
  const qint64 generation = ++generation_;
  results_.clear();
  errorCode_ = 0;
  if (query_.isEmpty()) {
    loading_ = false;
    emit changed();
    return;
  }
  loading_ = true;
  emit changed();
  QPointer<ChannelSearch> self(this);
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  using Read = std::optional<QList<ChannelSearchResult>>;
  api_.requestRead<Read>(
      "GET", QStringLiteral("/v1/channels/search?q=") + restQueryValue(query_), QByteArray(), {},
      [](const ApiResult& result) -> Read {
        bool ok = false;
        QList<ChannelSearchResult> results = parseChannelSearch(result.data, ok);
        if (!ok) return std::nullopt;
        return results;
      },
      [self, generation](const ApiResult& result, Read results) {
        if (self.isNull() || self->generation_ != generation) return;
        self->loading_ = false;
        if (!result.ok()) {
          self->errorCode_ = result.resultCode();
          emit self->changed();
          return;
        }
        // A successful reply without a "channels" array counts as error 1003, while an empty array
        // is a valid search with no results.
        self->errorCode_ = results ? 0 : 1003;
        if (results) self->results_ = std::move(*results);
        emit self->changed();
      });
}

void ChannelSearch::subscribe(const QString& channelId, std::function<void(int)> done, const QString& linkToken) {
  QByteArray body;
  if (!linkToken.isEmpty()) {
    body = QJsonDocument(QJsonObject{{QStringLiteral("link_token"), linkToken}}).toJson(QJsonDocument::Compact);
  }
  QPointer<ChannelSearch> self(this);
  api_.request("POST", QStringLiteral("/v1/channels/") + restPathSegment(channelId) + QStringLiteral("/subscribe"), body,
               [self, channelId, done = std::move(done)](const ApiResult& result) {
                 if (self.isNull()) return;
                 const int code = result.resultCode();
                 if (code != 0) {
                   if (done) done(code);
                   return;
                 }
                 // Kept when the channel is not among the current results, as after joining by
                 // link or when another search has replaced the list.
                 QString convId = QStringLiteral("c_") + channelId;
                 for (ChannelSearchResult& found : self->results_) {
                   if (found.id != channelId) continue;
                   // Raises -1 to 0, which marks the row as subscribed, and leaves a higher role
                   // as it is.
                   found.myRole = std::max(found.myRole, 0);
                   convId = found.convId;
                 }
                 emit self->changed();
                 // A slot run by the signal may delete this service, so the pointer is tested
                 // again after each emit.
                 if (self.isNull()) return;
                 emit self->subscribed(convId);
                 if (self.isNull()) return;
                 if (done) done(0);
               });
}

}  // namespace pellumo::desktop
