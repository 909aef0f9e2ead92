// The group call media server's signalling socket: its URL, the requests the client writes and the
// reader of the server's messages. Hand-written protobuf wire format; every function is pure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include "desktop/calls/media/livekit_types.h"

namespace pellumo::desktop {

// url without trailing "/" + "/rtc?" + the fully encoded query (token first).
[[nodiscard]] QString livekitSignalUrl(const QString& url, const QString& token);

[[nodiscard]] QByteArray encodeOffer(const QString& sdp);
[[nodiscard]] QByteArray encodeAnswer(const QString& sdp);
[[nodiscard]] QByteArray encodeTrickleRequest(const QString& candidateInit, livekit::Target target);
[[nodiscard]] QByteArray encodeAddAudioTrack(const QString& cid, const QString& name);
[[nodiscard]] QByteArray encodeAddVideoTrack(const QString& cid, const QString& name, int width, int height);
[[nodiscard]] QByteArray encodeMuteRequest(const QString& trackSid, bool muted);
[[nodiscard]] QByteArray encodeLeaveRequest();
[[nodiscard]] QByteArray encodePingRequest(qint64 timestampMs);

// A message that cannot be read to its end decodes to kind None with nothing filled.
[[nodiscard]] livekit::Response decodeSignalResponse(QByteArrayView message);
[[nodiscard]] livekit::Participant decodeParticipantInfo(QByteArrayView bytes);
[[nodiscard]] livekit::TrackInfo decodeTrackInfo(QByteArrayView bytes);

// {"candidate","sdpMLineIndex","sdpMid"} as compact JSON; a leading "a=" is dropped.
[[nodiscard]] QString candidateInitJson(const QString& candidate, const QString& mid, int mLineIndex);
// True when a non-empty "candidate" string was found.
[[nodiscard]] bool parseCandidateInit(const QString& json, QString& candidate, QString& mid);
// "PA_x|TR_y TR_y" gives "PA_x"; anything else gives an empty text.
[[nodiscard]] QString participantSidFromMsid(const QString& msid);

}  // namespace pellumo::desktop
