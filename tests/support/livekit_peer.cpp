/*
 * Each WebSocket connection becomes a Member with two RTC peers: the publisher answers the
 * client's offers, the subscriber sends offers to it. Requests enter through onMessage(); an added
 * track goes from held to tracks in publishHeld(), and subscribe() gives it to the other members.
 * RTP takes another path, from a published track's callback through forward() to the subscriber
 * tracks, with the maps it reads guarded by forwardMutex_. Members are flagged as left but never
 * erased while the server lives, so the raw Member pointers in socket callbacks stay valid.
 */
#include "tests/support/livekit_peer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include "desktop/calls/media/rtc/rtc_peer.h"
#include "desktop/calls/media/rtc/rtc_track.h"
#include "tests/desktop/calls/signal_schema.pb.h"

namespace pellumo::testing {

using desktop::RtcConfig;
using desktop::RtcPeer;
using desktop::RtcTrack;
using desktop::RtcTrackInit;

struct LiveKitPeer::Member {
  QWebSocket* socket = nullptr;
  QString sid;
  QString identity;
  // Announced to the room; tracks in held below were asked for but wait for publishHeld().
  QList<Track> tracks;
  QList<Track> held;
  std::shared_ptr<RtcPeer> publisher;
  std::shared_ptr<RtcPeer> subscriber;
  QStringList sections;  // published track sids, in the order of the subscriber's sections
  // Set while an offer is out and its answer is awaited. subscriberDirty notes that tracks changed
  // meanwhile, so one more offer must follow.
  bool subscriberNegotiating = false;
  bool subscriberDirty = false;
  // Track sid and wanted state of each mute request, in order of arrival, also for a sid that
  // matches no track.
  QList<QPair<QString, bool>> mutes;
  bool left = false;
};

namespace {

QByteArray serialized(const lktest::SignalResponse& response) {
  std::string bytes;
  response.SerializeToString(&bytes);
  return QByteArray::fromStdString(bytes);
}

void fillParticipant(lktest::ParticipantInfo* info, const QString& sid, const QString& identity, int state,
                     const QList<LiveKitPeer::Track>& tracks) {
  info->set_sid(sid.toStdString());
  info->set_identity(identity.toStdString());
  info->set_name(identity.toStdString());
  info->set_state(state);
  for (const auto& track : tracks) {
    lktest::TrackInfo* t = info->add_tracks();
    t->set_sid(track.sid.toStdString());
    t->set_type(track.type);
    t->set_muted(track.muted);
    t->set_source(track.type == 0 ? 2 : 1);
  }
}

// Every section of a subscriber offer names the participant and track it carries; the section of a
// track whose publisher left ("!" before it) is inactive, as a media server takes a stream away.
std::string withMsids(const std::string& sdp, const QStringList& streams) {
  std::string out;
  size_t start = 0;
  // Counts "m=" lines from 0 to index streams, so streams must keep the order in which the
  // sections were added. Sections past its end get no new msid.
  int section = -1;
  bool ended = false;
  while (start < sdp.size()) {
    size_t end = sdp.find('\n', start);
    // A last line without a newline: end becomes the last index, so substr() takes the whole rest
    // and start lands on sdp.size(), which ends the loop.
    if (end == std::string::npos) end = sdp.size() - 1;
    std::string line = sdp.substr(start, end - start + 1);
    start = end + 1;
    // Msid lines already in the text are dropped, or a section would carry two once the one below
    // is added.
    if (line.rfind("a=msid:", 0) == 0) continue;
    if (line.rfind("m=", 0) == 0) {
      ++section;
      out += line;
      ended = section < streams.size() && streams[section].startsWith(QLatin1Char('!'));
      if (section < streams.size() && !ended) out += "a=msid:" + streams[section].toStdString() + "\r\n";
      continue;
    }
    // Only the direction changes. The section itself stays, since a later SDP offer may not remove
    // or reorder sections of an earlier one.
    if (ended && (line.rfind("a=sendonly", 0) == 0 || line.rfind("a=sendrecv", 0) == 0)) line = "a=inactive\r\n";
    out += line;
  }
  return out;
}

}  // namespace

LiveKitPeer::LiveKitPeer() = default;

LiveKitPeer::~LiveKitPeer() {
  for (auto& member : members_) {
    if (member->publisher) member->publisher->close();
    if (member->subscriber) member->subscriber->close();
    // The socket's callbacks hold a raw Member pointer, so they are cut before members_ is
    // destroyed.
    if (member->socket != nullptr) member->socket->disconnect(this);
  }
}

bool LiveKitPeer::start() {
  server_ = new QWebSocketServer(QStringLiteral("media"), QWebSocketServer::NonSecureMode, this);
  // Port 0 lets the system pick a free port, which url() reads back; url() therefore needs start()
  // to have run first.
  if (!server_->listen(QHostAddress::LocalHost, 0)) return false;
  connect(server_, &QWebSocketServer::newConnection, this, &LiveKitPeer::onConnection);
  return true;
}

QString LiveKitPeer::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server_->serverPort()); }

