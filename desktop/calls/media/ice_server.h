// A STUN or TURN server handed to the call media, and how call replies carry a list of them.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace pellumo::desktop {

struct IceServer {
  QStringList urls;  // never empty in a parsed record; no entry is empty
  QString username;
  QString credential;

  friend bool operator==(const IceServer&, const IceServer&) = default;
};

// An array of servers, or an object whose "ice_servers" holds one; anything else gives none.
[[nodiscard]] QList<IceServer> parseIceServers(const QByteArray& json);

// The "ice" member of a call reply: an array of servers or an object holding "ice_servers".
[[nodiscard]] QList<IceServer> iceServersFromJson(const QJsonValue& value);

}  // namespace pellumo::desktop
