// The records of the group call media server's signalling, as the client reads them.
#pragma once

#include <QList>
#include <QString>

#include "desktop/calls/media/ice_server.h"

namespace pellumo::desktop::livekit {

// The peer connection an ICE candidate belongs to.
enum class Target : int { Publisher = 0, Subscriber = 1 };

struct TrackInfo {
  QString sid;
  int type = 0;  // 0 audio, 1 video; other values kept as received
  bool muted = false;
  int source = 0;  // 1 camera, 2 microphone
};

struct Participant {
  QString sid;
  QString identity;  // the account's user id
  QString name;
  int state = 0;  // 3: left
  QList<TrackInfo> tracks;

  // The muted flag of the first audio (video) track; true without one.
  [[nodiscard]] bool audioMuted() const;
  [[nodiscard]] bool videoMuted() const;
};

struct SpeakerInfo {
  QString sid;
  bool active = false;
};

// One decoded server message; only the members of its kind are filled.
struct Response {
  enum class Kind : int {
    None = 0,
    Join = 1,
    Answer = 2,
    Offer = 3,
    Trickle = 4,
    Update = 5,
    TrackPublished = 6,
    Leave = 7,
    SpeakersChanged = 8,
    Pong = 9,
    Other = 10,
  };

  Kind kind = Kind::None;
  Participant participant;
  QList<Participant> otherParticipants;
  QList<IceServer> iceServers;
  int pingInterval = 0;
  QString sdp;
  QString candidateInit;
  Target target = Target::Publisher;
  QList<Participant> participants;
  QString trackCid;
  TrackInfo track;
  QList<SpeakerInfo> speakers;
};

}  // namespace pellumo::desktop::livekit
