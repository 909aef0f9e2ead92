// Devices for two call media talking to each other on this machine: a microphone that plays a sine,
// a speaker that records, and a camera that shows numbered colour blocks.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/calls/media/audio_frames.h"
#include "desktop/calls/media/call_audio_io.h"
#include "desktop/calls/media/call_video_source.h"

namespace pellumo::desktop::test {

class FakeAudioIo : public CallAudioIo {
 public:
  explicit FakeAudioIo(double frequency) : frequency_(frequency) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { emitDueFrames(); });
  }
  bool start() override {
    if (!microphone) return false;
    clock_.start();
    sent_ = 0;
    timer_.start();
    return true;
  }
  void stop() override { timer_.stop(); }

  // Without one, start fails and nothing is captured; what arrives still plays.
  bool microphone = true;
  // The microphone comes or goes while started, as a real one does with its sound server.
  void setMicrophone(bool available) {
    if (microphone == available) return;
    microphone = available;
    if (available) {
      clock_.start();
      sent_ = 0;
      timer_.start();
    } else {
      timer_.stop();
    }
    emit microphoneChanged(available);
  }
  void play(const QByteArray& pcm) override {
    played += pcm;
    ++playCount;
    lastPlay.start();
  }

  QByteArray played;
  int playCount = 0;
  QElapsedTimer lastPlay;

 private:
  // A late timer catches up, as a real device hands over everything it captured meanwhile.
  void emitDueFrames() {
    const qint64 due = clock_.elapsed() / 20;
    for (int i = 0; sent_ < due && i < 10; ++i, ++sent_) emit frameCaptured(nextFrame());
    sent_ = std::max(sent_, due - 10);
  }

  QByteArray nextFrame() {
    QByteArray frame(kCallAudioFrameBytes, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(frame.data());
    for (int i = 0; i < int(kCallAudioFrameBytes / 2); ++i, ++sample_) {
      samples[i] = qint16(8000 * std::sin(2 * std::numbers::pi * frequency_ * double(sample_) / kCallAudioSampleRate));
    }
    return frame;
  }

  double frequency_;
  qint64 sample_ = 0;
  qint64 sent_ = 0;
  QElapsedTimer clock_;
  QTimer timer_;
};

// The colours of the four blocks of the top row; the bottom row shows the frame number in binary.
inline const QColor kBlockColours[4] = {QColor(220, 40, 40), QColor(40, 200, 60), QColor(40, 60, 220),
                                        QColor(230, 210, 40)};

inline QImage numberedBlocks(int number, QSize size = {640, 480}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  const int w = size.width() / 4;
  const int h = size.height() / 2;
  for (int i = 0; i < 4; ++i) painter.fillRect(i * w, 0, w, h, kBlockColours[i]);
  for (int bit = 0; bit < 8; ++bit) {
    painter.fillRect(bit * size.width() / 8, h, size.width() / 8, h, ((number >> bit) & 1) ? Qt::white : Qt::darkGray);
  }
  return image;
}

class FakeVideoSource : public CallVideoSource {
 public:
  FakeVideoSource() {
    timer_.setInterval(66);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      QImage image = numberedBlocks(frame_++);
      if (noisy) addNoise(image);
      emit frameCaptured(image);
    });
  }
  bool start() override {
    ++starts;
    if (!available) return false;
    timer_.start();
    return true;
  }
  void stop() override {
    ++stops;
    timer_.stop();
  }
  [[nodiscard]] bool running() const { return timer_.isActive(); }

  bool available = true;
  // Noise that does not compress, so that every frame spans several packets.
  bool noisy = false;
  int starts = 0;
  int stops = 0;

 private:
  void addNoise(QImage& image) {
    for (int y = 0; y < 160; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < 160; ++x) {
        seed_ = seed_ * 1664525u + 1013904223u;
        line[x] = qRgb(int(seed_ >> 24), int(seed_ >> 16) & 0xFF, int(seed_ >> 8) & 0xFF);
      }
    }
  }

  QTimer timer_;
  int frame_ = 0;
  quint32 seed_ = 1;
};

// The power of one frequency in 16-bit PCM at 48 kHz.
inline double goertzel(const QByteArray& pcm, double frequency) {
  const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
  const qsizetype count = pcm.size() / 2;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kCallAudioSampleRate);
  double s1 = 0;
  double s2 = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const double s = double(samples[i]) + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

inline int colourDistance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

}  // namespace pellumo::desktop::test
