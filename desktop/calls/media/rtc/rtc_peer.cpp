#include "desktop/calls/media/rtc/rtc_peer.h"

#include <QtGlobal>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video-event.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "desktop/calls/media/rtc/rtc_track.h"

namespace pellumo::desktop {

namespace {

std::atomic<bool> loopbackOnly{false};
std::atomic<bool> relayOnly{false};

bool logCategoryWanted(const char* name) {
  for (const char* prefix : {"webrtc", "nice", "dtls", "srtp", "rtp"}) {
    if (g_str_has_prefix(name, prefix)) return true;
  }
  return false;
}

void logToQt(GstDebugCategory* category, GstDebugLevel, const gchar*, const gchar*, gint, GObject*,
             GstDebugMessage* message, gpointer) {
  if (!logCategoryWanted(gst_debug_category_get_name(category))) return;
  const gchar* text = gst_debug_message_get(message);
  qInfo("[rtc] %s", text != nullptr ? text : "");
}

// The engine's own log goes to Qt's information log only when asked for; its debug lines can hold
// relay credentials.
void installLogIfAsked() {
  if (!qEnvironmentVariableIsSet("PELLUMO_RTC_LOG")) return;
  const bool verbose = qgetenv("PELLUMO_RTC_LOG") == "verbose";
  gst_debug_remove_log_function(gst_debug_log_default);
  gst_debug_add_log_function(logToQt, nullptr, nullptr);
  const char* level = verbose ? "6" : "5";
  std::string thresholds;
  for (const char* prefix : {"webrtc", "nice", "dtls", "srtp", "rtp"}) {
    if (!thresholds.empty()) thresholds += ',';
    thresholds += std::string(prefix) + "*:" + level;
  }
  gst_debug_set_threshold_from_string(thresholds.c_str(), FALSE);
}

bool ensureGstInit() {
  static const bool ready = [] {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    installLogIfAsked();
    return true;
  }();
  return ready;
}

std::string withoutLinePrefix(const std::string& candidate) {
  if (candidate.rfind("a=", 0) == 0) return candidate.substr(2);
  return candidate;
}

bool replyFailed(GstPromise* promise, GstPromiseResult result, std::string& what) {
  if (result != GST_PROMISE_RESULT_REPLIED) {
    what = "no reply";
    return true;
  }
  const GstStructure* reply = gst_promise_get_reply(promise);
  if (reply == nullptr || !gst_structure_has_field(reply, "error")) return false;
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  what = error != nullptr ? error->message : "error";
  if (error != nullptr) g_error_free(error);
  return true;
}

}  // namespace

std::vector<std::string> sdpMids(const std::string& sdp) {
  std::vector<std::string> mids;
  std::istringstream lines(sdp);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      mids.emplace_back();
    } else if (line.rfind("a=mid:", 0) == 0 && !mids.empty()) {
      mids.back() = line.substr(6);
    }
  }
  return mids;
}

std::string sdpSection(const std::string& sdp, const std::string& mid) {
  std::istringstream lines(sdp);
  std::string line;
  std::string section;
  bool inSection = false;
  bool matches = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      if (matches) return section;
      inSection = true;
      section.clear();
    }
    if (!inSection) continue;
    section += line;
    section += "\r\n";
    if (line == "a=mid:" + mid) matches = true;
  }
  return matches ? section : std::string();
}

SdpCodec findSdpCodec(const std::string& sdp, const std::string& kind, const std::string& codec) {
  std::istringstream lines(sdp);
  std::string line;
  std::string sectionKind;
  SdpCodec section;
  SdpCodec found;
  auto finish = [&] {
    if (found.payloadType < 0 && sectionKind == kind && section.payloadType >= 0) found = section;
  };
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      finish();
      const auto space = line.find(' ');
      sectionKind = line.substr(2, space == std::string::npos ? std::string::npos : space - 2);
      section = SdpCodec{};
    } else if (line.rfind("a=mid:", 0) == 0) {
      section.mid = line.substr(6);
    } else if (line.rfind("a=rtpmap:", 0) == 0 && section.payloadType < 0) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string format = line.substr(space + 1, line.find('/', space) - space - 1);
      if (g_ascii_strcasecmp(format.c_str(), codec.c_str()) != 0) continue;
      char* end = nullptr;
      const long payloadType = std::strtol(line.c_str() + 9, &end, 10);
      if (end != line.c_str() + space || payloadType < 0 || payloadType > 127) continue;
      section.payloadType = int(payloadType);
    }
  }
  finish();
  return found;
}

