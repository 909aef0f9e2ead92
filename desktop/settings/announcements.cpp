/*
 * Loads the announcement list, keeps it in memory and derives the unread mark by comparing the
 * newest publication time with a stored seen time. Parsing is tolerant: odd fields fall back to
 * empty or zero, and records without an id are discarded. A load replaces the list only on
 * success, and a push message or a withdrawn announcement triggers another load. Marking all as
 * seen moves the seen time forward and passes it to the save callback.
 */
#include "desktop/settings/announcements.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

#include "desktop/host/api_client.h"
#include "desktop/host/json_values.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/text_bounds.h"

namespace pellumo::desktop {

namespace {

// A whole number keeps every digit; a fraction is cut to its whole part.
QString readId(const QJsonValue& value) {
  // Only a number for which jsonIdExact returns nothing goes on to the conversion below; for other
  // values its answer is final, even when empty.
  if (QString exact = jsonIdExact(value); !exact.isEmpty() || !value.isDouble()) return exact;
  const double number = value.toDouble();
  // The limit lies just under the largest qint64, about 9.22e18, so the cast is always defined. A
  // number beyond it yields an empty id, which makes the parsers drop the record.
  if (!(number >= -9.2e18 && number <= 9.2e18)) return QString();
  return QString::number(static_cast<qint64>(number));
}

// Accepts a number or a decimal string, so 1500.7 gives 1500 and "1500" gives 1500. Anything
// unreadable becomes 0, which never raises newestMs.
qint64 readPublished(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    return number >= -9.2e18 && number <= 9.2e18 ? static_cast<qint64>(number) : 0;
  }
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok, 10);
    return ok ? parsed : 0;
  }
  return 0;
}

}  // namespace

// Always returns a record, possibly with an empty id; the list and detail parsers are the ones
// that reject it.
Announcement parseAnnouncement(const QJsonObject& object) {
  Announcement a;
  a.id = readId(object.value(QLatin1String("id")));
  a.title = clippedText(object.value(QLatin1String("title")).toString(), kAnnouncementTitleLimit);
  a.content = clippedParagraphs(object.value(QLatin1String("content")).toString(), kAnnouncementContentLimit,
                                kAnnouncementContentLines);
  a.published_ms = readPublished(object.value(QLatin1String("published_ms")));
  return a;
}

QList<Announcement> parseAnnouncementList(const QByteArray& data, qsizetype limit) {
  QList<Announcement> out;
  const QJsonArray array = QJsonDocument::fromJson(data).object().value(QLatin1String("announcements")).toArray();
  for (const QJsonValue& element : array) {
    // A server that sends more than it was asked for gets the list it was asked for.
    if (out.size() >= limit) break;
    Announcement a = parseAnnouncement(element.toObject());
    // Skipped records don't use up the limit, because the loop counts what was kept: with a limit
    // of 20 and one bad entry among 21, the 20 good ones remain.
    if (!a.id.isEmpty()) out.append(std::move(a));
  }
  return out;
}

std::optional<Announcement> parseAnnouncementDetail(const QByteArray& data) {
  const QJsonObject root = QJsonDocument::fromJson(data).object();
  // The announcement may be wrapped under a key or be the root itself. If the key exists but holds
  // no object, the id stays empty and the result is nullopt.
  const QJsonObject object = root.contains(QLatin1String("announcement"))
                                 ? root.value(QLatin1String("announcement")).toObject()
                                 : root;
  Announcement a = parseAnnouncement(object);
  if (a.id.isEmpty()) return std::nullopt;
  return a;
}

Announcements::Announcements(ApiClient& api, const QString& language, qint64 seenMs,
                             std::function<void(qint64)> saveSeen, QObject* parent)
    : QObject(parent), api_(api), language_(language), seenMs_(seenMs), saveSeen_(std::move(saveSeen)) {}

Announcements::~Announcements() = default;

RequestOptions Announcements::requestOptions() const {
  RequestOptions options;
  if (!language_.isEmpty()) options.headers.append({QByteArray("Accept-Language"), language_.toUtf8()});
  return options;
}

// Scans the whole list instead of trusting its order; an empty list gives 0.
qint64 Announcements::newestMs() const {
  qint64 newest = 0;
  for (const Announcement& a : items_) newest = std::max(newest, a.published_ms);
  return newest;
}

bool Announcements::hasUnread() const { return seenMs_ < newestMs(); }

void Announcements::load() {
  // Each load takes a new serial, and a reply is used only if its serial is still the latest. If
  // loads 1 and 2 overlap, the reply to 1 is ignored even when it arrives last.
  const qint64 serial = ++requestSerial_;
  QPointer<Announcements> self(this);
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  api_.requestRead<QList<Announcement>>(
      "GET", QStringLiteral("/v1/announcements?limit=%1").arg(kAnnouncementListLimit), QByteArray(), requestOptions(),
      [](const ApiResult& result) { return parseAnnouncementList(result.data); },
      [self, serial](const ApiResult& result, QList<Announcement> items) {
        if (!self || serial != self->requestSerial_) return;
        // This must be taken before the list is replaced, as hasUnread is computed from the items.
        const bool hadUnread = self->hasUnread();
        self->isLoaded_ = true;
        self->lastCode_ = result.resultCode();
        // After a failure the earlier items stay, though the loaded flag is set and the code is
        // kept for lastCode.
        if (self->lastCode_ == 0) self->items_ = std::move(items);
        emit self->changed();
        // A slot connected to changed() may destroy this object, hence the second look at the
        // pointer. With a seen time of 100, a newest time going from 100 to 150 flips the mark and
        // emits the signal.
        if (self && self->hasUnread() != hadUnread) emit self->badgeChanged();
      });
}

// The result goes to the callback only and the held list isn't updated from it. An answer whose
// announcement can't be read is reported as 1003.
void Announcements::fetchDetail(const QString& id, QObject* context,
                                std::function<void(int code, const Announcement& a)> cb) {
  QPointer<Announcements> self(this);
  QPointer<QObject> guard(context);
  const bool hadContext = context != nullptr;
  api_.requestWithOptions("GET", QStringLiteral("/v1/announcements/") + restPathSegment(id), QByteArray(),
                          requestOptions(), [self, guard, hadContext, cb = std::move(cb)](const ApiResult& result) {
                            // The callback depends on the context alone, so it still runs if this
                            // object is gone; only the reload below needs both.
                            if (!hadContext || !guard) return;
                            const int code = result.resultCode();
                            if (code == 0) {
                              const std::optional<Announcement> a = parseAnnouncementDetail(result.data);
                              if (a)
                                cb(0, *a);
                              else
                                cb(1003, Announcement());
                              return;
                            }
                            // Withdrawn: the list drops it with one reload.
                            if (code == 1005 && self) self->load();
                            cb(code, Announcement());
                          });
}

void Announcements::markAllSeen() {
  const bool hadUnread = hasUnread();
  // The maximum keeps the mark from moving back: with 500 seen and a newest time of 300, or an
  // empty list, it stays 500.
  seenMs_ = std::max(seenMs_, newestMs());
  // The value is saved before the signal goes out, and also when it hasn't changed.
  if (saveSeen_) saveSeen_(seenMs_);
  if (hasUnread() != hadUnread) emit badgeChanged();
}

void Announcements::onPush(const QString& type) {
  if (type == QLatin1String("announcements_changed")) load();
}

}  // namespace pellumo::desktop
