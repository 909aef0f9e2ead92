// The media side of voice recording, behind a narrow seam: the recorder's state machine talks to this
// interface, Qt Multimedia sits behind the real implementation and tests drive a fake.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace pellumo::desktop {

// Recording formats in the order they are tried.
enum class VoiceFormat { Mpeg4Aac, OggOpus };

[[nodiscard]] QString voiceFormatExtension(VoiceFormat format);
[[nodiscard]] QString voiceFormatMime(VoiceFormat format);

class VoiceCaptureBackend : public QObject {
  Q_OBJECT

 public:
  enum class Error { Resource, Other };
  Q_ENUM(Error)

  using QObject::QObject;

  [[nodiscard]] virtual bool hasDefaultInput() const = 0;
  [[nodiscard]] virtual bool canEncode(VoiceFormat format) const = 0;
  // Opens the default input and records into fullPath; results arrive as signals.
  virtual void record(const QString& fullPath, VoiceFormat format) = 0;
  virtual void stop() = 0;
  [[nodiscard]] virtual qint64 durationMs() const = 0;
  [[nodiscard]] virtual QUrl actualLocation() const = 0;
  // Drops the media objects of the last recording (later, through the event loop); signals stop.
  virtual void release() = 0;

 signals:
  void recordingStarted();
  void stopped();
  void errorOccurred(pellumo::desktop::VoiceCaptureBackend::Error error);
};

}  // namespace pellumo::desktop
