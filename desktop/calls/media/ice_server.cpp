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
  for (const QJsonValue& url : urls.toArray()) server.urls.append(url.toString());
  server.urls.removeAll(QString());
  if (server.urls.isEmpty()) return std::nullopt;
  server.username = entry.value(QStringLiteral("username")).toString();
  server.credential = entry.value(QStringLiteral("credential")).toString();
  return server;
}

}  // namespace

QList<IceServer> parseIceServers(const QByteArray& json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  const QJsonArray list = doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("ice_servers")).toArray();
  QList<IceServer> servers;
  for (const QJsonValue& element : list) {
    if (std::optional<IceServer> server = serverFrom(element.toObject())) servers.append(std::move(*server));
  }
  return servers;
}

QList<IceServer> iceServersFromJson(const QJsonValue& value) {
  if (value.isArray()) return parseIceServers(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  return parseIceServers(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

}  // namespace pellumo::desktop
