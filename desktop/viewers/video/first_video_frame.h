// The first frame of a local video straight from GStreamer, without a media player: the pipeline is
// only prerolled, never played. Blocking; meant for a worker thread.
#pragma once

#include <QImage>
#include <QString>

#include <atomic>

namespace pellumo::desktop {

// The frame as RGB32, scaled by the pipeline to at most `maxSide` pixels on its longer side (its
// square pixels kept), or a null image when the file holds no decodable video, the time is up or
// `cancelled` became true. A video past the decode bound (guardVideoDecoders) is never decoded:
// null, with *refused set.
[[nodiscard]] QImage grabFirstVideoFrame(const QString& path, const std::atomic<bool>& cancelled, int timeoutMs,
                                         int maxSide, bool* refused = nullptr);

// Loads the media framework and its playback elements, so that the first grab skips that wait.
// Blocking; meant for a worker thread. Later calls return at once.
void prepareVideoFrameGrab();

}  // namespace pellumo::desktop
