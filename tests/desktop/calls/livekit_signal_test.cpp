// The group media server's signalling codec: exact bytes of every writer, and the reader checked
// both ways against an independent schema compiled by protoc.
#include "desktop/calls/media/livekit_signal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <string>

#include "tests/desktop/calls/signal_schema.pb.h"

namespace pellumo::desktop {
namespace {

// QByteArray::fromHex skips characters that aren't hex digits, so a mistyped digit shortens the
// bytes and raises no error.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// The size is passed on explicitly because serialized messages may hold zero bytes.
QByteArray bytesOf(const google::protobuf::MessageLite& message) {
  const std::string out = message.SerializeAsString();
  return QByteArray(out.data(), qsizetype(out.size()));
}

TEST(LivekitSignal, WritersProduceExactBytes) {
  // A protobuf tag is the field number times 8 plus the wire type. Leave is 42 (field 8,
  // length-delimited), length 2, then 10 01 (field 2 = 1). In ping, 70 is field 14 and ac 02 is
  // 300, since 44 + 2 * 128 = 300; 82 01 is field 16, whose tag needs two bytes. Zero isn't
  // treated alike everywhere: the publisher target is left out, while the audio type and mute off
  // are written as 18 00 and 10 00.
  struct Case {
    const char* name;
    QByteArray actual;
    QByteArray expected;
  } cases[] = {
      {"leave", encodeLeaveRequest(), hex("42021001")},
      {"offer", encodeOffer(QStringLiteral("v=0")), hex("0a0c") + hex("0a05") + "offer" + hex("1203") + "v=0"},
      {"answer", encodeAnswer(QStringLiteral("x")), hex("120b") + hex("0a06") + "answer" + hex("1201") + "x"},
      {"trickle publisher", encodeTrickleRequest(QStringLiteral("c"), livekit::Target::Publisher), hex("1a030a0163")},
      {"trickle subscriber", encodeTrickleRequest(QStringLiteral("c"), livekit::Target::Subscriber),
       hex("1a050a01631001")},
      {"audio track", encodeAddAudioTrack(QStringLiteral("a"), QStringLiteral("m")),
       hex("220c") + hex("0a0161") + hex("12016d") + hex("1800") + hex("4002") + hex("6801")},
      {"video track", encodeAddVideoTrack(QStringLiteral("v"), QStringLiteral("c"), 640, 480),
       hex("2210") + hex("0a0176") + hex("120163") + hex("1801") + hex("208005") + hex("28e003") + hex("4001")},
      {"mute on", encodeMuteRequest(QStringLiteral("TR_1"), true), hex("2a08") + hex("0a04") + "TR_1" + hex("1001")},
      {"mute off", encodeMuteRequest(QStringLiteral("TR_1"), false), hex("2a08") + hex("0a04") + "TR_1" + hex("1000")},
      {"ping", encodePingRequest(300), hex("70ac02") + hex("8201") + hex("03") + hex("08ac02")},
  };
  // Compared as hex so that a failure prints readable bytes.
  for (const Case& c : cases) EXPECT_EQ(c.actual.toHex(), c.expected.toHex()) << c.name;
}

TEST(LivekitSignal, LongStringsTakeTwoByteLengthsCountedByTheOuterLength) {
  const QString sdp(200, QLatin1Char('s'));
  // 200 is above 127, so its length takes two bytes, c8 01 (72 + 128). An outer length that
  // counted one byte for it would say 209 and cut off the end of the sdp.
  const QByteArray bytes = encodeOffer(sdp);
  // Inner: 0a 05 "offer" (7) + 12 c8 01 + 200 bytes = 210 = d2 01.
  EXPECT_EQ(bytes.left(3).toHex(), QByteArray("0ad201"));
  // Offset 10 is the 3 bytes of outer tag and length plus the 7 bytes of the type field.
  EXPECT_EQ(bytes.mid(10, 3).toHex(), QByteArray("12c801"));
  EXPECT_EQ(bytes.size(), 3 + 210);
}

TEST(LivekitSignal, RequestsReadBackThroughTheIndependentSchema) {
  lktest::SignalRequest request;
  // The message is encoded twice, once for the pointer and once for the size. The first temporary
  // lives until the end of the whole expression, so the pointer stays valid during the parse.
  ASSERT_TRUE(request.ParseFromArray(encodeAddVideoTrack(QStringLiteral("cam-1"), QStringLiteral("camera"), 640, 480)
                                         .constData(),
                                     int(encodeAddVideoTrack(QStringLiteral("cam-1"), QStringLiteral("camera"), 640, 480)
                                             .size())));
  ASSERT_TRUE(request.has_add_track());
  EXPECT_EQ(request.add_track().cid(), "cam-1");
  EXPECT_EQ(request.add_track().name(), "camera");
  EXPECT_EQ(request.add_track().type(), 1);
  EXPECT_EQ(request.add_track().width(), 640u);
  EXPECT_EQ(request.add_track().height(), 480u);
  EXPECT_EQ(request.add_track().source(), 1);

  const QByteArray audio = encodeAddAudioTrack(QStringLiteral("mic-1"), QStringLiteral("microphone"));
  // Parsing clears the message first, so nothing from the video request can satisfy the checks
  // below.
  ASSERT_TRUE(request.ParseFromArray(audio.constData(), int(audio.size())));
  EXPECT_EQ(request.add_track().source(), 2);
  EXPECT_TRUE(request.add_track().disable_red());

  // Larger than 32 bits can hold, so a timestamp cut to an int would show.
  const qint64 now = 1'765'000'000'123;
  const QByteArray ping = encodePingRequest(now);
  lktest::SignalRequest pingRequest;
  ASSERT_TRUE(pingRequest.ParseFromArray(ping.constData(), int(ping.size())));
  // The time is sent twice, as the plain ping field and inside ping_req, and both must agree.
  EXPECT_EQ(pingRequest.ping(), now);
  ASSERT_TRUE(pingRequest.has_ping_req());
  EXPECT_EQ(pingRequest.ping_req().timestamp(), now);

  // The length must count UTF-8 bytes and not characters: these 6 characters take 4 + 2 + 3 = 9
  // bytes.
  const QString unicodeSdp = QStringLiteral("v=0 \u00e9\u4e2d");
  const QByteArray answer = encodeAnswer(unicodeSdp);
  lktest::SignalRequest answerRequest;
  ASSERT_TRUE(answerRequest.ParseFromArray(answer.constData(), int(answer.size())));
  EXPECT_EQ(answerRequest.answer().type(), "answer");
  EXPECT_EQ(QString::fromStdString(answerRequest.answer().sdp()), unicodeSdp);

  const QByteArray trickle = encodeTrickleRequest(QStringLiteral("{}"), livekit::Target::Subscriber);
  lktest::SignalRequest trickleRequest;
  ASSERT_TRUE(trickleRequest.ParseFromArray(trickle.constData(), int(trickle.size())));
  EXPECT_EQ(trickleRequest.trickle().target(), 1);
}

// Builds a participant with one audio and one video track, whose ids come from the sid: PA_self
// gives TR_aPA_self and TR_vPA_self. The muted flag of the video track is never set and so reads
// as false. Metadata and the join time are there for the decoder to get past; no test reads them
// back.
lktest::ParticipantInfo participant(const std::string& sid, const std::string& identity, bool audioMuted) {
  lktest::ParticipantInfo p;
  p.set_sid(sid);
  p.set_identity(identity);
  p.set_name("Name " + identity);
  p.set_state(2);
  p.set_metadata("ignored");
  p.set_joined_at(123456789);
  lktest::TrackInfo* audio = p.add_tracks();
  audio->set_sid("TR_a" + sid);
  audio->set_type(0);
  audio->set_muted(audioMuted);
  audio->set_source(2);
  audio->set_name("microphone");
  lktest::TrackInfo* video = p.add_tracks();
  video->set_sid("TR_v" + sid);
  video->set_type(1);
  video->set_source(1);
  video->set_width(640);
  return p;
}

TEST(LivekitSignal, JoinResponseFromTheIndependentSchemaDecodes) {
  lktest::SignalResponse response;
  lktest::JoinResponse* join = response.mutable_join();
  join->set_room("room-1");
  join->set_server_version("1.5");
  *join->mutable_participant() = participant("PA_self", "u1", false);
  *join->add_other_participants() = participant("PA_2", "u2", true);
  *join->add_other_participants() = participant("PA_3", "u3", false);
  lktest::ICEServer* ice = join->add_ice_servers();
  ice->add_urls("turn:127.0.0.1:3478");
  ice->add_urls("stun:127.0.0.1:3478");
  ice->set_username("user:1");
  ice->set_credential("secret");
  join->set_subscriber_primary(true);
  // The timeout differs from the interval, so a decoder that took the wrong field would give 15
  // and not 5.
  join->set_ping_timeout(15);
  join->set_ping_interval(5);

  const livekit::Response decoded = decodeSignalResponse(bytesOf(response));
  ASSERT_EQ(decoded.kind, livekit::Response::Kind::Join);
  EXPECT_EQ(decoded.participant.sid, QStringLiteral("PA_self"));
  EXPECT_EQ(decoded.participant.identity, QStringLiteral("u1"));
  EXPECT_EQ(decoded.participant.name, QStringLiteral("Name u1"));
  EXPECT_EQ(decoded.participant.state, 2);
  ASSERT_EQ(decoded.participant.tracks.size(), 2);
  EXPECT_EQ(decoded.participant.tracks[1].sid, QStringLiteral("TR_vPA_self"));
  EXPECT_EQ(decoded.participant.tracks[1].source, 1);
  ASSERT_EQ(decoded.otherParticipants.size(), 2);
  // Only the audio track of u2 is muted, so the audio and video flags have to be worked out
  // separately.
  EXPECT_TRUE(decoded.otherParticipants[0].audioMuted());
  EXPECT_FALSE(decoded.otherParticipants[1].audioMuted());
  EXPECT_FALSE(decoded.otherParticipants[0].videoMuted());
  ASSERT_EQ(decoded.iceServers.size(), 1);
  EXPECT_EQ(decoded.iceServers[0].urls, (QStringList{QStringLiteral("turn:127.0.0.1:3478"),
                                                     QStringLiteral("stun:127.0.0.1:3478")}));
  EXPECT_EQ(decoded.iceServers[0].username, QStringLiteral("user:1"));
  EXPECT_EQ(decoded.iceServers[0].credential, QStringLiteral("secret"));
  EXPECT_EQ(decoded.pingInterval, 5);
}

// Builds one message of each kind with the independent schema and checks which kind and fields
// come out. The last checks separate Other, a well-formed message the decoder has no use for, from
// None, where there is no message to act on.
TEST(LivekitSignal, EveryResponseKindDecodes) {
  lktest::SignalResponse offer;
  offer.mutable_offer()->set_type("offer");
  offer.mutable_offer()->set_sdp("v=0\r\n");
  livekit::Response r = decodeSignalResponse(bytesOf(offer));
  EXPECT_EQ(r.kind, livekit::Response::Kind::Offer);
  EXPECT_EQ(r.sdp, QStringLiteral("v=0\r\n"));

  lktest::SignalResponse trickle;
  trickle.mutable_trickle()->set_candidateinit("{\"candidate\":\"x\"}");
  trickle.mutable_trickle()->set_target(1);
  r = decodeSignalResponse(bytesOf(trickle));
  EXPECT_EQ(r.kind, livekit::Response::Kind::Trickle);
  EXPECT_EQ(r.target, livekit::Target::Subscriber);
  EXPECT_EQ(r.candidateInit, QStringLiteral("{\"candidate\":\"x\"}"));
  // Only 1 has been read as Subscriber; 2, which neither writer test produces, falls back to
  // Publisher.
  trickle.mutable_trickle()->set_target(2);
  EXPECT_EQ(decodeSignalResponse(bytesOf(trickle)).target, livekit::Target::Publisher);

  lktest::SignalResponse update;
  *update.mutable_update()->add_participants() = participant("PA_4", "u4", true);
  lktest::ParticipantInfo left = participant("PA_5", "u5", false);
  // A participant in this state stays in the decoded list with its state, so the caller can see
  // the change; the decoder doesn't filter.
  left.set_state(3);
  *update.mutable_update()->add_participants() = left;
  r = decodeSignalResponse(bytesOf(update));
  EXPECT_EQ(r.kind, livekit::Response::Kind::Update);
  ASSERT_EQ(r.participants.size(), 2);
  EXPECT_EQ(r.participants[1].state, 3);

  lktest::SignalResponse published;
  published.mutable_track_published()->set_cid("mic-1");
  published.mutable_track_published()->mutable_track()->set_sid("TR_9");
  published.mutable_track_published()->mutable_track()->set_muted(true);
  r = decodeSignalResponse(bytesOf(published));
  EXPECT_EQ(r.kind, livekit::Response::Kind::TrackPublished);
  EXPECT_EQ(r.trackCid, QStringLiteral("mic-1"));
  EXPECT_EQ(r.track.sid, QStringLiteral("TR_9"));
  EXPECT_TRUE(r.track.muted);

  lktest::SignalResponse speakers;
  lktest::SpeakerInfo* s = speakers.mutable_speakers_changed()->add_speakers();
  s->set_sid("PA_2");
  s->set_level(0.5f);
  s->set_active(true);
  // Only the sid is set. The missing active flag must read as false and must not take over the
  // value of the speaker before it.
  speakers.mutable_speakers_changed()->add_speakers()->set_sid("PA_3");
  r = decodeSignalResponse(bytesOf(speakers));
  EXPECT_EQ(r.kind, livekit::Response::Kind::SpeakersChanged);
  ASSERT_EQ(r.speakers.size(), 2);
  EXPECT_TRUE(r.speakers[0].active);
  EXPECT_FALSE(r.speakers[1].active);

  lktest::SignalResponse leave;
  leave.mutable_leave()->set_reason(2);
  leave.mutable_leave()->set_can_reconnect(true);
  EXPECT_EQ(decodeSignalResponse(bytesOf(leave)).kind, livekit::Response::Kind::Leave);

  lktest::SignalResponse pong;
  // The plain pong number and the pong_resp message are two fields, but both give the same kind.
  pong.set_pong(5);
  EXPECT_EQ(decodeSignalResponse(bytesOf(pong)).kind, livekit::Response::Kind::Pong);
  lktest::SignalResponse pongResp;
  pongResp.mutable_pong_resp()->set_timestamp(5);
  EXPECT_EQ(decodeSignalResponse(bytesOf(pongResp)).kind, livekit::Response::Kind::Pong);

  // 4a is field 9 and 3a field 7, both with length 0. In the third, tag 0 with value 0 is still
  // read as a varint field and isn't counted as a fault.
  EXPECT_EQ(decodeSignalResponse(hex("4a00")).kind, livekit::Response::Kind::Other);  // field 9
  EXPECT_EQ(decodeSignalResponse(hex("3a00")).kind, livekit::Response::Kind::Other);  // field 7
  EXPECT_EQ(decodeSignalResponse(hex("0000")).kind, livekit::Response::Kind::Other);  // field 0
  EXPECT_EQ(decodeSignalResponse(QByteArray()).kind, livekit::Response::Kind::None);
}

TEST(LivekitSignal, TopLevelFaultsDiscardTheWholeMessage) {
  // Each input breaks the outer message. 12 05 announces five bytes where three follow. The huge
  // length is 2^63 - 1, so a bounds check that added it to the read position would overflow; it
  // has to be compared with what remains. 0b and 0f are field 1 with wire types 3 and 7, which the
  // reader refuses. In the last case a complete answer comes before the cut field, and it is
  // discarded too.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"cut varint tag", hex("80")},
      {"cut varint value", hex("9001ff")},
      {"length past the end", hex("1205") + "abc"},
      {"huge length", hex("12ffffffffffffffff7f") + "abc"},
      {"eleven-byte varint", hex("90ffffffffffffffffff01")},
      {"tenth byte continues", hex("08ffffffffffffffffff81")},
      {"fixed64 cut", hex("09010203")},
      {"fixed32 cut", hex("0d0102")},
      {"wire type 3", hex("0b")},
      {"wire type 7", hex("0f")},
      {"good member then fault", hex("12020a00") + hex("1a05")},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSignalResponse(c.bytes).kind, livekit::Response::Kind::None) << c.name;

