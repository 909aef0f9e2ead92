// The payload of one received RTP packet (fixed header, CSRCs, extension and padding removed).
#pragma once

#include <QByteArray>

namespace pellumo::desktop {

// Empty for a packet that is too short, not version 2, RTCP, or whose header or padding leaves
// nothing.
[[nodiscard]] QByteArray rtpPayload(const QByteArray& packet);

}  // namespace pellumo::desktop
