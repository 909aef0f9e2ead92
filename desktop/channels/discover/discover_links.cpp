/*
 * Fetches the discover tab's web links and turns the JSON answer into a filtered, ordered list.
 * refresh() has the answer parsed in the read step of the request; the second callback then
 * compares the result with the held list and emits changed() only when they differ. Both refresh()
 * and clear() raise generation_, against which an answer is checked, so an overtaken answer
 * changes nothing.
 */
#include "desktop/channels/discover/discover_links.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <limits>

#include "desktop/host/api_client.h"

namespace pellumo::desktop {

namespace {

QString idText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  const double number = value.toDouble();
  // Out-of-range numbers cannot be converted; they read as 0 like any other unusable id.
  const qint64 fallback = (number > -9.2e18 && number < 9.2e18) ? static_cast<qint64>(number) : 0;
  // toInteger() returns the fallback for a number with a fraction, so 12.7 becomes "12"; a whole
  // number stored as an integer keeps all its digits.
  return QString::number(value.toInteger(fallback));
}

// A sort that is fractional, not a number or outside int counts as 0, so the link ranks with those
// that have none.
int sortValue(const QJsonValue& value) {
  const qint64 number = value.toInteger(0);
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(number);
}

// Compares ids by value, so "9" comes before "10"; an id that is no decimal number counts as 0.
qint64 numericId(const QString& id) {
  bool ok = false;
  const qint64 number = id.toLongLong(&ok, 10);
  return ok ? number : 0;
}

}  // namespace

QString DiscoverLink::titleFor(const QString& language) const { return titles.value(language, title); }

bool DiscoverLink::operator==(const DiscoverLink& other) const {
  return id == other.id && title == other.title && titles == other.titles && url == other.url &&
         iconUrl == other.iconUrl;
}

std::optional<QList<DiscoverLink>> parseDiscoverLinks(const QByteArray& data) {
  const QJsonDocument document = QJsonDocument::fromJson(data);
  if (!document.isObject()) return std::nullopt;
  const QJsonValue array = document.object().value(QStringLiteral("links"));
  if (!array.isArray()) return std::nullopt;
  QList<DiscoverLink> links;
  for (const QJsonValue& element : array.toArray()) {
    const QJsonObject object = element.toObject();
    DiscoverLink link;
    link.id = idText(object.value(QStringLiteral("id")));
    link.title = object.value(QStringLiteral("title")).toString().trimmed();
    link.url = QUrl(object.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
    link.iconUrl = object.value(QStringLiteral("icon_url")).toString();
    link.sort = sortValue(object.value(QStringLiteral("sort")));
    const QJsonObject titles = object.value(QStringLiteral("titles")).toObject();
    for (auto it = titles.begin(); it != titles.end(); ++it) {
      const QString text = it.value().toString().trimmed();
      // Blank translations are dropped so that titleFor() falls back to the default title.
      if (!text.isEmpty()) link.titles.insert(it.key(), text);
    }
    const bool usable = link.url.isValid() && link.url.scheme() == QLatin1String("https") &&
                        !link.url.host(QUrl::FullyDecoded).isEmpty() && !link.title.isEmpty();
    if (usable) links.append(link);
  }
  std::stable_sort(links.begin(), links.end(), [](const DiscoverLink& a, const DiscoverLink& b) {
    if (a.sort != b.sort) return a.sort < b.sort;
    return numericId(a.id) < numericId(b.id);
  });
  // Cut only after sorting, so the links kept are the first in order, not the first in the reply.
  if (links.size() > kMaxDiscoverLinks) links.resize(kMaxDiscoverLinks);
  return links;
}

DiscoverLinks::DiscoverLinks(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

void DiscoverLinks::refresh() {
  const qint64 generation = ++generation_;
  QPointer<DiscoverLinks> self(this);
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  using Read = decltype(parseDiscoverLinks(QByteArray()));
  api_.requestRead<Read>(
      "GET", QStringLiteral("/v1/discover/links"), QByteArray(), {},
      [](const ApiResult& result) { return parseDiscoverLinks(result.data); },
      [self, generation](const ApiResult& result, const Read& links) {
        if (self.isNull() || self->generation_ != generation || !result.ok()) return;
        // An unreadable answer leaves the old list in place.
        if (!links || *links == self->links_) return;
        self->links_ = *links;
        emit self->changed();
      });
}

void DiscoverLinks::clear() {
  // Raised even when the list is empty, because a request may still be in flight.
  ++generation_;
  if (links_.isEmpty()) return;
  links_.clear();
  emit changed();
}

}  // namespace pellumo::desktop
