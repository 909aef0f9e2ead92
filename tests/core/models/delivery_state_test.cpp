/*
 * Checks the state computed for a message from its status, its sequence and the peer's positions,
 * one table row per case, with rows where several conditions hold at once to fix which wins.
 */
#include "core/models/delivery_state.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pellumo {
namespace {

TEST(DeliveryState, FirstMatchingRowDecides) {
    struct Case {
        const char* name;
        int status;
        uint64_t seq;
        bool peerKnown;
        uint64_t delivered;
        uint64_t read;
        unsigned want;
    };
    // Status 0 and 2 decide before any position is looked at. Otherwise read is tested before
    // delivered: sequence 10 with delivered 9 and read 10 gives 3.
    const Case cases[] = {
        {"read though delivered lags", 1, 10, true, 9, 10, 3},
        {"delivered", 1, 10, true, 12, 9, 2},
        {"sent", 1, 10, true, 9, 9, 1},
        {"read beyond", 1, 10, true, 0, 11, 3},
        {"peer unknown", 1, 10, false, 100, 100, 1},
        {"no sequence yet", 1, 0, true, 100, 100, 1},
        {"pending", 0, 10, true, 100, 100, 0},
        {"pending without seq", 0, 0, false, 0, 0, 0},
        {"failed", 2, 10, true, 100, 100, 4},
        {"other status counts as stored", 7, 10, true, 10, 0, 2},
        {"negative status counts as stored", -1, 10, true, 0, 10, 3},
        {"huge sequences compare unsigned", 1, UINT64_MAX, true, UINT64_MAX - 1, UINT64_MAX, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deliveryState(c.status, c.seq, c.peerKnown, c.delivered, c.read), c.want);
    }
}

}  // namespace
}  // namespace pellumo
