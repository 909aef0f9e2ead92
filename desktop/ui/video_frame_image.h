// A media player's frame as a picture no larger than where it shows. QVideoFrame::toImage converts
// the whole frame first: 256 MB for every frame of a video 8192 pixels square, on the GUI thread.
#pragma once

#include <QImage>
#include <QSize>
#include <Qt>

class QVideoFrame;

namespace pellumo::desktop {

// The frame scaled to `bound` by `mode` (never enlarged), as RGB32 or ARGB32. The planar and packed
// YUV formats a decoder hands out and the 32-bit RGB ones are read only at the pixels the picture
// needs; any other format is converted whole first. Null for an invalid frame or an empty bound.
[[nodiscard]] QImage videoFrameImage(const QVideoFrame& frame, const QSize& bound,
                                     Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

}  // namespace pellumo::desktop