bool sectionSends(const std::string& section) {
  if (section.empty() || section.rfind("m=", 0) != 0) return false;
  // "m=audio 0 ...": a rejected or removed section.
  const auto space = section.find(' ');
  if (space != std::string::npos && section.compare(space + 1, 2, "0 ") == 0) return false;
  return section.find("a=inactive\r\n") == std::string::npos && section.find("a=recvonly\r\n") == std::string::npos;
}

struct RtcPeer::Core : std::enable_shared_from_this<RtcPeer::Core> {
  std::mutex mutex;
  Callbacks callbacks;
  bool closed = false;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  std::vector<std::shared_ptr<RtcTrack>> tracks;
  // The tracks the peer's sections made (reported through callbacks.track), a subset of `tracks`.
  std::vector<std::shared_ptr<RtcTrack>> received;
  std::string localSdp;
  std::string remoteSdp;
  bool descriptionDelivered = false;
  std::vector<std::pair<std::string, unsigned>> heldCandidates;

  ~Core() {
    if (pipeline != nullptr) gst_object_unref(pipeline);
  }

  void reportError(const std::string& what) {
    std::lock_guard lock(mutex);
    if (!closed && callbacks.error) callbacks.error(what);
  }

  std::string localMid(unsigned mline) {
    const auto mids = sdpMids(localSdp);
    return mline < mids.size() ? mids[mline] : std::string();
  }

  // A received section that a new remote description no longer sends on closes its track (the
  // media server took the stream away); one that sends again is reported as a new track.
  void followRemoteSections(const std::string& sdp) {
    for (const auto& track : received) {
      const std::string mid = track->mid();
      if (mid.empty()) continue;
      const std::string section = sdpSection(sdp, mid);
      if (!sectionSends(section)) {
        track->markClosed();
        continue;
      }
      if (!track->isClosed()) continue;
      track->reopen();
      track->setDescription(section);
      if (callbacks.track) callbacks.track(track);
    }
  }

  std::shared_ptr<RtcTrack> trackFor(GstObject* transceiver) {
    for (const auto& track : tracks) {
      if (track->transceiver() == transceiver) return track;
    }
    return nullptr;
  }

  // A stream that arrives before the engine has mapped its SSRC is filed under the first section
  // (the audio one), though its caps say video. Such a stream goes to a track of its own kind that
  // receives nothing yet; without one, the engine's choice stands.
  std::shared_ptr<RtcTrack> trackForStream(GstObject* transceiver, const std::string& kind) {
    std::shared_ptr<RtcTrack> track = trackFor(transceiver);
    if (!track || kind.empty() || track->kind() == kind) return track;
    for (const auto& other : tracks) {
      if (other->kind() == kind && !other->hasSink()) return other;
    }
    return track;
  }
};

