#pragma once

#include <cstdint>

namespace pellumo {

// Tick state of a message row: 0 sending, 1 sent, 2 delivered, 3 read, 4 failed.
// `status` is the stored status (0 pending, 1 stored, 2 failed); the peer's positions count only
// when `peerKnown` (one-to-one chats).
[[nodiscard]] unsigned deliveryState(int status, uint64_t seq, bool peerKnown, uint64_t deliveredSeq,
                                     uint64_t readSeq);

}  // namespace pellumo