QString LiveKitPeer::silentUrl() {
  // Made on the first call and reused after. It is a plain TCP server: its sockets are accepted
  // and kept open as children, but nothing reads them, so the client has to give up by itself.
  if (silent_ == nullptr) {
    silent_ = new QTcpServer(this);
    (void)silent_->listen(QHostAddress::LocalHost, 0);
    connect(silent_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = silent_->nextPendingConnection()) socket->setParent(this);
    });
  }
  return QStringLiteral("ws://127.0.0.1:%1").arg(silent_->serverPort());
}

QStringList LiveKitPeer::identities() const {
  QStringList list;
  for (const auto& member : members_) {
    if (!member->left) list.append(member->identity);
  }
  return list;
}

QString LiveKitPeer::sidOf(const QString& identity) const {
  Member* member = byIdentity(identity);
  return member != nullptr ? member->sid : QString();
}

QList<QPair<QString, bool>> LiveKitPeer::muteRequests(const QString& identity) const {
  Member* member = byIdentity(identity);
  return member != nullptr ? member->mutes : QList<QPair<QString, bool>>();
}

int LiveKitPeer::heldTracks(const QString& identity) const {
  Member* member = byIdentity(identity);
  return member != nullptr ? int(member->held.size()) : 0;
}

LiveKitPeer::Member* LiveKitPeer::byIdentity(const QString& identity) const {
  // Members who left are skipped, so an identity that joins again finds its new entry, and what
  // the old one recorded is no longer reachable by name. Of two present members with one identity,
  // the earlier wins.
  for (const auto& member : members_) {
    if (member->identity == identity && !member->left) return member.get();
  }
  return nullptr;
}

void LiveKitPeer::onConnection() {
  while (QWebSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    const QUrl requestUrl = socket->requestUrl();
    const QList<QPair<QString, QString>> items = QUrlQuery(requestUrl).queryItems(QUrl::FullyDecoded);
    const QStringList expected = {QStringLiteral("access_token"), QStringLiteral("auto_subscribe"),
                                  QStringLiteral("sdk"),          QStringLiteral("version"),
                                  QStringLiteral("protocol"),     QStringLiteral("adaptive_stream")};
    QStringList keys;
    for (const auto& item : items) keys.append(item.first);
    if (requestUrl.path() != QLatin1String("/rtc")) problems_.append(QStringLiteral("path ") + requestUrl.path());
    // Compared as ordered lists, so a different order or a repeated key is noted too. Problems are
    // only recorded; the connection goes on to join.
    if (keys != expected) problems_.append(QStringLiteral("query ") + keys.join(QLatin1Char(',')));
    const QUrlQuery query(requestUrl);
    if (query.queryItemValue(QStringLiteral("auto_subscribe")) != QLatin1String("1") ||
        query.queryItemValue(QStringLiteral("protocol")) != QLatin1String("12")) {
      problems_.append(QStringLiteral("values"));
    }

    auto owned = std::make_unique<Member>();
    Member* member = owned.get();
    member->socket = socket;
    member->sid = QStringLiteral("PA_%1").arg(nextParticipant_++);
    // The token itself serves as the identity, so a test names a participant by the token it
    // connects with.
    member->identity = query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    members_.push_back(std::move(owned));
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, member](const QByteArray& bytes) { onMessage(member, bytes); });
    connect(socket, &QWebSocket::disconnected, this, [this, member] { onClosed(member); });

    // The peers must exist before subscribe() below adds tracks to them. What their callbacks send
    // is queued, so it cannot overtake the join message.
    makeServerPeers(member);
    lktest::SignalResponse response;
    lktest::JoinResponse* join = response.mutable_join();
    join->set_room("room");
    fillParticipant(join->mutable_participant(), member->sid, member->identity, 1, {});
    for (const auto& other : members_) {
      if (other.get() == member || other->left) continue;
      fillParticipant(join->add_other_participants(), other->sid, other->identity, 1, other->tracks);
    }
    for (const QStringList& urls : iceServers) {
      lktest::ICEServer* server = join->add_ice_servers();
      for (const QString& u : urls) server->add_urls(u.toStdString());
      server->set_username(iceUser.toStdString());
      server->set_credential(iceCredential.toStdString());
    }
    join->set_ping_interval(pingIntervalSeconds);
    // Join goes out first: it names the others and their tracks, to which the sections of the
    // offers that follow refer.
    send(member, serialized(response));
    broadcastUpdate(member, false);
    // The newcomer sees what the others already publish.
    for (const auto& other : members_) {
      if (other.get() == member || other->left) continue;
      for (const Track& track : other->tracks) subscribe(member, other.get(), track);
    }
  }
}