  // A ten-byte varint whose last byte holds only bit 63 is fine.
  EXPECT_EQ(decodeSignalResponse(hex("9001ffffffffffffffffff01")).kind, livekit::Response::Kind::Pong);
}

// Unlike a fault in the outer message, one inside a nested message ends only that nested message:
// what it had read is kept and its parent goes on with the next field.
TEST(LivekitSignal, ANestedFaultKeepsWhatWasReadAndTheRest) {
  lktest::JoinResponse join;
  *join.mutable_participant() = participant("PA_self", "u1", false);
  join.add_ice_servers()->add_urls("stun:one");
  join.add_ice_servers()->add_urls("stun:two");
  // The third server: a url, then a username whose length runs past the end of the entry.
  const QByteArray thirdFixed = hex("0a0a") + "turn:three" + hex("120a") + "ab";
  QByteArray joinBytes = bytesOf(join);
  // 2a is field 5, a server entry. Its length is true: 2 + 10 + 2 + 2 = 16 bytes. Only the
  // username inside lies, claiming 10 bytes where 2 are left, so the parent knows where the next
  // field starts. A single length byte works only below 128.
  joinBytes += hex("2a") + QByteArray(1, char(thirdFixed.size())) + thirdFixed;
  // 58 is field 11 as a varint. Reading 5 back proves that the decoder went on after the broken
  // entry.
  joinBytes += hex("5805");  // ping_interval after the broken entry
  QByteArray message = hex("0a");
  QByteArray length;
  // Writes the length as a varint by hand: seven bits at a time, lowest first, with the high bit
  // set on all but the last byte. It must come after everything has been appended to joinBytes, or
  // the outer length would be too short and the whole message would be discarded.
  for (quint64 v = quint64(joinBytes.size()); ; v >>= 7) {
    if (v < 0x80) {
      length.append(char(v));
      break;
    }
    length.append(char((v & 0x7F) | 0x80));
  }
  message += length + joinBytes;

  const livekit::Response r = decodeSignalResponse(message);
  ASSERT_EQ(r.kind, livekit::Response::Kind::Join);
  EXPECT_EQ(r.participant.sid, QStringLiteral("PA_self"));
  ASSERT_EQ(r.iceServers.size(), 3);
  EXPECT_EQ(r.iceServers[1].urls, QStringList{QStringLiteral("stun:two")});
  // The broken entry still counts as a server, with the url read before the fault and an empty
  // username, not the two bytes that were there.
  EXPECT_EQ(r.iceServers[2].urls, QStringList{QStringLiteral("turn:three")});
  EXPECT_TRUE(r.iceServers[2].username.isEmpty());
  EXPECT_TRUE(r.iceServers[2].credential.isEmpty());
  EXPECT_EQ(r.pingInterval, 5);
}

// A known field number with the wrong wire type is passed over by the type it really has, so the
// fields after it are still found and the message isn't a fault.
TEST(LivekitSignal, WrongWireTypesGiveEmptyFields) {
  // participant (2) as a varint, ping_interval (11) as a string.
  const QByteArray join = hex("1005") + hex("5a0131");
  // The five bytes of the join fit a one-byte length.
  const livekit::Response r = decodeSignalResponse(hex("0a") + QByteArray(1, char(join.size())) + join);
  EXPECT_EQ(r.kind, livekit::Response::Kind::Join);
  EXPECT_TRUE(r.participant.sid.isEmpty());
  EXPECT_EQ(r.pingInterval, 0);
}

TEST(LivekitSignal, SignalUrlKeepsThePathAndEncodesTheToken) {
  // Left as they are, these characters would change the query: & would start a new item, and + can
  // be read as a space.
  const QString token = QStringLiteral("a+b/c=d&e f");
  const QString url = livekitSignalUrl(QStringLiteral("wss://media.example:7880/lk//"), token);
  // Slashes at the end of the address are dropped before /rtc is added, so both spellings give the
  // same url.
  EXPECT_EQ(url, livekitSignalUrl(QStringLiteral("wss://media.example:7880/lk"), token));
  EXPECT_TRUE(url.startsWith(QStringLiteral("wss://media.example:7880/lk/rtc?access_token=")));
  EXPECT_TRUE(url.endsWith(QStringLiteral("&auto_subscribe=1&sdk=cpp&version=0.1.0&protocol=12&adaptive_stream=0")));
  // The query is taken still encoded and decoded once when the item is read, so an escaped & in
  // the token isn't mistaken for a separator.
  const QUrlQuery query(QUrl(url).query(QUrl::FullyEncoded));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded), token);
  EXPECT_FALSE(url.contains(QLatin1Char(' ')));
}