namespace {

struct PromiseContext {
  std::weak_ptr<RtcPeer::Core> core;
  RtcPeer::DescriptionType type = RtcPeer::DescriptionType::Offer;
  std::string sdp;
};

void deleteContext(gpointer data) { delete static_cast<PromiseContext*>(data); }

const char* typeText(RtcPeer::DescriptionType type) {
  return type == RtcPeer::DescriptionType::Offer ? "offer" : "answer";
}

void onLocalApplied(GstPromise* promise, gpointer data) {
  auto* context = static_cast<PromiseContext*>(data);
  const GstPromiseResult result = gst_promise_wait(promise);
  auto core = context->core.lock();
  std::string what;
  const bool failed = replyFailed(promise, result, what);
  gst_promise_unref(promise);
  if (!core) return;
  if (failed) {
    core->reportError(std::string("set-local-description: ") + what);
    return;
  }
  std::lock_guard lock(core->mutex);
  if (core->closed) return;
  core->localSdp = context->sdp;
  if (core->callbacks.localDescription) core->callbacks.localDescription(typeText(context->type), context->sdp);
  core->descriptionDelivered = true;
  auto held = std::move(core->heldCandidates);
  core->heldCandidates.clear();
  for (const auto& [candidate, mline] : held) {
    if (core->callbacks.localCandidate) core->callbacks.localCandidate(candidate, core->localMid(mline));
  }
}

void onDescriptionCreated(GstPromise* promise, gpointer data) {
  auto* context = static_cast<PromiseContext*>(data);
  const GstPromiseResult result = gst_promise_wait(promise);
  auto core = context->core.lock();
  std::string what;
  if (replyFailed(promise, result, what)) {
    gst_promise_unref(promise);
    if (core) core->reportError(std::string("create-") + typeText(context->type) + ": " + what);
    return;
  }
  GstWebRTCSessionDescription* description = nullptr;
  gst_structure_get(gst_promise_get_reply(promise), typeText(context->type), GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                    &description, nullptr);
  gst_promise_unref(promise);
  if (!core || description == nullptr) {
    if (description != nullptr) gst_webrtc_session_description_free(description);
    if (core) core->reportError("no local description");
    return;
  }
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string sdp = text != nullptr ? text : "";
  g_free(text);
  std::function<std::string(const std::string&, const std::string&)> rewrite;
  {
    std::lock_guard lock(core->mutex);
    if (core->closed) {
      gst_webrtc_session_description_free(description);
      return;
    }
    rewrite = core->callbacks.rewriteLocal;
  }
  if (rewrite) {
    std::string changed = rewrite(typeText(context->type), sdp);
    GstSDPMessage* message = nullptr;
    if (changed != sdp && gst_sdp_message_new_from_text(changed.c_str(), &message) == GST_SDP_OK) {
      gst_webrtc_session_description_free(description);
      description = gst_webrtc_session_description_new(
          context->type == RtcPeer::DescriptionType::Offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
          message);
      sdp = std::move(changed);
    }
  }
  auto* applied = new PromiseContext{context->core, context->type, sdp};
  GstPromise* next = gst_promise_new_with_change_func(onLocalApplied, applied, deleteContext);
  g_signal_emit_by_name(core->webrtc, "set-local-description", description, next);
  gst_webrtc_session_description_free(description);
}

void onRemoteApplied(GstPromise* promise, gpointer data) {
  auto* context = static_cast<PromiseContext*>(data);
  const GstPromiseResult result = gst_promise_wait(promise);
  std::string what;
  const bool failed = replyFailed(promise, result, what);
  gst_promise_unref(promise);
  auto core = context->core.lock();
  if (core && failed) core->reportError("set-remote-description: " + what);
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
  auto* core = static_cast<RtcPeer::Core*>(data);
  if (candidate == nullptr || *candidate == '\0') return;
  std::lock_guard lock(core->mutex);
  if (core->closed) return;
  if (!core->descriptionDelivered) {
    core->heldCandidates.emplace_back(candidate, mline);
    return;
  }
  if (core->callbacks.localCandidate) core->callbacks.localCandidate(candidate, core->localMid(mline));
}

void onConnectionState(GObject* webrtc, GParamSpec*, gpointer data) {
  auto* core = static_cast<RtcPeer::Core*>(data);
  GstWebRTCPeerConnectionState value = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "connection-state", &value, nullptr);
  RtcPeer::State state = RtcPeer::State::New;
  switch (value) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: state = RtcPeer::State::Connecting; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: state = RtcPeer::State::Connected; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: state = RtcPeer::State::Disconnected; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: state = RtcPeer::State::Failed; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: state = RtcPeer::State::Closed; break;
    default: break;
  }
  std::lock_guard lock(core->mutex);
  if (core->closed) return;
  if (state == RtcPeer::State::Connected || state == RtcPeer::State::Failed || state == RtcPeer::State::Closed) {
    for (const auto& track : core->tracks) track->setOpen(state == RtcPeer::State::Connected);
  }
  if (core->callbacks.stateChange) core->callbacks.stateChange(state);
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
  auto* track = static_cast<RtcTrack*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (sample == nullptr) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const QByteArray packet(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    track->deliver(packet);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstPadProbeReturn onUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event != nullptr && gst_video_event_is_force_key_unit(event)) static_cast<RtcTrack*>(data)->keyframeRequested();
  return GST_PAD_PROBE_OK;
}

// "audio" or "video" from the caps of a received stream's pad; empty when they do not say.
std::string padMediaKind(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  std::string kind;
  if (caps != nullptr && gst_caps_get_size(caps) > 0) {
    const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    if (media != nullptr) kind = media;
  }
  if (caps != nullptr) gst_caps_unref(caps);
  return kind;
}

void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
  auto* core = static_cast<RtcPeer::Core*>(data);
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstObject* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  std::shared_ptr<RtcTrack> track;
  {
    std::lock_guard lock(core->mutex);
    if (core->closed) {
      if (transceiver != nullptr) gst_object_unref(transceiver);
      return;
    }
    const std::string kind = padMediaKind(pad);
    track = core->trackForStream(transceiver, kind);
    if (!track) {
      track = std::make_shared<RtcTrack>(kind.empty() ? std::string("audio") : kind);
      track->setTransceiver(transceiver);
      track->setDescription(sdpSection(core->remoteSdp, track->mid()));
      track->setOpen(true);
      core->tracks.push_back(track);
      core->received.push_back(track);
      if (core->callbacks.track) core->callbacks.track(track);
    }
  }
  if (transceiver != nullptr) gst_object_unref(transceiver);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (sink == nullptr) return;
  g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, "max-buffers", 64, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, track.get(), nullptr);
  gst_bin_add(GST_BIN(core->pipeline), sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
  gst_element_sync_state_with_parent(sink);
  track->attachSink(sink);
  (void)webrtc;
}

