#pragma once

#include <QImage>

// GStreamer's sample type, declared as its headers do.
struct _GstSample;

namespace pellumo::desktop {

// A BGRx video sample as an image (QImage's RGB32 on the little-endian machines the program runs
// on); null when the sample has no buffer, its caps say no size or its buffer is too short.
[[nodiscard]] QImage videoSampleImage(_GstSample* sample);

}  // namespace pellumo::desktop
