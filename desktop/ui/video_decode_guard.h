// No video frame from outside is decoded past a bound on its size. A video stream declaring more
// than 8192 pixels on a side, or carrying a frame that says so in its own header (a JPEG or PNG
// frame inside a container that claims a small size), is refused before its decoder sees it: the
// pipeline stops with an error, and the poster, the player or the loop shows its placeholder. A
// 16000 x 16000 frame would cost 384 MB as decoded and 1 GB as a picture.
#pragma once

// GStreamer's error type, declared as its headers do.
struct _GError;

namespace pellumo::desktop {

inline constexpr int kMaxVideoSide = 8192;

[[nodiscard]] bool videoSizeAllowed(int width, int height);

// Watches every video decoder made in this process from now on, in our own pipelines and in the
// media player's alike. Once per process; later calls return at once. Starts GStreamer if needed.
void guardVideoDecoders();

// Whether a pipeline's error is this guard's refusal.
[[nodiscard]] bool isOversizeVideoError(const _GError* error);

}  // namespace pellumo::desktop
