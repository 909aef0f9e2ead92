#include "desktop/ui/looping_video_pipeline.h"

#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "desktop/ui/video_decode_guard.h"
#include "desktop/ui/video_sample_image.h"

namespace pellumo::desktop {

namespace {

// playbin's flag for the video stream alone: no audio is decoded, no subtitles are overlaid.
constexpr guint kVideoOnly = 0x1;

GstElement* element(void* p) { return static_cast<GstElement*>(p); }

GstFlowReturn onNewSample(GstAppSink* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    QImage image = videoSampleImage(sample);
    gst_sample_unref(sample);
    if (!image.isNull()) static_cast<LoopingVideoPipeline*>(self)->takeFrame(std::move(image));
    return GST_FLOW_OK;
}

QString errorText(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("video error");
    g_clear_error(&error);
    return text;
}

}  // namespace

LoopingVideoPipeline::LoopingVideoPipeline(const QString& path, int maxSide, QObject* parent)
    : QObject(parent), path_(path), maxSide_(qMax(1, maxSide)) {
    busTimer_.setInterval(kBusPollMs);
    connect(&busTimer_, &QTimer::timeout, this, &LoopingVideoPipeline::pollBus);
    build();
}

LoopingVideoPipeline::~LoopingVideoPipeline() {
    busTimer_.stop();
    if (!pipeline_) return;
    // Joins the decoder threads, so no frame callback runs once this returns.
    gst_element_set_state(element(pipeline_), GST_STATE_NULL);
    gst_object_unref(element(pipeline_));
}

void LoopingVideoPipeline::build() {
    guardVideoDecoders();
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        failed_ = true;
        return;
    }
    // Scaled before it is converted: each frame is made only at the size shown.
    const QByteArray description = QByteArrayLiteral(
                                       "videoscale ! videoconvert ! appsink name=loop max-buffers=1 drop=true "
                                       "caps=video/x-raw,format=BGRx,pixel-aspect-ratio=1/1,width=[1,%1],height=[1,%1]")
                                       .replace("%1", QByteArray::number(maxSide_));
    GError* error = nullptr;
    GstElement* sinkBin = gst_parse_bin_from_description(description.constData(), TRUE, &error);
    g_clear_error(&error);
    if (!sinkBin) {
        gst_object_unref(playbin);
        failed_ = true;
        return;
    }
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(sinkBin), "loop")) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &onNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
    }
    const QByteArray uri = QUrl::fromLocalFile(path_).toEncoded();
    g_object_set(playbin, "uri", uri.constData(), "video-sink", sinkBin, "flags", kVideoOnly, nullptr);
    pipeline_ = playbin;
}

void LoopingVideoPipeline::play() {
    if (failed_ || !pipeline_ || playing_) return;
    playing_ = true;
    busTimer_.start();
    // Asynchronous: the first frame arrives through frameReady once the file is open.
    if (gst_element_set_state(element(pipeline_), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) return;
    pollBus();
    fail(QStringLiteral("video cannot start"));
}

void LoopingVideoPipeline::pause() {
    if (!playing_) return;
    playing_ = false;
    if (!failed_ && pipeline_) gst_element_set_state(element(pipeline_), GST_STATE_PAUSED);
}

void LoopingVideoPipeline::pollBus() {
    if (!pipeline_) return;
    GstBus* bus = gst_element_get_bus(element(pipeline_));
    if (!bus) return;
    bool ended = false;
    QString error;
    while (GstMessage* message = gst_bus_pop(bus)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) ended = true;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && error.isEmpty()) error = errorText(message);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    // The stream is fully loaded by now, so the seek back cannot meet a half-built pipeline.
    if (ended && playing_) {
        const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
        gst_element_seek_simple(element(pipeline_), GST_FORMAT_TIME, flags, 0);
    }
    if (!playing_) busTimer_.stop();
}

void LoopingVideoPipeline::fail(const QString& message) {
    if (failed_) return;
    failed_ = true;
    busTimer_.stop();
    emit failed(message);
}

void LoopingVideoPipeline::takeFrame(QImage image) {
    {
        std::lock_guard lock(frameMutex_);
        pending_ = std::move(image);
    }
    // One post at a time: a slow GUI thread sees the newest frame, not a queue of old ones. The post
    // is dropped with the object if it is deleted first.
    if (posted_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &LoopingVideoPipeline::deliverFrame, Qt::QueuedConnection);
}

void LoopingVideoPipeline::deliverFrame() {
    QImage image;
    {
        std::lock_guard lock(frameMutex_);
        image = std::move(pending_);
        pending_ = QImage();
    }
    posted_.store(false);
    if (image.isNull() || failed_) return;
    emit frameReady(image);
}

}  // namespace pellumo::desktop
