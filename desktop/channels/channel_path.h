// The REST path of one channel, shared by every channel request.
#pragma once

#include <QString>

namespace pellumo::desktop {

// "/v1/channels/" followed by the channel id as one encoded path segment, so that an id taken
// from a conversation id ("c_a/b?x", "c_..") can never reach another resource.
[[nodiscard]] QString channelPath(const QString& channelId);

}  // namespace pellumo::desktop