void LiveKitPeer::makeServerPeers(Member* member) {
  const QString sid = member->sid;
  QPointer<LiveKitPeer> self(this);
  // Moves a callback's work onto this object's thread, where members_ and the sockets are used.
  // The pointer is checked again inside the queued call, since the server may be destroyed between
  // posting and running.
  auto post = [self](std::function<void(LiveKitPeer*)> function) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(), [self, function = std::move(function)] { if (self) function(self.data()); },
        Qt::QueuedConnection);
  };
  // Callbacks carry the sid and look the member up on arrival, so work queued before a member left
  // finds nothing and is dropped.
  auto findMember = [sid](LiveKitPeer* peer) -> Member* {
    for (const auto& m : peer->members_) {
      if (m->sid == sid && !m->left) return m.get();
    }
    return nullptr;
  };
  // Target 0 marks candidates of the publisher connection and 1 those of the subscriber, the same
  // split onMessage() uses for candidates from the client.
  auto trickle = [post, findMember](int target) {
    return [post, findMember, target](const std::string& candidate, const std::string& mid) {
      const QString json = QStringLiteral(R"({"candidate":"%1","sdpMid":"%2","sdpMLineIndex":0})")
                               .arg(QString::fromStdString(candidate), QString::fromStdString(mid));
      post([findMember, json, target](LiveKitPeer* peer) {
        Member* m = findMember(peer);
        if (m == nullptr) return;
        lktest::SignalResponse response;
        response.mutable_trickle()->set_candidateinit(json.toStdString());
        response.mutable_trickle()->set_target(target);
        peer->send(m, serialized(response));
      });
    };
  };

  RtcPeer::Callbacks publisher;
  publisher.localDescription = [post, findMember](const std::string&, const std::string& sdp) {
    post([findMember, sdp](LiveKitPeer* peer) {
      Member* m = findMember(peer);
      if (m == nullptr) return;
      lktest::SignalResponse response;
      response.mutable_answer()->set_type("answer");
      response.mutable_answer()->set_sdp(sdp);
      peer->send(m, serialized(response));
    });
  };
  publisher.localCandidate = trickle(0);
  publisher.track = [post, findMember](const std::shared_ptr<RtcTrack>& track) {
    post([findMember, track](LiveKitPeer* peer) {
      if (Member* m = findMember(peer)) peer->onPublishedTrack(m, track);
    });
  };
  RtcPeer::Callbacks subscriber;
  subscriber.localDescription = [post, findMember](const std::string&, const std::string& sdp) {
    post([findMember, sdp](LiveKitPeer* peer) {
      Member* m = findMember(peer);
      if (m == nullptr) return;
      lktest::SignalResponse response;
      response.mutable_offer()->set_type("offer");
      response.mutable_offer()->set_sdp(sdp);
      peer->send(m, serialized(response));
    });
  };
  subscriber.localCandidate = trickle(1);
  // The offer's text is rewritten on the engine's thread; the section list is read from a copy.
  auto sections = std::make_shared<std::pair<std::mutex, QStringList>>();
  subscriber.rewriteLocal = [sections](const std::string&, const std::string& sdp) {
    std::lock_guard lock(sections->first);
    return withMsids(sdp, sections->second);
  };
  RtcConfig config;
  member->publisher = RtcPeer::create(config, std::move(publisher));
  member->subscriber = RtcPeer::create(config, std::move(subscriber));
  member->sections.clear();
  // Shares the list with the rewriteLocal callback above. Whoever changes member->sections must
  // copy it in here under the lock before the next offer.
  subscriberSections_[member->sid] = sections;
}

