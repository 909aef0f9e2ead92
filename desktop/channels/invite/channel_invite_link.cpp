/*
 * Reads invite link records from JSON, and builds and recognises the app and web forms of a
 * channel link. Records are read leniently, with defaults for members that do not fit, and a list
 * skips those without a token. parseChannelLink() is strict instead: scheme, host, path, id and
 * token must all fit, or it returns nothing.
 */
#include "desktop/channels/invite/channel_invite_link.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <limits>

#include "desktop/channels/invite/service_hosts.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

// The pattern is anchored, so a token inside a longer text does not match; it is static, so it is
// built once.
const QRegularExpression& tokenPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z2-7]{16}")));
  return pattern;
}

// Refuses "0" and leading zeros such as "007". The id stays text throughout, so twenty digits,
// more than a qint64 can hold, do no harm here.
const QRegularExpression& channelIdPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{0,19}")));
  return pattern;
}

// A decimal string, or any other value as a number truncated toward zero; 0 when neither.
qint64 readNumber(const QJsonValue& value) {
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok, 10);
    // Strings must be whole decimal numbers: the string "5.9" gives 0, while the JSON number 5.9
    // gives 5 below.
    return ok ? parsed : 0;
  }
  const double number = value.toDouble(0.0);
  if (!std::isfinite(number)) return 0;
  // Out-of-range values would be undefined to convert; the ends of the range stand for them.
  if (number >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (number <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(number);
}

QString withToken(QString link, const QString& token) {
  if (token.isEmpty()) return link;
  return link + QStringLiteral("?token=") + restQueryValue(token);
}

}  // namespace

bool isInviteToken(const QString& text) { return tokenPattern().match(text).hasMatch(); }

ChannelInviteLink parseChannelInviteLink(const QJsonObject& object) {
  ChannelInviteLink link;
  link.shareUrl = object.value(QStringLiteral("share_url")).toString();
  link.token = object.value(QStringLiteral("token")).toString();
  link.maxUses = static_cast<int>(readNumber(object.value(QStringLiteral("max_uses"))));
  link.usedCount = static_cast<int>(readNumber(object.value(QStringLiteral("used_count"))));
  link.expireMs = readNumber(object.value(QStringLiteral("expire_ms")));
  link.createdMs = readNumber(object.value(QStringLiteral("created_ms")));
  link.expired = object.value(QStringLiteral("expired")).toBool(false);
  return link;
}

std::optional<QList<ChannelInviteLink>> parseChannelInviteLinks(const QByteArray& data) {
  // Data that is no JSON object becomes an empty object, which has no "links" array and so yields
  // nothing.
  return parseChannelInviteLinks(QJsonDocument::fromJson(data).object());
}

std::optional<QList<ChannelInviteLink>> parseChannelInviteLinks(const QJsonObject& data) {
  const QJsonValue links = data.value(QStringLiteral("links"));
  if (!links.isArray()) return std::nullopt;
  QList<ChannelInviteLink> result;
  const QJsonArray elements = links.toArray();
  // The limit counts links kept, not elements read: with three tokenless elements in front, the
  // loop goes on to the 103rd element to collect 100.
  for (qsizetype i = 0; i < elements.size() && result.size() < kMaxInviteLinks; ++i) {
    ChannelInviteLink link = parseChannelInviteLink(elements.at(i).toObject());
    if (!link.token.isEmpty()) result.append(std::move(link));
  }
  return result;
}

QString channelShareLink(const QString& channelId, const QString& token) {
  return withToken(QStringLiteral("pellumo://channel/") + restPathSegment(channelId), token);
}

QString channelWebLink(const QString& channelId, const QString& token) {
  return withToken(QStringLiteral("https://") + officialWebSite() + QStringLiteral("/c/") + restPathSegment(channelId),
                   token);
}

std::optional<ChannelLinkTarget> parseChannelLink(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::TolerantMode);
  if (!url.isValid()) return std::nullopt;
  const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
  // Empty parts are skipped, so a trailing slash does no harm: "/c/42/" gives "c" and "42".
  const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // QUrl gives the scheme and host in lower case, so plain comparisons are enough.
  const QString scheme = url.scheme();
  const QString host = url.host(QUrl::FullyDecoded);
  QString id;
  if (scheme == QLatin1String("pellumo")) {
    // In the app form "channel" is the host, so the id is the only path segment; the web form has
    // "c" in front of it.
    if (host == QLatin1String("channel") && segments.size() == 1) id = segments.first();
  } else if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
    if (isOwnWebHost(host) && segments.size() == 2 && segments.first() == QLatin1String("c")) id = segments.at(1);
  }
  // A link of neither form leaves the id empty, which the pattern refuses too, so this one test
  // covers both cases.
  if (!channelIdPattern().match(id).hasMatch()) return std::nullopt;
  // A missing token is fine, but a malformed one refuses the whole link instead of being dropped.
  if (!token.isEmpty() && !isInviteToken(token)) return std::nullopt;
  return ChannelLinkTarget{id, token};
}

}  // namespace pellumo::desktop
