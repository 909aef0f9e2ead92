// The frame rules of call audio: 48 kHz mono 16-bit PCM in 20 ms frames, and playback that drops
// a frame whole rather than queue it beyond the speaker's buffer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace pellumo::desktop {

inline constexpr int kCallAudioSampleRate = 48000;
inline constexpr qsizetype kCallAudioFrameBytes = 1920;  // 960 samples, 20 ms
inline constexpr int kCallAudioInputBufferBytes = 7680;   // four frames
inline constexpr int kCallAudioOutputBufferBytes = 19200;  // ten frames

// Appends `read` to `pending` and takes every whole frame off its front; the rest stays pending.
[[nodiscard]] QList<QByteArray> takeAudioFrames(QByteArray& pending, const QByteArray& read);

// Playback writes a chunk only when the speaker's buffer has room for all of it.
[[nodiscard]] bool playbackFits(qint64 bytesFree, qsizetype size);

}  // namespace pellumo::desktop