void LiveKitPeer::onMessage(Member* member, const QByteArray& bytes) {
  lktest::SignalRequest request;
  if (!request.ParseFromArray(bytes.constData(), int(bytes.size()))) {
    problems_.append(QStringLiteral("unreadable request"));
    return;
  }
  // With answerPublisher off the offer is dropped without a reply. Otherwise setting the local
  // answer leads to the localDescription callback, which sends it.
  if (request.has_offer() && answerPublisher && member->publisher) {
    if (member->publisher->setRemoteDescription(request.offer().sdp(), RtcPeer::DescriptionType::Offer)) {
      member->publisher->setLocalDescription(RtcPeer::DescriptionType::Answer);
    }
  }
  if (request.has_answer() && member->subscriber) {
    (void)member->subscriber->setRemoteDescription(request.answer().sdp(), RtcPeer::DescriptionType::Answer);
    // The answer ends this round, so the flag must be cleared before renegotiate(), which would
    // otherwise only mark the member dirty again.
    member->subscriberNegotiating = false;
    if (member->subscriberDirty) renegotiate(member);
  }
  if (request.has_trickle()) {
    QString candidate = QString::fromStdString(request.trickle().candidateinit());
    const auto peer = request.trickle().target() == 1 ? member->subscriber : member->publisher;
    const QJsonObject init = QJsonDocument::fromJson(candidate.toUtf8()).object();
    if (peer) {
      peer->addRemoteCandidate(init.value(QStringLiteral("candidate")).toString().toStdString(),
                               init.value(QStringLiteral("sdpMid")).toString().toStdString());
    }
  }
  if (request.has_add_track()) {
    Track track;
    track.sid = QStringLiteral("TR_%1").arg(nextTrack_++);
    track.cid = QString::fromStdString(request.add_track().cid());
    track.type = request.add_track().type();
    // A new track always passes through held, so immediate publishing and a later releaseTracks()
    // share one path. Sids are numbered across the whole room, not per member.
    member->held.append(track);
    if (publishTracks) publishHeld(member);
  }
  if (request.has_mute()) {
    const QString sid = QString::fromStdString(request.mute().sid());
    member->mutes.append({sid, request.mute().muted()});
    for (Track& track : member->tracks) {
      if (track.sid == sid) track.muted = request.mute().muted();
    }
    broadcastUpdate(member, false);
  }
  if (request.has_leave()) {
    ++leaveRequests_;
    // Same path as a closed socket; the left flag turns whichever of the two comes second into a
    // no-op.
    onClosed(member);
  }
  if ((request.ping() != 0 || request.has_ping_req()) && answerPings) {
    lktest::SignalResponse response;
    // Echoes the number of the ping; a request with only ping_req set gets 0.
    response.set_pong(request.ping());
    send(member, serialized(response));
  }
}

void LiveKitPeer::publishHeld(Member* member) {
  // The list is emptied before the loop, so calling this again publishes nothing twice.
  const QList<Track> held = std::exchange(member->held, {});
  for (const Track& track : held) {
    member->tracks.append(track);
    lktest::SignalResponse response;
    response.mutable_track_published()->set_cid(track.cid.toStdString());
    lktest::TrackInfo* info = response.mutable_track_published()->mutable_track();
    info->set_sid(track.sid.toStdString());
    info->set_type(track.type);
    info->set_source(track.type == 0 ? 2 : 1);
    send(member, serialized(response));
    // Only members present now are served here; later ones pick the track up from member->tracks
    // when they connect.
    for (const auto& other : members_) {
      if (other.get() != member && !other->left) subscribe(other.get(), member, track);
    }
  }
  if (!held.isEmpty()) broadcastUpdate(member, false);
}

void LiveKitPeer::releaseTracks() {
  publishTracks = true;
  for (const auto& member : members_) {
    if (!member->left) publishHeld(member.get());
  }
}

