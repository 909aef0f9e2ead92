// The frame rules of call audio: 48 kHz mono 16-bit PCM in 20 ms frames, and how much of it the
// speaker's buffer and the queue in front of it hold.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace pellumo::desktop {

inline constexpr int kCallAudioSampleRate = 48000;
inline constexpr qsizetype kCallAudioFrameBytes = 1920;  // 960 samples, 20 ms
inline constexpr int kCallAudioInputBufferBytes = 7680;   // four frames
inline constexpr int kCallAudioOutputBufferBytes = 19200;  // ten frames
// Received audio waiting for the speaker: enough to ride out the network's bursts, short enough
// that a late burst does not leave the conversation lagging.
inline constexpr qsizetype kCallAudioPlaybackQueueBytes = 23040;  // twelve frames, 240 ms

// Appends `read` to `pending` and takes every whole frame off its front; the rest stays pending.
[[nodiscard]] QList<QByteArray> takeAudioFrames(QByteArray& pending, const QByteArray& read);

}  // namespace pellumo::desktop