void onNegotiationNeeded(GstElement*, gpointer) {}  // offers are made on request only

void dispose(std::shared_ptr<RtcPeer::Core> core) {
  std::thread([core = std::move(core)] {
    if (core->pipeline != nullptr) gst_element_set_state(core->pipeline, GST_STATE_NULL);
    if (core->webrtc != nullptr) g_signal_handlers_disconnect_by_data(core->webrtc, core.get());
    std::lock_guard lock(core->mutex);
    core->tracks.clear();
    core->received.clear();
  }).detach();
}

}  // namespace

void RtcPeer::setTestLoopbackOnly(bool on) { loopbackOnly.store(on); }

void RtcPeer::setTestRelayOnly(bool on) { relayOnly.store(on); }

bool RtcPeer::available() {
  ensureGstInit();
  GstElementFactory* factory = gst_element_factory_find("webrtcbin");
  if (factory == nullptr) return false;
  gst_object_unref(factory);
  return true;
}

RtcPeer::RtcPeer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

RtcPeer::~RtcPeer() { close(); }

std::shared_ptr<RtcPeer> RtcPeer::create(const RtcConfig& config, Callbacks callbacks, std::string* error) {
  ensureGstInit();
  auto fail = [error](const char* what) {
    if (error != nullptr) *error = what;
    return std::shared_ptr<RtcPeer>();
  };
  auto core = std::make_shared<Core>();
  core->callbacks = std::move(callbacks);
  core->pipeline = gst_pipeline_new(nullptr);
  core->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (core->pipeline == nullptr || core->webrtc == nullptr) {
    if (core->webrtc != nullptr) gst_object_unref(core->webrtc);
    core->webrtc = nullptr;
    return fail("webrtcbin is not available");
  }
  gst_object_ref_sink(core->pipeline);
  gst_bin_add(GST_BIN(core->pipeline), core->webrtc);
  g_object_set(core->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 50u, nullptr);
  if (!config.stunServer.isEmpty()) {
    g_object_set(core->webrtc, "stun-server", config.stunServer.toUtf8().constData(), nullptr);
  }
  for (const QString& turn : config.turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(core->webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
  }
  if (config.relayOnly || relayOnly.load()) {
    g_object_set(core->webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  }
  GObject* ice = nullptr;
  g_object_get(core->webrtc, "ice-agent", &ice, nullptr);
  if (ice != nullptr) {
    if (loopbackOnly.load()) {
      gboolean added = FALSE;
      g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
    }
    // Unanswered keepalive checks let a vanished peer end in failed, where the agent is reachable.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent") != nullptr) {
      GObject* agent = nullptr;
      g_object_get(ice, "agent", &agent, nullptr);
      if (agent != nullptr && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck")) {
        g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
      }
      if (agent != nullptr) g_object_unref(agent);
    }
    g_object_unref(ice);
  }
  g_signal_connect(core->webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), core.get());
  g_signal_connect(core->webrtc, "notify::connection-state", G_CALLBACK(onConnectionState), core.get());
  g_signal_connect(core->webrtc, "pad-added", G_CALLBACK(onPadAdded), core.get());
  g_signal_connect(core->webrtc, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), core.get());
  if (gst_element_set_state(core->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    core->closed = true;
    dispose(core);
    return fail("the peer connection could not start");
  }
  return std::shared_ptr<RtcPeer>(new RtcPeer(std::move(core)));
}

std::shared_future<std::shared_ptr<RtcPeer>> RtcPeer::createLater(const RtcConfig& config) {
  ensureGstInit();
  auto promise = std::make_shared<std::promise<std::shared_ptr<RtcPeer>>>();
  auto future = promise->get_future().share();
  std::thread([promise, config] { promise->set_value(create(config, {})); }).detach();
  return future;
}

void RtcPeer::setCallbacks(Callbacks callbacks) {
  std::lock_guard lock(core_->mutex);
  if (!core_->closed) core_->callbacks = std::move(callbacks);
}

