/*
 * Turns a stored chat message into one line of text, and a favourite's time into a short label.
 * The message is first reduced to a size-bounded copy of selected fields, which goes as compact
 * JSON to the shared conversation preview. The key that comes back decides the wording: none means
 * plain text, a conversation preview key means a translated label, and any other key is rendered
 * as a system notice.
 */
#include "desktop/favorites/message_preview.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <string>

#include "core/models/conv_preview.h"
#include "desktop/chat/notices/system_notice.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// A negative limit means no cut. An emoji outside the basic plane takes two units: "ab" plus one
// emoji is 4 units, so a limit of 3 would split the pair, and the end moves back to 2. The size
// check above the cut guarantees that a unit exists at the end position.
QString cutPlain(const QString& text, int maxLength) {
  if (maxLength < 0 || text.size() <= maxLength) return text;
  qsizetype end = maxLength;
  // Half a character would show as a broken glyph.
  if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
  return text.left(end);
}

// What a preview reads of a message from outside, each text a bounded prefix ("…" after a cut)
// and each list or record its first entries: a message of any size costs the preview no more.
constexpr int kSourceEntries = 64;
constexpr int kSourceDepth = 3;

// Strings are bounded before the depth is looked at, so text survives at the deepest level. Each
// container uses up one level: starting from 3, the fourth nested container becomes null, while
// numbers and booleans there are kept.
QJsonValue boundedValue(const QJsonValue& value, int depth) {
  if (value.isString()) return previewParagraphs(value.toString(), kParagraphTextLimit, kParagraphTextLimit);
  if (depth <= 0) return value.isObject() || value.isArray() ? QJsonValue() : value;
  if (value.isArray()) {
    const QJsonArray array = value.toArray();
    QJsonArray out;
    for (qsizetype i = 0; i < array.size() && i < kSourceEntries; ++i) out.append(boundedValue(array.at(i), depth - 1));
    return out;
  }
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    QJsonObject out;
    int taken = 0;
    for (auto it = object.begin(); it != object.end() && taken < kSourceEntries; ++it, ++taken)
      out.insert(it.key(), boundedValue(it.value(), depth - 1));
    return out;
  }
  return value;
}

QJsonObject previewSource(const QJsonObject& message) {
  // A field has to be listed here for the preview to see it. Absent fields stay absent rather than
  // turning into null.
  static const char* const kRead[] = {"sender_id", "send_time_ms", "recalled", "recalled_by", "type",
                                      "text",      "media",        "note",     "system"};
  QJsonObject source;
  for (const char* name : kRead) {
    const QJsonValue value = message.value(QLatin1String(name));
    if (!value.isUndefined()) source.insert(QLatin1String(name), boundedValue(value, kSourceDepth));
  }
  return source;
}

QHash<QString, QString> toArgs(const std::map<std::string, std::string>& args) {
  QHash<QString, QString> out;
  for (const auto& [name, value] : args) out.insert(QString::fromStdString(name), QString::fromStdString(value));
  return out;
}

}  // namespace

QString messagePreviewText(const QJsonObject& message, const I18n& i18n, int maxLength) {
  const QByteArray json = QJsonDocument(previewSource(message)).toJson(QJsonDocument::Compact);
  const ConvPreview preview = convPreviewFromJson(std::string_view(json.constData(), size_t(json.size())));
  // Line breaks and runs of spaces collapse to single spaces before the cut, so they do not use up
  // the length.
  const QString body = QString::fromStdString(preview.text).simplified();
  if (preview.key.empty()) return cutPlain(body, maxLength);
  const QString key = QString::fromStdString(preview.key);
  // System notices carry their own arguments ({amount}, {name}, ...): the notice renderer fills them.
  if (!key.startsWith(QLatin1String("conv.preview.")))
    return renderSystemNotice(i18n, key, toArgs(preview.args), i18n.tr(key, {{QStringLiteral("name"), body}, {QStringLiteral("title"), body}}),
                              NoticeNameResolver(), QString());
  // The same text is offered under both placeholder names, so a label may use either.
  return i18n.tr(key, {{QStringLiteral("name"), body}, {QStringLiteral("title"), body}});
}

QString favoritePreviewText(const FavoriteItem& item, const I18n& i18n) {
  return messagePreviewText(item.message, i18n, kMessagePreviewMaxLength);
}

QString favoriteTimeLabel(qint64 timeMs, qint64 nowMs, const I18n& i18n) {
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeMs);
  // Calendar days in local time are compared, not elapsed hours: 23:50 seen at 00:10 is already
  // yesterday.
  const QDate day = time.date();
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  if (day == today)
    return i18n.tr(QStringLiteral("time.today"), {{QStringLiteral("time"), time.toString(QStringLiteral("HH:mm"))}}).trimmed();
  if (day == today.addDays(-1)) return i18n.tr(QStringLiteral("moments.yesterday"));
  // The time is passed empty because these labels show only the date; trimming removes any space
  // it leaves at the ends.
  const QHash<QString, QString> args = {{QStringLiteral("year"), QString::number(day.year())},
                                        {QStringLiteral("month"), QString::number(day.month())},
                                        {QStringLiteral("day"), QString::number(day.day())},
                                        {QStringLiteral("time"), QString()}};
  // The calendar year decides, not the distance: 31 December seen on 2 January gets the full date.
  const QString key = day.year() == today.year() ? QStringLiteral("time.month_day") : QStringLiteral("time.full_date");
  return i18n.tr(key, args).trimmed();
}

}  // namespace pellumo::desktop
