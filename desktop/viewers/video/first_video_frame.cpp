#include "desktop/viewers/video/first_video_frame.h"

#include <QDeadlineTimer>
#include <QUrl>

#include <mutex>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "desktop/ui/video_decode_guard.h"
#include "desktop/ui/video_sample_image.h"

namespace pellumo::desktop {

namespace {

// playbin's flag for the video stream alone: no audio is decoded, no subtitles are overlaid.
constexpr guint kPlayVideoOnly = 0x1;
// How often a waiting grab looks at its cancel flag.
constexpr GstClockTime kPollStep = 50 * GST_MSECOND;

// Owns the pipeline: stopped and released however the grab ends.
class Pipeline {
 public:
  explicit Pipeline(GstElement* element) : element_(element) {}
  ~Pipeline() {
    if (!element_) return;
    gst_element_set_state(element_, GST_STATE_NULL);
    gst_object_unref(element_);
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  [[nodiscard]] GstElement* get() const { return element_; }

 private:
  GstElement* element_;
};

bool isOversizeError(GstMessage* message) {
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return false;
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  const bool oversize = isOversizeVideoError(error);
  g_clear_error(&error);
  return oversize;
}

// Waits until the pipeline holds its first frame; false on an error, the deadline or a cancel.
bool waitForPreroll(GstElement* pipeline, const std::atomic<bool>& cancelled, const QDeadlineTimer& deadline,
                    bool* refused) {
  GstBus* bus = gst_element_get_bus(pipeline);
  bool prerolled = false;
  while (!cancelled.load() && !deadline.hasExpired()) {
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_EOS);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, kPollStep, types);
    if (!message) continue;
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline);
    if (refused && isOversizeError(message)) *refused = true;
    gst_message_unref(message);
    if (type == GST_MESSAGE_ASYNC_DONE && fromPipeline) {
      prerolled = true;
      break;
    }
    if (type != GST_MESSAGE_ASYNC_DONE) break;
  }
  // The first error may be another element's, with the refusal right behind it.
  if (refused && !prerolled) {
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      if (isOversizeError(message)) *refused = true;
      gst_message_unref(message);
    }
  }
  gst_object_unref(bus);
  return prerolled && !cancelled.load();
}

}  // namespace

void prepareVideoFrameGrab() {
  static std::once_flag once;
  std::call_once(once, [] {
    guardVideoDecoders();
    for (const char* name : {"playbin", "videoscale", "videoconvert", "appsink"}) {
      if (GstElement* element = gst_element_factory_make(name, nullptr)) gst_object_unref(element);
    }
  });
}

QImage grabFirstVideoFrame(const QString& path, const std::atomic<bool>& cancelled, int timeoutMs, int maxSide,
                           bool* refused) {
  const QDeadlineTimer deadline(timeoutMs);
  if (refused) *refused = false;
  guardVideoDecoders();
  Pipeline pipeline(gst_element_factory_make("playbin", nullptr));
  if (!pipeline.get()) return QImage();
  // Scaled before it is converted: the picture is made only at the size shown. BGRx is QImage's
  // RGB32 on little-endian machines, the only ones the program runs on.
  const QByteArray description = QByteArrayLiteral(
                                     "videoscale ! videoconvert ! appsink name=poster sync=false max-buffers=1 "
                                     "caps=video/x-raw,format=BGRx,pixel-aspect-ratio=1/1,width=[1,%1],height=[1,%1]")
                                     .replace("%1", QByteArray::number(qMax(1, maxSide)));
  GError* error = nullptr;
  GstElement* sinkBin = gst_parse_bin_from_description(description.constData(), TRUE, &error);
  g_clear_error(&error);
  if (!sinkBin) return QImage();
  const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
  g_object_set(pipeline.get(), "uri", uri.constData(), "video-sink", sinkBin, "flags", kPlayVideoOnly, nullptr);
  if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return QImage();
  if (!waitForPreroll(pipeline.get(), cancelled, deadline, refused)) return QImage();
  GstElement* sink = gst_bin_get_by_name(GST_BIN(sinkBin), "poster");
  if (!sink) return QImage();
  GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 0);
  gst_object_unref(sink);
  if (!sample) return QImage();
  QImage image = videoSampleImage(sample);
  gst_sample_unref(sample);
  return image;
}

}  // namespace pellumo::desktop
