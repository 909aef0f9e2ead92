/*
 * Builds signalling requests as protobuf bytes and reads server messages back into Response
 * records, keeping no state between calls. On the way out a nested message is written to its own
 * buffer first, because its length has to precede it, and is then wrapped under the outer field
 * number that selects the request. On the way in decodeSignalResponse walks the outer fields with
 * a WireReader, maps the field number to a kind and passes the nested bytes to that kind's
 * decoder, which fills its part of the one Response. The socket URL, the candidate JSON and the
 * stream id are handled by small text helpers.
 */
#include "desktop/calls/media/livekit_signal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace pellumo::desktop {
namespace {

// ---- writing ----

void putVarint(QByteArray& out, quint64 value) {
  // Seven bits go into each byte, lowest group first, and the top bit says that more follow: 300
  // is written as 0xAC 0x02. Zero skips the loop and still takes one byte.
  while (value >= 0x80) {
    out.append(char((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.append(char(value));
}

// Multiplying by 8 leaves the low three bits for the wire type: field 3 with type 2 gives 26. From
// field 16 on the tag itself needs two bytes.
void putTag(QByteArray& out, int field, int wireType) { putVarint(out, quint64(field) * 8 + quint64(wireType)); }

void putBytes(QByteArray& out, int field, const QByteArray& bytes) {
  putTag(out, field, 2);
  putVarint(out, quint64(bytes.size()));
  out.append(bytes);
}

// Converted before it is measured, since the length prefix counts UTF-8 bytes and not QChars: "é"
// is one QChar but goes out with length 2.
void putString(QByteArray& out, int field, const QString& text) { putBytes(out, field, text.toUtf8()); }

void putNumber(QByteArray& out, int field, quint64 value) {
  putTag(out, field, 0);
  putVarint(out, value);
}

// The kind travels twice, as the outer field number `member` and as the text in field 1, so a
// caller must pass two that agree.
QByteArray sessionDescription(int member, const char* type, const QString& sdp) {
  QByteArray inner;
  putString(inner, 1, QString::fromLatin1(type));
  putString(inner, 2, sdp);
  QByteArray out;
  putBytes(out, member, inner);
  return out;
}

// ---- reading ----

// Walks the fields of one message. A fault (cut varint, length past the end, unknown wire type)
// ends the walk with ok false.
class WireReader {
 public:
  explicit WireReader(QByteArrayView bytes) : data_(bytes) {}

  // Reads one tag with its value and moves past both. False means a proper end or a fault, so a
  // caller that must tell them apart asks ok() after its loop. After a fault each further call
  // returns false. The public members describe the current field alone and are overwritten by the
  // next call.
  [[nodiscard]] bool next() {
    if (!ok_ || pos_ >= data_.size()) return false;
    quint64 tag = 0;
    if (!readVarint(tag)) return fail();
    field = tag >> 3;
    wireType = int(tag & 7);
    // Cleared for each field, so that nothing is carried over from the one before: a varint field
    // leaves bytes empty, a length-delimited one leaves number at 0. readFixed() also depends on
    // the zero, because it ORs into number.
    bytes = {};
    number = 0;
    switch (wireType) {
      case 0:
        if (!readVarint(number)) return fail();
        return true;
      case 2: {
        quint64 length = 0;
        if (!readVarint(length)) return fail();
        // Compared with what is left, so a huge length cannot wrap around.
        if (length > quint64(data_.size() - pos_)) return fail();
        bytes = data_.sliced(pos_, qsizetype(length));
        pos_ += qsizetype(length);
        return true;
      }
      case 1:
        return readFixed(8);
      case 5:
        return readFixed(4);
      default:
        return fail();
    }
  }

  [[nodiscard]] bool ok() const { return ok_; }
  // Makes a copy, so the text outlives the message. Invalid UTF-8 becomes replacement characters
  // and is not a fault.
  [[nodiscard]] QString text() const { return QString::fromUtf8(bytes); }
  // Keeps the low 32 bits. Protobuf extends a negative int32 to 64 bits, so a number of
  // 0xFFFFFFFFFFFFFFFF comes back as -1.
  [[nodiscard]] int int32() const { return int(quint32(number)); }

  quint64 field = 0;
  int wireType = 0;
  QByteArrayView bytes;  // a view into the message: nested messages are read where they lie
  quint64 number = 0;

 private:
  bool fail() {
    ok_ = false;
    return false;
  }

  bool readVarint(quint64& value) {
    value = 0;
    for (int i = 0; i < 10; ++i) {
      if (pos_ >= data_.size()) return false;
      const quint8 byte = quint8(data_[pos_++]);
      // Nine bytes already carry 63 bits, so the tenth can add only bit 63. One that still
      // announces a further byte is a fault, as its bits would not fit into 64.
      if (i == 9) {
        if (byte & 0x80) return false;
        value |= quint64(byte & 1) << 63;
        return true;
      }
      value |= quint64(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

  bool readFixed(int width) {
    if (data_.size() - pos_ < width) return fail();
    // The least significant byte comes first: 01 02 00 00 gives 513.
    for (int i = 0; i < width; ++i) number |= quint64(quint8(data_[pos_ + i])) << (8 * i);
    pos_ += width;
    return true;
  }

  QByteArrayView data_;
  qsizetype pos_ = 0;
  bool ok_ = true;
};

// A repeated field arrives as several entries with the same number, so urls are appended, whereas
// a second username would replace the first.
IceServer decodeIceServer(QByteArrayView bytes) {
  IceServer server;
  WireReader r(bytes);
  while (r.next()) {
    if (r.field == 1) server.urls.append(r.text());
    else if (r.field == 2) server.username = r.text();
    else if (r.field == 3) server.credential = r.text();
  }
  return server;
}

void decodeJoin(QByteArrayView bytes, livekit::Response& out) {
  WireReader r(bytes);
  // Field numbers without a branch are passed over, because next() has already moved beyond their
  // value. New fields from the server therefore do not disturb the known ones.
  while (r.next()) {
    if (r.field == 2) out.participant = decodeParticipantInfo(r.bytes);
    else if (r.field == 3) out.otherParticipants.append(decodeParticipantInfo(r.bytes));
    else if (r.field == 5) out.iceServers.append(decodeIceServer(r.bytes));
    else if (r.field == 11) out.pingInterval = r.int32();
  }
}

void decodeSdp(QByteArrayView bytes, livekit::Response& out) {
  WireReader r(bytes);
  while (r.next()) {
    if (r.field == 2) out.sdp = r.text();
  }
}

void decodeTrickle(QByteArrayView bytes, livekit::Response& out) {
  WireReader r(bytes);
  while (r.next()) {
    // Protobuf may leave a zero value off the wire, so an absent field 2 keeps the default,
    // Publisher. Numbers other than 1 give Publisher too.
    if (r.field == 1) out.candidateInit = r.text();
    else if (r.field == 2) out.target = r.number == 1 ? livekit::Target::Subscriber : livekit::Target::Publisher;
  }
}

void decodeUpdate(QByteArrayView bytes, livekit::Response& out) {
  WireReader r(bytes);
  while (r.next()) {
    if (r.field == 1) out.participants.append(decodeParticipantInfo(r.bytes));
  }
}

// trackCid is the id the client chose in its add-track request, which ties the answer to that
// request. The sid inside track is the one encodeMuteRequest expects.
void decodeTrackPublished(QByteArrayView bytes, livekit::Response& out) {
  WireReader r(bytes);
  while (r.next()) {
    if (r.field == 1) out.trackCid = r.text();
    else if (r.field == 2) out.track = decodeTrackInfo(r.bytes);
  }
}

livekit::SpeakerInfo decodeSpeaker(QByteArrayView bytes) {
  livekit::SpeakerInfo speaker;
  WireReader r(bytes);
  while (r.next()) {
    if (r.field == 1) speaker.sid = r.text();
    else if (r.field == 3) speaker.active = r.number != 0;
  }
  return speaker;
}

void decodeSpeakers(QByteArrayView bytes, livekit::Response& out) {
  WireReader r(bytes);
  while (r.next()) {
    if (r.field == 1) out.speakers.append(decodeSpeaker(r.bytes));
  }
}

// A table and not a cast, because wire numbers and Kind values differ: field 8 is Leave, whose
// value is 7. Both pong fields end as the same kind, and for Pong, Leave and Other the content is
// not read.
livekit::Response::Kind kindOf(quint64 field) {
  using Kind = livekit::Response::Kind;
  switch (field) {
    case 1: return Kind::Join;
    case 2: return Kind::Answer;
    case 3: return Kind::Offer;
    case 4: return Kind::Trickle;
    case 5: return Kind::Update;
    case 6: return Kind::TrackPublished;
    case 8: return Kind::Leave;
    case 10: return Kind::SpeakersChanged;
    case 18:
    case 20: return Kind::Pong;
    default: return Kind::Other;
  }
}

// List order decides: if a muted video track stands before an unmuted one, the answer is muted.
bool firstMuted(const QList<livekit::TrackInfo>& tracks, int type) {
  for (const livekit::TrackInfo& track : tracks) {
    if (track.type == type) return track.muted;
  }
  return true;
}

}  // namespace

namespace livekit {

bool Participant::audioMuted() const { return firstMuted(tracks, 0); }
bool Participant::videoMuted() const { return firstMuted(tracks, 1); }

}  // namespace livekit

QString livekitSignalUrl(const QString& url, const QString& token) {
  QString base = url;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("access_token"), token);
  query.addQueryItem(QStringLiteral("auto_subscribe"), QStringLiteral("1"));
  query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
  query.addQueryItem(QStringLiteral("version"), QStringLiteral("0.1.0"));
  query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("12"));
  query.addQueryItem(QStringLiteral("adaptive_stream"), QStringLiteral("0"));
  return base + QStringLiteral("/rtc?") + query.query(QUrl::FullyEncoded);
}

QByteArray encodeOffer(const QString& sdp) { return sessionDescription(1, "offer", sdp); }

QByteArray encodeAnswer(const QString& sdp) { return sessionDescription(2, "answer", sdp); }

QByteArray encodeTrickleRequest(const QString& candidateInit, livekit::Target target) {
  QByteArray inner;
  putString(inner, 1, candidateInit);
  // Publisher is the zero value and is left out. decodeTrickle reads an absent field the same way.
  if (target == livekit::Target::Subscriber) putNumber(inner, 2, 1);
  QByteArray out;
  putBytes(out, 3, inner);
  return out;
}

QByteArray encodeAddAudioTrack(const QString& cid, const QString& name) {
  QByteArray inner;
  putString(inner, 1, cid);
  putString(inner, 2, name);
  // Type 0 is audio and source 2 the microphone, the same numbering that TrackInfo holds after
  // decoding.
  putNumber(inner, 3, 0);
  putNumber(inner, 8, 2);
  putNumber(inner, 13, 1);
  QByteArray out;
  putBytes(out, 4, inner);
  return out;
}

QByteArray encodeAddVideoTrack(const QString& cid, const QString& name, int width, int height) {
  QByteArray inner;
  putString(inner, 1, cid);
  putString(inner, 2, name);
  // Type 1 with source 1 marks a camera track. The outer field is 4 as for audio, so these inner
  // values are what tell the two requests apart.
  putNumber(inner, 3, 1);
  putNumber(inner, 4, quint64(qint64(width)));
  putNumber(inner, 5, quint64(qint64(height)));
  putNumber(inner, 8, 1);
  QByteArray out;
  putBytes(out, 4, inner);
  return out;
}

QByteArray encodeMuteRequest(const QString& trackSid, bool muted) {
  QByteArray inner;
  putString(inner, 1, trackSid);
  // Written for false as well, so an unmute carries an explicit 0x10 0x00 after the sid.
  putNumber(inner, 2, muted ? 1 : 0);
  QByteArray out;
  putBytes(out, 5, inner);
  return out;
}

QByteArray encodeLeaveRequest() {
  QByteArray inner;
  putNumber(inner, 2, 1);
  QByteArray out;
  putBytes(out, 8, inner);
  return out;
}

// The time goes out twice, as a bare number in field 14 and nested in field 16, so a server that
// knows just one of the fields still finds it.
QByteArray encodePingRequest(qint64 timestampMs) {
  QByteArray out;
  putNumber(out, 14, quint64(timestampMs));
  QByteArray inner;
  putNumber(inner, 1, quint64(timestampMs));
  putBytes(out, 16, inner);
  return out;
}

// The decoders work on views into `message`, so its bytes must stay alive until this returns; the
// result holds copies. The kind is set anew for each outer field, which relies on a message
// carrying one. Empty input leaves it at None, an unlisted field gives Other.
livekit::Response decodeSignalResponse(QByteArrayView message) {
  livekit::Response out;
  WireReader r(message);
  while (r.next()) {
    out.kind = kindOf(r.field);
    switch (out.kind) {
      case livekit::Response::Kind::Join: decodeJoin(r.bytes, out); break;
      case livekit::Response::Kind::Answer:
      case livekit::Response::Kind::Offer: decodeSdp(r.bytes, out); break;
      case livekit::Response::Kind::Trickle: decodeTrickle(r.bytes, out); break;
      case livekit::Response::Kind::Update: decodeUpdate(r.bytes, out); break;
      case livekit::Response::Kind::TrackPublished: decodeTrackPublished(r.bytes, out); break;
      case livekit::Response::Kind::SpeakersChanged: decodeSpeakers(r.bytes, out); break;
      default: break;
    }
  }
  // Fields filled before the fault are thrown away too, so a caller never sees a known kind with
  // half its data.
  if (!r.ok()) return {};
  return out;
}

// Serves both the join message and later updates. A field missing from the bytes keeps the
// struct's default, so without field 3 the state is 0.
livekit::Participant decodeParticipantInfo(QByteArrayView bytes) {
  livekit::Participant participant;
  WireReader r(bytes);
  while (r.next()) {
    if (r.field == 1) participant.sid = r.text();
    else if (r.field == 2) participant.identity = r.text();
    else if (r.field == 3) participant.state = r.int32();
    else if (r.field == 4) participant.tracks.append(decodeTrackInfo(r.bytes));
    else if (r.field == 9) participant.name = r.text();
  }
  return participant;
}

livekit::TrackInfo decodeTrackInfo(QByteArrayView bytes) {
  livekit::TrackInfo track;
  WireReader r(bytes);
  while (r.next()) {
    if (r.field == 1) track.sid = r.text();
    else if (r.field == 2) track.type = r.int32();
    else if (r.field == 4) track.muted = r.number != 0;
    else if (r.field == 9) track.source = r.int32();
  }
  return track;
}

QString candidateInitJson(const QString& candidate, const QString& mid, int mLineIndex) {
  // QJsonObject sorts its keys, so the order of these inserts does not show in the text.
  QJsonObject init;
  init.insert(QStringLiteral("candidate"), candidate.startsWith(QLatin1String("a=")) ? candidate.mid(2) : candidate);
  init.insert(QStringLiteral("sdpMid"), mid);
  init.insert(QStringLiteral("sdpMLineIndex"), mLineIndex);
  return QString::fromUtf8(QJsonDocument(init).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object reads as an empty object, so both outputs are overwritten even
// when the result is false. On success mid may still be empty.
bool parseCandidateInit(const QString& json, QString& candidate, QString& mid) {
  const QJsonObject init = QJsonDocument::fromJson(json.toUtf8()).object();
  candidate = init.value(QStringLiteral("candidate")).toString();
  mid = init.value(QStringLiteral("sdpMid")).toString();
  return !candidate.isEmpty();
}

QString participantSidFromMsid(const QString& msid) {
  // Only the part before the first space is searched, so a bar inside the track id cannot be
  // mistaken for the separator.
  const QString first = msid.section(QLatin1Char(' '), 0, 0);
  const qsizetype bar = first.indexOf(QLatin1Char('|'));
  if (bar < 0) return {};
  const QString sid = first.left(bar);
  return sid.startsWith(QLatin1String("PA_")) ? sid : QString();
}

}  // namespace pellumo::desktop
