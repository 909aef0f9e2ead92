// A WebRTC peer connection at the RTP level, with the few operations the call media use: local and
// remote descriptions, remote candidates, state, and tracks that carry the app's own RTP packets.
// Results of asynchronous operations and every callback arrive on the engine's threads.
#pragma once

#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop/calls/media/rtc/rtc_config.h"

namespace pellumo::desktop {

class RtcTrack;

struct RtcTrackInit {
  std::string kind;       // "audio" or "video"
  std::string codec;      // "OPUS" or "VP8"
  int payloadType = 0;
  int clockRate = 0;
  uint32_t ssrc = 0;
  std::string cname;
  std::string streamId;   // the msid stream, where the engine can write it
  std::string trackId;
  bool sendOnly = false;  // no receiving branch (a publisher)
};

class RtcPeer {
 public:
  enum class State { New, Connecting, Connected, Disconnected, Failed, Closed };
  enum class DescriptionType { Offer, Answer };

  struct Callbacks {
    std::function<void(const std::string& type, const std::string& sdp)> localDescription;
    std::function<void(const std::string& candidate, const std::string& mid)> localCandidate;
    std::function<void(State state)> stateChange;
    // A section the peer sends on that no local track answers (a subscriber's remote tracks).
    std::function<void(const std::shared_ptr<RtcTrack>& track)> track;
    // An asynchronous operation failed (a description the engine refused, for one).
    std::function<void(const std::string& what)> error;
    // Changes a local description's text before it is applied.
    std::function<std::string(const std::string& type, const std::string& sdp)> rewriteLocal;
  };

  // Null when the engine cannot make a peer; `error` then says why.
  [[nodiscard]] static std::shared_ptr<RtcPeer> create(const RtcConfig& config, Callbacks callbacks,
                                                       std::string* error = nullptr);
  // The same on a thread of its own: making a peer costs tens of milliseconds (its certificate).
  [[nodiscard]] static std::shared_future<std::shared_ptr<RtcPeer>> createLater(const RtcConfig& config);
  // For a peer made without them; before any track or description.
  void setCallbacks(Callbacks callbacks);
  ~RtcPeer();
  RtcPeer(const RtcPeer&) = delete;
  RtcPeer& operator=(const RtcPeer&) = delete;

  // A send-and-receive section fed by the returned track; null when the engine refuses it.
  [[nodiscard]] std::shared_ptr<RtcTrack> addTrack(const RtcTrackInit& init);
  // Makes an offer or answer and applies it; the text arrives through localDescription.
  void setLocalDescription(DescriptionType type);
  // False when the text is no SDP; the engine's own refusal arrives through error.
  [[nodiscard]] bool setRemoteDescription(const std::string& sdp, DescriptionType type);
  void addRemoteCandidate(const std::string& candidate, const std::string& mid);
  // Detaches every callback at once; the engine is shut down on a thread of its own.
  void close();

  // Test hooks, off by default: gather only 127.0.0.1 candidates; connect through relays only.
  static void setTestLoopbackOnly(bool on);
  static void setTestRelayOnly(bool on);
  // Whether the engine can make peers at all (its plugins are installed).
  [[nodiscard]] static bool available();

  struct Core;  // the engine's side, shared with its callbacks

 private:
  explicit RtcPeer(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

// Whether the sender of this media section (its lines, as sdpSection gives them) sends on it: not
// empty, not rejected with port 0, neither inactive nor receive-only.
[[nodiscard]] bool sectionSends(const std::string& section);

// The "a=mid" of each media section, in order; empty texts for sections without one.
[[nodiscard]] std::vector<std::string> sdpMids(const std::string& sdp);

// The lines of the media section whose mid this is, from its "m=" line on; empty without one.
[[nodiscard]] std::string sdpSection(const std::string& sdp, const std::string& mid);

struct SdpCodec {
  std::string mid;
  int payloadType = -1;
};

// The first section of this kind ("audio", "video") that offers the codec (its name compared without
// case), with its mid and payload type; payloadType -1 when there is none.
[[nodiscard]] SdpCodec findSdpCodec(const std::string& sdp, const std::string& kind, const std::string& codec);

}  // namespace pellumo::desktop
