// Plays one voice message at a time and tells listeners which message key is playing.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "desktop/chat/composer/voice_playback_backend.h"

namespace pellumo::desktop {

class VoicePlayer : public QObject {
  Q_OBJECT

 public:
  explicit VoicePlayer(QObject* parent = nullptr);
  // Takes ownership of the backend; null means Qt Multimedia.
  VoicePlayer(QObject* parent, std::unique_ptr<VoicePlaybackBackend> backend);
  ~VoicePlayer() override;

  [[nodiscard]] QString currentKey() const { return currentKey_; }
  [[nodiscard]] QString playingKey() const { return currentKey_; }

 public slots:
  virtual void play(const QString& key, const QString& path);
  virtual void stop();

 signals:
  void stateChanged(const QString& key);
  void failed(const QString& key);

 private:
  void makeCurrent(const QString& key);
  void onFailed();

  std::unique_ptr<VoicePlaybackBackend> backend_;
  QString currentKey_;
};

}  // namespace pellumo::desktop
