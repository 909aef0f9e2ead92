// Arbitrary bytes as a message of the group media server: decoding never crashes, and a message that
// does not decode whole yields nothing.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "desktop/calls/media/livekit_signal.h"

using namespace pellumo::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const livekit::Response response = decodeSignalResponse(bytes);
    if (response.kind == livekit::Response::Kind::None) {
        // Nothing may be filled for a message that was not read whole.
        if (!response.sdp.isEmpty() || !response.participants.isEmpty() || !response.otherParticipants.isEmpty() ||
            !response.iceServers.isEmpty() || !response.speakers.isEmpty() || !response.trackCid.isEmpty() ||
            !response.candidateInit.isEmpty() || !response.participant.sid.isEmpty())
            std::abort();
    }
    (void)decodeParticipantInfo(bytes);
    (void)decodeTrackInfo(bytes);
    QString candidate, mid;
    (void)parseCandidateInit(QString::fromUtf8(bytes), candidate, mid);
    (void)participantSidFromMsid(QString::fromUtf8(bytes));
    return 0;
}
