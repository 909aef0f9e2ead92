// Scriptable stand-ins for the media side of voice recording and playback.
#pragma once

#include <QFile>
#include <QStringList>

#include "desktop/chat/composer/voice_capture_backend.h"
#include "desktop/chat/composer/voice_playback_backend.h"

namespace pellumo::desktop::test {

// Notes what the recorder asks for and leaves the moment of each report to the test. Nothing is
// emitted on its own except stopped() from inside stop(), and that can be switched off.
class FakeVoiceCapture : public VoiceCaptureBackend {
 public:
  bool input = true;
  bool aac = false;
  bool opus = true;
  bool stopReportsAtOnce = true;  // StoppedState right inside stop()
  QString path;
  int records = 0;
  int stops = 0;
  int releases = 0;
  qint64 duration = 0;

  bool hasDefaultInput() const override { return input; }
  bool canEncode(VoiceFormat format) const override { return format == VoiceFormat::Mpeg4Aac ? aac : opus; }
  // Puts a real file on disk at once, so tests can prove a deletion by looking for it. The format
  // is dropped; it shows only in the extension of the path.
  void record(const QString& fullPath, VoiceFormat) override {
    ++records;
    path = fullPath;
    QFile file(fullPath);
    if (file.open(QIODevice::WriteOnly)) file.write("voice");
  }
  void stop() override {
    ++stops;
    if (stopReportsAtOnce) emit stopped();
  }
  qint64 durationMs() const override { return duration; }
  QUrl actualLocation() const override { return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path); }
  void release() override { ++releases; }

  void beginAudio() { emit recordingStarted(); }
  void reportStopped() { emit stopped(); }
  void reportError(Error error) { emit errorOccurred(error); }
};

// With failAtOnce the failure arrives before play() has returned, nested inside the player's own
// call; fail() delivers it later.
class FakeVoicePlayback : public VoicePlaybackBackend {
 public:
  QStringList played;
  int stops = 0;
  bool failAtOnce = false;

  void play(const QUrl& source) override {
    played.append(source.toLocalFile());
    if (failAtOnce) emit failed();
  }
  void stop() override { ++stops; }

  void finish() { emit endOfMedia(); }
  void fail() { emit failed(); }
};

}  // namespace pellumo::desktop::test
