// VP8 over RTP as this client writes it: one-byte payload descriptors, the frame cut in order.
#pragma once

#include <QByteArray>
#include <QList>

namespace pellumo::desktop {

inline constexpr int kVp8MaxPayloadBytes = 1100;

// Payloads of at most maxSize bytes: 0x10 before the first chunk, 0x00 before the others. A
// maxSize below 2 still carries one frame byte per payload. An empty frame gives none.
[[nodiscard]] QList<QByteArray> vp8Packetize(const QByteArray& frame, int maxSize);

}  // namespace pellumo::desktop