void LiveKitPeer::onPublishedTrack(Member* member, const std::shared_ptr<RtcTrack>& track) {
  const int type = track->kind() == "video" ? 1 : 0;
  // The RTC track is matched by kind alone, to the first published track of that type, and its
  // packets are forwarded under that track's sid.
  for (const Track& published : member->tracks) {
    if (published.type != type) continue;
    const QString sid = published.sid;
    track->onMessage([this, sid](const QByteArray& packet) { forward(sid, packet); });
    // Keeps the track alive, as publishedBySid_ holds only a weak pointer.
    publisherTracks_.push_back(track);
    std::lock_guard lock(forwardMutex_);
    publishedBySid_[sid] = track;
    return;
  }
}

void LiveKitPeer::subscribe(Member* viewer, Member* sender, const Track& track) {
  if (!viewer->subscriber) return;
  RtcTrackInit init;
  init.kind = track.type == 1 ? "video" : "audio";
  init.codec = track.type == 1 ? "VP8" : "OPUS";
  init.payloadType = track.type == 1 ? 96 : 111;
  init.clockRate = track.type == 1 ? 90000 : 48000;
  // bounded() yields 0 to 2147483645, so the SSRC lies between 1 and 2147483646 and is never 0.
  init.ssrc = 1 + QRandomGenerator::global()->bounded(2147483646u);
  init.sendOnly = true;
  auto out = viewer->subscriber->addTrack(init);
  if (!out) {
    problems_.append(QStringLiteral("subscriber track"));
    return;
  }
  {
    std::lock_guard lock(forwardMutex_);
    // A weak pointer here; subscriberTracks_ below owns the track. It starts unprimed, so the
    // first packet it can take also asks for a key frame.
    forwards_[track.sid].push_back(Forward{out, init.ssrc, false});
  }
  // A viewer's picture loss goes on to the sender, as a media server passes it.
  const QString sid = track.sid;
  // The lock covers only the lookup, so requestKeyframe() runs without forwardMutex_ held. If the
  // source is gone, lock() gives null and nothing is asked.
  out->onKeyframeRequest([this, sid] {
    std::shared_ptr<RtcTrack> source;
    {
      std::lock_guard lock(forwardMutex_);
      source = publishedBySid_[sid].lock();
    }
    if (source) source->requestKeyframe();
  });
  // For track TR_3 of PA_1 this reads "PA_1|TR_3 TR_3": stream id, space, track id. The bar ends
  // the sid, so onClosed() looking for "PA_1|" does not hit PA_10.
  viewer->sections.append(sender->sid + QLatin1Char('|') + track.sid + QLatin1Char(' ') + track.sid);
  {
    auto sections = subscriberSections_[viewer->sid];
    // Must be updated before renegotiate(), because the offer's msid lines are written from this
    // copy.
    std::lock_guard lock(sections->first);
    sections->second = viewer->sections;
  }
  subscriberTracks_.push_back(out);
  renegotiate(viewer);
}

void LiveKitPeer::renegotiate(Member* viewer) {
  // One offer at a time. If three tracks are added in a row, the first sends an offer, the other
  // two only set the dirty flag, and the answer then starts a single second round for both.
  if (viewer->subscriberNegotiating) {
    viewer->subscriberDirty = true;
    return;
  }
  viewer->subscriberDirty = false;
  viewer->subscriberNegotiating = true;
  viewer->subscriber->setLocalDescription(RtcPeer::DescriptionType::Offer);
}

void LiveKitPeer::forward(const QString& trackSid, const QByteArray& packet) {
  // The fixed RTP header is 12 bytes and its last four hold the SSRC rewritten below, so a shorter
  // packet cannot be forwarded.
  if (dropForwarded.load() || packet.size() < 12) return;
  std::shared_ptr<RtcTrack> askKeyFrame;
  {
    std::lock_guard lock(forwardMutex_);
    const auto it = forwards_.find(trackSid);
    if (it == forwards_.end()) return;
    for (Forward& forward : it->second) {
      auto out = forward.track.lock();
      // A viewer whose track is not open yet is skipped but stays unprimed, so the key frame is
      // asked for only when it can receive packets.
      if (!out || !out->isOpen()) continue;
      // A new viewer can only start from a key frame, as a media server knows.
      if (!forward.primed) {
        forward.primed = true;
        askKeyFrame = publishedBySid_[trackSid].lock();
      }
      // Each viewer gets its own copy, since the SSRC differs per viewer. It is written high byte
      // first: 0x01020304 becomes the bytes 01 02 03 04. The rest of the packet stays as the
      // sender wrote it.
      QByteArray copy = packet;
      copy[8] = char(forward.ssrc >> 24);
      copy[9] = char(forward.ssrc >> 16);
      copy[10] = char(forward.ssrc >> 8);
      copy[11] = char(forward.ssrc);
      out->send(copy);
    }
  }
  // Asked after the lock is released, and once per packet however many viewers were primed by it.
  // Audio has no key frames.
  if (askKeyFrame && askKeyFrame->kind() == "video") askKeyFrame->requestKeyframe();
}