std::shared_ptr<RtcTrack> RtcPeer::addTrack(const RtcTrackInit& init) {
  std::lock_guard lock(core_->mutex);
  if (core_->closed) return nullptr;
  GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, init.kind.c_str(), "encoding-name",
                                      G_TYPE_STRING, init.codec.c_str(), "clock-rate", G_TYPE_INT, init.clockRate,
                                      "payload", G_TYPE_INT, init.payloadType, nullptr);
  if (init.codec == "OPUS") {
    gst_caps_set_simple(caps, "encoding-params", G_TYPE_STRING, "2", "minptime", G_TYPE_STRING, "10",
                        "useinbandfec", G_TYPE_STRING, "1", nullptr);
  } else {
    gst_caps_set_simple(caps, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, nullptr);
  }
  GstCaps* sourceCaps = gst_caps_copy(caps);
  if (init.ssrc != 0) gst_caps_set_simple(sourceCaps, "ssrc", G_TYPE_UINT, init.ssrc, nullptr);

  GstElement* source = gst_element_factory_make("appsrc", nullptr);
  if (source == nullptr) {
    gst_caps_unref(caps);
    gst_caps_unref(sourceCaps);
    return nullptr;
  }
  g_object_set(source, "caps", sourceCaps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
               "max-bytes", guint64(2 * 1024 * 1024), "block", FALSE, nullptr);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "leaky-type") != nullptr) {
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
  }
  gst_caps_unref(sourceCaps);
  gst_bin_add(GST_BIN(core_->pipeline), source);
  GstPad* sinkPad = gst_element_request_pad_simple(core_->webrtc, "sink_%u");
  if (sinkPad == nullptr) {
    gst_caps_unref(caps);
    gst_bin_remove(GST_BIN(core_->pipeline), source);
    return nullptr;
  }
  if (!init.streamId.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(sinkPad), "msid") != nullptr) {
    g_object_set(sinkPad, "msid", init.streamId.c_str(), nullptr);
  }
  GstObject* transceiver = nullptr;
  g_object_get(sinkPad, "transceiver", &transceiver, nullptr);
  if (transceiver != nullptr) {
    g_object_set(transceiver, "codec-preferences", caps, "direction",
                 init.sendOnly ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY
                               : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV,
                 nullptr);
  }
  gst_caps_unref(caps);
  GstPad* sourcePad = gst_element_get_static_pad(source, "src");
  const bool linked = gst_pad_link(sourcePad, sinkPad) == GST_PAD_LINK_OK;
  auto track = std::make_shared<RtcTrack>(init.kind);
  track->attachSource(source);
  track->setTransceiver(transceiver);
  if (transceiver != nullptr) gst_object_unref(transceiver);
  gst_pad_add_probe(sourcePad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onUpstreamEvent, track.get(), nullptr);
  gst_object_unref(sourcePad);
  gst_object_unref(sinkPad);
  gst_element_sync_state_with_parent(source);
  if (!linked) return nullptr;
  core_->tracks.push_back(track);
  return track;
}

void RtcPeer::setLocalDescription(DescriptionType type) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return;
  }
  auto* context = new PromiseContext{core_, type, {}};
  GstPromise* promise = gst_promise_new_with_change_func(onDescriptionCreated, context, deleteContext);
  g_signal_emit_by_name(core_->webrtc, type == DescriptionType::Offer ? "create-offer" : "create-answer", nullptr,
                        promise);
}

bool RtcPeer::setRemoteDescription(const std::string& sdp, DescriptionType type) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK || message == nullptr) return false;
  if (gst_sdp_message_medias_len(message) == 0) {
    gst_sdp_message_free(message);
    return false;
  }
  {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) {
      gst_sdp_message_free(message);
      return true;
    }
    core_->remoteSdp = sdp;
    core_->followRemoteSections(sdp);
  }
  GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
      type == DescriptionType::Offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
  auto* context = new PromiseContext{core_, type, {}};
  GstPromise* promise = gst_promise_new_with_change_func(onRemoteApplied, context, deleteContext);
  g_signal_emit_by_name(core_->webrtc, "set-remote-description", description, promise);
  gst_webrtc_session_description_free(description);
  return true;
}

void RtcPeer::addRemoteCandidate(const std::string& candidate, const std::string& mid) {
  const std::string text = withoutLinePrefix(candidate);
  if (text.empty()) return;
  unsigned mline = 0;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return;
    const auto mids = sdpMids(core_->remoteSdp);
    for (unsigned i = 0; i < mids.size(); ++i) {
      if (!mid.empty() && mids[i] == mid) {
        mline = i;
        break;
      }
    }
  }
  g_signal_emit_by_name(core_->webrtc, "add-ice-candidate", mline, text.c_str());
}

void RtcPeer::close() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return;
    core_->closed = true;
    core_->callbacks = Callbacks{};
    core_->heldCandidates.clear();
    for (const auto& track : core_->tracks) track->detach();
  }
  dispose(core_);
}

}  // namespace pellumo::desktop