TEST(LivekitSignal, CandidateJsonAndMsid) {
  // The a= that starts an SDP line is removed, since the candidate itself begins after it. Only
  // the lower-case form counts: A=x below stays whole. A null mid is written as an empty string.
  EXPECT_EQ(candidateInitJson(QStringLiteral("a=candidate:1 1 udp 1 127.0.0.1 5000 typ host"), QStringLiteral("0"), 0),
            QStringLiteral(R"({"candidate":"candidate:1 1 udp 1 127.0.0.1 5000 typ host","sdpMLineIndex":0,"sdpMid":"0"})"));
  EXPECT_EQ(candidateInitJson(QStringLiteral("candidate:2"), QStringLiteral("1"), 1),
            QStringLiteral(R"({"candidate":"candidate:2","sdpMLineIndex":1,"sdpMid":"1"})"));
  EXPECT_EQ(candidateInitJson(QStringLiteral("A=x"), QString(), 0), QStringLiteral(R"({"candidate":"A=x","sdpMLineIndex":0,"sdpMid":""})"));

  QString candidate, mid;
  EXPECT_TRUE(parseCandidateInit(QStringLiteral(R"({"candidate":"c","sdpMid":"m"})"), candidate, mid));
  EXPECT_EQ(candidate, QStringLiteral("c"));
  EXPECT_EQ(mid, QStringLiteral("m"));
  // The variables still hold c and m from the successful call. A failed parse has to empty them,
  // so that a caller can't go on with old values.
  EXPECT_FALSE(parseCandidateInit(QStringLiteral(R"({"candidate":5,"sdpMid":"m"})"), candidate, mid));
  EXPECT_TRUE(candidate.isEmpty());
  EXPECT_FALSE(parseCandidateInit(QStringLiteral("not json"), candidate, mid));
  EXPECT_TRUE(mid.isEmpty());

  // The id is what comes before the first bar, and it must start with exactly PA_: PA_a|b|c gives
  // PA_a, while text without a bar, a lower-case prefix or a PA_ later in the text gives an empty
  // string.
  const struct {
    const char* msid;
    const char* sid;
  } cases[] = {{"PA_abc|TR_x TR_x", "PA_abc"}, {"PA_abc", ""}, {"|TR_x", ""}, {"XA_abc|TR_x", ""},
               {"pa_abc|TR_x", ""},          {"PA_a|b|c", "PA_a"}, {"", ""}, {"TR_x PA_abc|TR_x", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(participantSidFromMsid(QString::fromLatin1(c.msid)), QString::fromLatin1(c.sid)) << c.msid;
}

TEST(LivekitSignal, MuteFlagsComeFromTheFirstTrackOfEachKind) {
  livekit::Participant p;
  // With no track of a kind there is nothing to hear or see, so it counts as muted.
  EXPECT_TRUE(p.audioMuted());
  EXPECT_TRUE(p.videoMuted());
  p.tracks.append(livekit::TrackInfo{QStringLiteral("TR_v"), 1, false, 1});
  EXPECT_TRUE(p.audioMuted());
  EXPECT_FALSE(p.videoMuted());
  p.tracks.append(livekit::TrackInfo{QStringLiteral("TR_a"), 0, false, 2});
  // The second audio track is muted but the first isn't, so the participant counts as not muted;
  // later tracks of the same kind have no say.
  p.tracks.append(livekit::TrackInfo{QStringLiteral("TR_a2"), 0, true, 2});
  EXPECT_FALSE(p.audioMuted());
}

}  // namespace
}  // namespace pellumo::desktop
