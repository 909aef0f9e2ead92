// The per-frame work of a call on the GUI thread: Opus encoding of 20 ms, the I420 conversions both
// ways, VP8 encoding at 640 x 480, and reading the group media server's join message.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "desktop/calls/media/i420_convert.h"
#include "desktop/calls/media/livekit_signal.h"
#include "desktop/calls/media/vp8_encoder.h"

namespace {

using namespace pellumo::desktop;

// The phase shifts all three channels, so two pictures of different phase differ all over. At x =
// 1, y = 2 and phase 4 the colour is 5, 10, 7. RGB32 has four bytes a pixel, which is what lets a
// line be written as quint32.
QImage picture(int width, int height, int phase) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = qRgb((x + phase) & 0xFF, (y * 3 + phase) & 0xFF, ((x ^ y) + phase) & 0xFF);
  }
  return image;
}

void BM_OpusEncode20ms(benchmark::State& state) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  // A failed create returns no encoder, so there is nothing to free on this path.
  if (error != OPUS_OK) {
    state.SkipWithError("no encoder");
    return;
  }
  // 20 ms at 48000 samples a second is 960 samples.
  std::vector<opus_int16> pcm(960);
  // A 440 Hz tone at about a quarter of full scale. The same block is encoded each time while the
  // encoder keeps its state between calls.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = opus_int16(8000 * std::sin(2 * M_PI * 440 * double(i) / 48000));
  unsigned char out[1500];
  for (auto _ : state) {
    const int bytes = opus_encode(encoder, pcm.data(), 960, out, sizeof out);
    benchmark::DoNotOptimize(bytes);
  }
  opus_encoder_destroy(encoder);
}
BENCHMARK(BM_OpusEncode20ms)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ReportAggregatesOnly(false);

void BM_ImageToI420(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const QImage image = picture(width, height, 0);
  // In I420 both colour planes are halved in each direction: 640 x 480 needs 307200 bytes for y
  // and 76800 each for u and v, with rows of 640 and 320 bytes. Width and height must be even for
  // these sizes to fit.
  std::vector<uint8_t> y(size_t(width * height)), u(size_t(width * height / 4)), v(size_t(width * height / 4));
  for (auto _ : state) {
    imageToI420(image, width, height, y.data(), width, u.data(), width / 2, v.data(), width / 2);
    // The planes are not read afterwards, so this makes the compiler treat the writes as needed.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ImageToI420)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

void BM_I420ToImage(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  std::vector<uint8_t> y(size_t(width * height)), u(size_t(width * height / 4)), v(size_t(width * height / 4));
  // Fills the planes from a real picture once, outside the timed loop.
  imageToI420(picture(width, height, 0), width, height, y.data(), width, u.data(), width / 2, v.data(), width / 2);
  for (auto _ : state) {
    QImage image = i420ToImage(y.data(), width, u.data(), width / 2, v.data(), width / 2, width, height);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_I420ToImage)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

void BM_Vp8Encode640x480(benchmark::State& state) {
  Vp8Encoder encoder;
  if (!encoder.init(640, 480, 15, 800)) {
    state.SkipWithError("no encoder");
    return;
  }
  std::vector<QImage> frames;
  // Eight frames, phases 0 to 28, are used in turn, so the encoder does not get the same picture
  // twice running.
  for (int i = 0; i < 8; ++i) frames.push_back(picture(640, 480, i * 4));
  size_t index = 0;
  // Stays false, so the benchmark never asks for a key frame itself.
  bool key = false;
  for (auto _ : state) {
    QByteArray frame = encoder.encode(frames[index++ % frames.size()], key);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_Vp8Encode640x480)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(false);

// ---- a join message written on the wire format ----

void varint(QByteArray& out, quint64 v) {
  // Seven bits go out at a time, lowest first, with the top bit set while more follow. 300 becomes
  // AC 02.
  while (v >= 0x80) {
    out.append(char((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.append(char(v));
}
// The key is the field number times 8 plus 2, the wire type for length-prefixed data, which serves
// strings and nested messages alike. Field 1 holding "room-1" starts 0A 06.
void field(QByteArray& out, int number, const QByteArray& bytes) {
  varint(out, quint64(number) * 8 + 2);
  varint(out, quint64(bytes.size()));
  out.append(bytes);
}
// Wire type 0, a plain varint, adds nothing to the key: field 11 with value 5 is 58 05.
void number(QByteArray& out, int n, quint64 value) {
  varint(out, quint64(n) * 8);
  varint(out, value);
}

// Type 0 gives a microphone track such as TR_3a, and any other type a camera track such as TR_3v.
QByteArray track(int i, int type) {
  QByteArray t;
  field(t, 1, "TR_" + QByteArray::number(i) + (type ? "v" : "a"));
  number(t, 2, quint64(type));
  field(t, 3, type ? "camera" : "microphone");
  number(t, 4, 0);
  number(t, 9, type ? 1 : 2);
  return t;
}

QByteArray participantInfo(int i) {
  QByteArray p;
  field(p, 1, "PA_" + QByteArray::number(i));
  field(p, 2, QByteArray::number(100000 + i));
  number(p, 3, 2);
  field(p, 4, track(i, 0));
  // Writing field 4 a second time adds an entry, as repeated fields do on this format.
  field(p, 4, track(i, 1));
  field(p, 5, "{\"metadata\":true}");
  field(p, 9, "Participant " + QByteArray::number(i));
  return p;
}

QByteArray joinResponse(int participants) {
  QByteArray join;
  field(join, 1, "room-1");
  field(join, 2, participantInfo(0));
  // Participant 0 went into field 2 above, so the loop starts at 1 and an argument of 16 means 17
  // people in the message.
  for (int i = 1; i <= participants; ++i) field(join, 3, participantInfo(i));
  QByteArray ice;
  field(ice, 1, "turn:127.0.0.1:3478");
  field(ice, 2, "user");
  field(ice, 3, "secret");
  field(join, 5, ice);
  number(join, 11, 5);
  QByteArray message;
  // The length comes before the content, so an inner message has to be complete before it is
  // wrapped.
  field(message, 1, join);
  return message;
}

void BM_DecodeJoinResponse(benchmark::State& state) {
  const QByteArray message = joinResponse(int(state.range(0)));
  for (auto _ : state) {
    livekit::Response response = decodeSignalResponse(message);
    benchmark::DoNotOptimize(response);
  }
  // Adds a bytes-per-second figure, which lets the small and the large message be compared.
  state.SetBytesProcessed(qint64(state.iterations()) * message.size());
}
BENCHMARK(BM_DecodeJoinResponse)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

// The stock main() is enough here, as QImage and QByteArray work without a Qt application.
BENCHMARK_MAIN();
