#include "core/models/delivery_state.h"

namespace pellumo {

unsigned deliveryState(int status, uint64_t seq, bool peerKnown, uint64_t deliveredSeq, uint64_t readSeq) {
    if (status == 0) return 0;
    if (status == 2) return 4;
    if (seq == 0 || !peerKnown) return 1;
    if (readSeq >= seq) return 3;  // read wins even when the delivered position lags
    if (deliveredSeq >= seq) return 2;
    return 1;
}

}  // namespace pellumo
