/*
 * Moves RTP packets between the app and GStreamer elements: send pushes into an appsrc, deliver
 * hands received packets to the registered callback, and key-frame requests pass both ways. One
 * mutex guards the elements, the description and the callbacks, while flags and counters are
 * atomics. The paths that push to an element or run a callback take a reference or a copy under
 * the lock and use it after unlocking, so a callback may call back into the track without
 * deadlock.
 */
#include "desktop/calls/media/rtc/rtc_track.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video-event.h>

namespace pellumo::desktop {

namespace {

// Shared by all tracks, although each track counts its own packets in offered_.
std::atomic<int> dropEveryNth{0};
std::atomic<uint64_t> keyframeRequestsReceived{0};

}  // namespace

void RtcTrack::setTestDropEveryNth(int n) { dropEveryNth.store(n > 0 ? n : 0); }

uint64_t RtcTrack::testKeyframeRequestsReceived() { return keyframeRequestsReceived.load(); }

RtcTrack::RtcTrack(std::string kind) : kind_(std::move(kind)) {}

// The track holds its own reference to each attached object, so the objects outlive their use here
// whatever the pipeline does.
RtcTrack::~RtcTrack() {
  if (source_ != nullptr) gst_object_unref(source_);
  if (sink_ != nullptr) gst_object_unref(sink_);
  if (transceiver_ != nullptr) gst_object_unref(transceiver_);
}

std::string RtcTrack::mid() const {
  std::lock_guard lock(mutex_);
  if (transceiver_ == nullptr) return {};
  // The property read returns an allocated copy, which must be freed; a mid not yet set is null
  // and becomes an empty text.
  gchar* mid = nullptr;
  g_object_get(transceiver_, "mid", &mid, nullptr);
  std::string result = mid != nullptr ? mid : "";
  g_free(mid);
  return result;
}

std::string RtcTrack::description() const {
  std::lock_guard lock(mutex_);
  return description_;
}

void RtcTrack::setDescription(std::string section) {
  std::lock_guard lock(mutex_);
  description_ = std::move(section);
}

bool RtcTrack::send(const QByteArray& packet) {
  // 12 bytes is the fixed RTP header, so anything shorter cannot be a packet.
  if (!open_.load() || packet.size() < 12) return false;
  GstElement* source = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (source_ == nullptr) return false;
    // This extra reference keeps the element alive after the lock is released, even if
    // attachSource replaces it during the push.
    source = GST_ELEMENT(gst_object_ref(source_));
  }
  const int every = dropEveryNth.load();
  const uint64_t offered = ++offered_;
  bool taken = false;
  // With every = 3, packets 3, 6 and 9 are dropped; the caller sees them as taken, but sent_ does
  // not count them.
  if (every > 0 && offered % uint64_t(every) == 0) {
    taken = true;  // dropped on purpose, as a lossy network would
  } else {
    // The bytes are copied because the buffer may outlive the caller's packet. The push takes
    // ownership of the buffer even when it fails, so it is not released here.
    GstBuffer* buffer = gst_buffer_new_memdup(packet.constData(), gsize(packet.size()));
    taken = gst_app_src_push_buffer(GST_APP_SRC(source), buffer) == GST_FLOW_OK;
    if (taken) ++sent_;
  }
  gst_object_unref(source);
  return taken;
}

void RtcTrack::requestKeyframe() {
  GstElement* sink = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (sink_ == nullptr) return;
    sink = GST_ELEMENT(gst_object_ref(sink_));
  }
  // Pushed from the sink pad it travels up to the RTP session, which turns it into a picture-loss
  // indication for the sender. Without "all headers": with them the session sends a full intra
  // request instead, which the description does not offer (it offers "nack pli").
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  if (pad != nullptr) {
    gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
    gst_object_unref(pad);
  }
  gst_object_unref(sink);
}

void RtcTrack::onMessage(MessageCallback callback) {
  std::lock_guard lock(mutex_);
  onMessage_ = std::move(callback);
}

void RtcTrack::onKeyframeRequest(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onKeyframeRequest_ = std::move(callback);
}

void RtcTrack::onClosed(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onClosed_ = std::move(callback);
}

void RtcTrack::markClosed() {
  // Only the first call gets past the exchange until reopen clears the flag, and isClosed is
  // already true when the callback runs.
  if (closed_.exchange(true)) return;
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    callback = onClosed_;
  }
  if (callback) callback();
}

void RtcTrack::attachSource(GstElement* appsrc) {
  std::lock_guard lock(mutex_);
  if (source_ != nullptr) gst_object_unref(source_);
  source_ = appsrc != nullptr ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
}

void RtcTrack::attachSink(GstElement* appsink) {
  std::lock_guard lock(mutex_);
  if (sink_ != nullptr) gst_object_unref(sink_);
  sink_ = appsink != nullptr ? GST_ELEMENT(gst_object_ref(appsink)) : nullptr;
}

bool RtcTrack::hasSink() const {
  std::lock_guard lock(mutex_);
  return sink_ != nullptr;
}

void RtcTrack::setTransceiver(GstObject* transceiver) {
  std::lock_guard lock(mutex_);
  if (transceiver_ != nullptr) gst_object_unref(transceiver_);
  transceiver_ = transceiver != nullptr ? GST_OBJECT(gst_object_ref(transceiver)) : nullptr;
}

void RtcTrack::deliver(const QByteArray& packet) {
  MessageCallback callback;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the function alive for this call even if onMessage or detach replaces it
    // meanwhile.
    callback = onMessage_;
  }
  if (callback) callback(packet);
}

void RtcTrack::keyframeRequested() {
  ++keyframeRequestsReceived;
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    callback = onKeyframeRequest_;
  }
  if (callback) callback();
}

void RtcTrack::detach() {
  // Closed first, so that a send starting from now on is refused; the elements stay referenced
  // until the destructor.
  open_.store(false);
  std::lock_guard lock(mutex_);
  onMessage_ = nullptr;
  onKeyframeRequest_ = nullptr;
  onClosed_ = nullptr;
}

}  // namespace pellumo::desktop
