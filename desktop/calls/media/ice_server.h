// A STUN or TURN server handed to the call media, and how call replies carry a list of them.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace pellumo::desktop {

// The media tries every server it is given, each with every address: a call needs one STUN and a
// TURN server or two. What a reply lists beyond these is left unread, so a list of any length costs
// a call no more than this.
inline constexpr int kMaxIceServers = 16;
inline constexpr int kMaxIceUrls = 8;

struct IceServer {
  QStringList urls;  // never empty in a parsed record; no entry is empty
  QString username;
  QString credential;

  friend bool operator==(const IceServer&, const IceServer&) = default;
};

// An array of servers, or an object whose "ice_servers" holds one; anything else gives none. The
// first kMaxIceServers usable servers, each with its first kMaxIceUrls addresses.
[[nodiscard]] QList<IceServer> parseIceServers(const QByteArray& json);

// The "ice" member of a call reply: an array of servers or an object holding "ice_servers".
[[nodiscard]] QList<IceServer> iceServersFromJson(const QJsonValue& value);

}  // namespace pellumo::desktop
