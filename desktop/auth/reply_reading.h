// Small pieces every sign-in flow uses to read replies and build request bodies.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

namespace pellumo::desktop::auth_reply {

// Codes the flows report besides the server's: refused locally (nothing sent), malformed reply.
inline constexpr int kRefusedLocally = 1001;
inline constexpr int kMalformedReply = 1003;

// A string member; empty when it is missing or of another type.
[[nodiscard]] inline QString stringMember(const QJsonObject& object, QLatin1StringView name) {
  const QJsonValue value = object.value(name);
  return value.isString() ? value.toString() : QString();
}

[[nodiscard]] inline QByteArray compactJson(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace pellumo::desktop::auth_reply
