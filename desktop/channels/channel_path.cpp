/*
 * Puts the encoded channel id behind the prefix that all channel requests share.
 */
#include "desktop/channels/channel_path.h"

#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

QString channelPath(const QString& channelId) {
  return QStringLiteral("/v1/channels/") + restPathSegment(channelId);
}

}  // namespace pellumo::desktop
