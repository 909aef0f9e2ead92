// The strip a chat panel shows while recording a voice message: a dot, the running time, Cancel and
// Send. It drives the shared recorder, stops at 60 seconds, drops recordings under one second and
// hands a finished one to its host.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "desktop/chat/composer/voice_recorder.h"

class QLabel;

namespace pellumo::desktop {

class I18n;

class VoiceRecordBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr qint64 kLimitMs = 60000;
  static constexpr qint64 kMinimumMs = 1000;
  static constexpr int kTickMs = 200;

  VoiceRecordBar(const I18n& i18n, QWidget* parent);
  // A recording still running is discarded, so the shared recorder is free for other panels.
  ~VoiceRecordBar() override;

  void setRecorder(VoiceRecorder* recorder, const QString& folder);
  bool start();
  void send();
  void cancel();

  [[nodiscard]] bool isRecording() const { return recording_; }
  [[nodiscard]] VoiceRecorder* recorder() const { return recorder_.data(); }
  [[nodiscard]] QString folder() const { return folder_; }
  [[nodiscard]] QString statusText() const;

 signals:
  void recorded(const QString& path, const QString& mime, qlonglong durationMs);
  void notice(const QString& text);
  void ended();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  void end();
  void onFinished(const QString& path, const QString& mime, qlonglong durationMs);
  void onFailed(VoiceRecorder::Error error);
  void disconnectRecorder();

  const I18n* i18n_;
  QPointer<VoiceRecorder> recorder_;
  QString folder_;
  QLabel* statusLabel_ = nullptr;
  QTimer tickTimer_;
  bool recording_ = false;
  bool limitReached_ = false;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace pellumo::desktop
