// How a peer connection reaches its ICE servers, in the form the media engine takes them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "desktop/calls/media/ice_server.h"

namespace pellumo::desktop {

struct RtcConfig {
  QString stunServer;       // "stun://host:port", or empty
  QStringList turnServers;  // "turn://user:credential@host:port?transport=udp", user and credential encoded
  bool relayOnly = false;   // ICE through the TURN relays only
  int rejectedUrls = 0;     // server URLs that could not be used
};

// "stun:", "turn:" and "turns:" URLs are taken; only the first STUN URL is used (later ones count as
// rejected, as do other schemes and URLs without a host).
[[nodiscard]] RtcConfig rtcConfigFromIceServers(const QList<IceServer>& servers);

}  // namespace pellumo::desktop
