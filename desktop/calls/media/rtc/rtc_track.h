// One media section of a peer connection as the call media use it: RTP packets out through the
// engine's source, every received RTP packet handed to a callback, and key-frame requests both ways.
// Callbacks run on the engine's threads.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstObject GstObject;

namespace pellumo::desktop {

class RtcTrack {
 public:
  using MessageCallback = std::function<void(const QByteArray& packet)>;

  explicit RtcTrack(std::string kind);
  ~RtcTrack();
  RtcTrack(const RtcTrack&) = delete;
  RtcTrack& operator=(const RtcTrack&) = delete;

  [[nodiscard]] const std::string& kind() const { return kind_; }
  // The media id the negotiation gave this section; empty before it.
  [[nodiscard]] std::string mid() const;
  // The remote media section of a track the peer sends on (its msid and codecs); empty otherwise.
  [[nodiscard]] std::string description() const;
  void setDescription(std::string section);
  // Negotiated and connected: packets sent now can reach the peer.
  [[nodiscard]] bool isOpen() const { return open_.load(); }

  // One whole RTP packet; false when the track is not open or the packet was not taken.
  bool send(const QByteArray& packet);
  // Asks the peer for a key frame on the received stream (a picture-loss indication).
  void requestKeyframe();
  // Every received RTP packet; an empty function detaches.
  void onMessage(MessageCallback callback);
  // The peer asked for a key frame of what this side sends.
  void onKeyframeRequest(std::function<void()> callback);
  // The peer stopped sending on this received section (a new description took it away).
  void onClosed(std::function<void()> callback);
  [[nodiscard]] bool isClosed() const { return closed_.load(); }

  [[nodiscard]] uint64_t packetsSent() const { return sent_.load(); }

  // Test hook, off by default: every nth packet offered to any track is dropped before sending.
  static void setTestDropEveryNth(int n);
  // Test reading: the key-frame requests from peers that reached any track so far.
  [[nodiscard]] static uint64_t testKeyframeRequestsReceived();

  // The peer connection's side of the track.
  void attachSource(GstElement* appsrc);
  void attachSink(GstElement* appsink);
  [[nodiscard]] bool hasSink() const;
  void setTransceiver(GstObject* transceiver);
  [[nodiscard]] GstObject* transceiver() const { return transceiver_; }
  void setOpen(bool open) { open_.store(open); }
  void deliver(const QByteArray& packet);
  void keyframeRequested();
  // Reports the close once; a track that the peer sends on again is reopened and reported anew.
  void markClosed();
  void reopen() { closed_.store(false); }
  void detach();

 private:
  std::string kind_;
  mutable std::mutex mutex_;
  std::string description_;
  GstElement* source_ = nullptr;
  GstElement* sink_ = nullptr;
  GstObject* transceiver_ = nullptr;
  MessageCallback onMessage_;
  std::function<void()> onKeyframeRequest_;
  std::function<void()> onClosed_;
  std::atomic<bool> open_{false};
  std::atomic<bool> closed_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> offered_{0};
};

}  // namespace pellumo::desktop
