#include "desktop/calls/media/rtc/rtc_config.h"

#include <QRegularExpression>
#include <QUrl>

namespace pellumo::desktop {

namespace {

struct ParsedUrl {
  QString scheme;
  QString host;
  int port = 0;
  QString query;
};

// "scheme:host[:port][?query]" as ICE server URLs are written; IPv6 hosts come in brackets.
bool parseIceUrl(const QString& url, ParsedUrl& out) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral(R"((stuns?|turns?):(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+)(?::(\d{1,5}))?(?:\?([A-Za-z0-9=&._-]*))?)")));
  const auto match = pattern.match(url);
  if (!match.hasMatch()) return false;
  out.scheme = match.captured(1).toLower();
  out.host = match.captured(2);
  const bool secure = out.scheme.endsWith(QLatin1Char('s'));
  out.port = match.captured(3).isEmpty() ? (secure ? 5349 : 3478) : match.captured(3).toInt();
  out.query = match.captured(4);
  return out.port > 0 && out.port <= 65535;
}

QString encodedUserInfo(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace

RtcConfig rtcConfigFromIceServers(const QList<IceServer>& servers) {
  RtcConfig config;
  for (const IceServer& server : servers) {
    for (const QString& url : server.urls) {
      ParsedUrl parsed;
      if (!parseIceUrl(url, parsed) || parsed.scheme == QLatin1String("stuns")) {
        ++config.rejectedUrls;
        continue;
      }
      const QString hostPort = parsed.host + QLatin1Char(':') + QString::number(parsed.port);
      if (parsed.scheme == QLatin1String("stun")) {
        if (!config.stunServer.isEmpty()) {
          ++config.rejectedUrls;
          continue;
        }
        config.stunServer = QStringLiteral("stun://") + hostPort;
        continue;
      }
      QString turn = parsed.scheme + QStringLiteral("://");
      if (!server.username.isEmpty()) {
        turn += encodedUserInfo(server.username) + QLatin1Char(':') + encodedUserInfo(server.credential) +
                QLatin1Char('@');
      }
      turn += hostPort;
      if (!parsed.query.isEmpty()) turn += QLatin1Char('?') + parsed.query;
      config.turnServers.append(turn);
    }
  }
  return config;
}

}  // namespace pellumo::desktop