void LiveKitPeer::send(Member* member, const QByteArray& bytes) {
  if (member->socket != nullptr && member->socket->state() == QAbstractSocket::ConnectedState) {
    member->socket->sendBinaryMessage(bytes);
  }
}

void LiveKitPeer::broadcastUpdate(Member* about, bool left) {
  lktest::SignalResponse response;
  fillParticipant(response.mutable_update()->add_participants(), about->sid, about->identity, left ? 3 : 1,
                  about->tracks);
  const QByteArray bytes = serialized(response);
  for (const auto& other : members_) {
    // The member itself is left out; it hears of the room through its join message and of its own
    // tracks through track_published.
    if (other.get() != about && !other->left) send(other.get(), bytes);
  }
}

void LiveKitPeer::onClosed(Member* member) {
  if (member->left) return;
  // Set first, so that the broadcast below and byIdentity() already treat the member as gone. Its
  // entry stays in members_.
  member->left = true;
  if (member->publisher) member->publisher->close();
  if (member->subscriber) member->subscriber->close();
  if (member->socket != nullptr) {
    // Cut before close(), so closing does not call back into this function.
    member->socket->disconnect(this);
    member->socket->close();
  }
  broadcastUpdate(member, true);
  // The others' subscriber connections stop carrying what the one who left published.
  {
    std::lock_guard lock(forwardMutex_);
    for (const Track& track : member->tracks) forwards_.erase(track.sid);
  }
  for (const auto& viewer : members_) {
    if (viewer.get() == member || viewer->left || !viewer->subscriber) continue;
    bool changed = false;
    for (QString& section : viewer->sections) {
      if (!section.startsWith(member->sid + QLatin1Char('|'))) continue;
      // Marked rather than removed, so the list still lines up with the sections of the offer and
      // withMsids() turns this one inactive. A marked entry no longer starts with the sid, so it
      // is marked only once.
      section.prepend(QLatin1Char('!'));
      changed = true;
    }
    if (!changed) continue;
    {
      auto sections = subscriberSections_[viewer->sid];
      std::lock_guard lock(sections->first);
      sections->second = viewer->sections;
    }
    renegotiate(viewer.get());
  }
}

void LiveKitPeer::dropSocket(const QString& identity) {
  Member* member = byIdentity(identity);
  if (member == nullptr || member->socket == nullptr) return;
  // Ends the connection without a closing handshake, as a lost network would, unlike the close()
  // in onClosed().
  member->socket->abort();
}

void LiveKitPeer::sendLeave(const QString& identity) {
  Member* member = byIdentity(identity);
  if (member == nullptr) return;
  lktest::SignalResponse response;
  // Only the message is sent: the member stays in the room until its client leaves or its socket
  // closes.
  response.mutable_leave()->set_can_reconnect(false);
  send(member, serialized(response));
}

void LiveKitPeer::sendRaw(const QString& identity, const QByteArray& bytes) {
  if (Member* member = byIdentity(identity)) send(member, bytes);
}

void LiveKitPeer::sendSpeakers(const QStringList& identities) {
  lktest::SignalResponse response;
  for (QString identity : identities) {
    const bool active = !identity.startsWith(QLatin1Char('!'));
    // "!bob" becomes bob with active false and level 0, while "bob" gets level 0.8. An identity
    // not in the room is still sent, under a made-up sid. An empty list never creates the speakers
    // part of the response.
    if (!active) identity.remove(0, 1);
    Member* member = byIdentity(identity);
    lktest::SpeakerInfo* info = response.mutable_speakers_changed()->add_speakers();
    info->set_sid(member != nullptr ? member->sid.toStdString() : "PA_unknown");
    info->set_active(active);
    info->set_level(active ? 0.8f : 0.0f);
  }
  const QByteArray bytes = serialized(response);
  for (const auto& member : members_) {
    if (!member->left) send(member.get(), bytes);
  }
}

}  // namespace pellumo::testing
