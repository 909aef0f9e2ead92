/*
 * Reads lists of ICE servers from JSON, either raw bytes or an already parsed value. Both entry
 * points find the array and hand it to one loop, which keeps the usable entries up to the limits.
 */
#include "desktop/calls/media/ice_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace pellumo::desktop {
namespace {

std::optional<IceServer> serverFrom(const QJsonObject& entry) {
  IceServer server;
  const QJsonValue urls = entry.value(QStringLiteral("urls"));
  if (urls.isString()) server.urls.append(urls.toString());
  // A single string yields an empty array here, so the loop adds nothing to it.
  const QJsonArray list = urls.toArray();
  for (qsizetype i = 0; i < list.size() && server.urls.size() < kMaxIceUrls; ++i) {
    QString url = list.at(i).toString();
    if (!url.isEmpty()) server.urls.append(std::move(url));
  }
  server.urls.removeAll(QString());
  if (server.urls.isEmpty()) return std::nullopt;
  server.username = entry.value(QStringLiteral("username")).toString();
  server.credential = entry.value(QStringLiteral("credential")).toString();
  return server;
}

QList<IceServer> serversOf(const QJsonArray& list) {
  QList<IceServer> servers;
  for (qsizetype i = 0; i < list.size() && servers.size() < kMaxIceServers; ++i) {
    // An entry that is not an object reads as an empty one, has no addresses and is skipped
    // without counting towards the limit.
    if (std::optional<IceServer> server = serverFrom(list.at(i).toObject())) servers.append(std::move(*server));
  }
  return servers;
}

}  // namespace

QList<IceServer> parseIceServers(const QByteArray& json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  // Malformed JSON gives a null document, whose empty object leads to an empty list.
  return serversOf(doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("ice_servers")).toArray());
}

QList<IceServer> iceServersFromJson(const QJsonValue& value) {
  return serversOf(value.isArray() ? value.toArray() : value.toObject().value(QStringLiteral("ice_servers")).toArray());
}

}  // namespace pellumo::desktop
