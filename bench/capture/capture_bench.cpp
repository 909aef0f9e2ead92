// Capture and viewers on the GUI thread, offscreen:
//  - a selection drag step at 3840 x 2160 (update of what changed, then the paint), without marks and
//    with 5 finished mosaics; and a full overlay repaint for comparison (goal: drag <= 8 ms and
//    <= 0.6 of the full repaint);
//  - composedPixmap of a 2000 x 1200 selection with 20 marks, 3 of them mosaics (goal <= 50 ms);
//  - a 12-megapixel JPEG from file to the viewer's first paint (goal <= 250 ms), and one wheel-zoom
//    repaint (goal <= 8 ms);
//  - a PNG of about 0.4 MB that declares 11000 x 11000 pixels, from file to the viewer's first paint
//    (goal <= 1000 ms) with the growth of the resident memory at its peak (goal < 200 MB);
//  - renderStyledQr at 820 px (goal <= 30 ms; its dots one by one against one path of them all,
//    counter "dots_share") and paintCardImage (goal <= 100 ms).

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>

#include "bench/support/bench_app.h"
#include "bench/support/english.h"
#include "desktop/capture/qr_card_painting.h"
#include "desktop/capture/screen_capture.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/viewers/image_canvas.h"
#include "desktop/viewers/image_viewer.h"
#include "desktop/viewers/viewer_start.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/peak_memory.h"

namespace pellumo::desktop {
namespace {

using ::pellumo::bench::english;

QPixmap busyPicture(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, QColor(30, 80, 140));
  g.setColorAt(1, QColor(220, 120, 90));
  painter.fillRect(image.rect(), g);
  for (int i = 0; i < 200; ++i) painter.fillRect((i * 97) % size.width(), (i * 53) % size.height(), 60, 20, QColor(i, 255 - i, 90));
  painter.end();
  return QPixmap::fromImage(image);
}

void dragSteps(benchmark::State& state, bool mosaics) {
  bench::benchApplication("capture_bench");
  ScreenCapture capture(busyPicture(QSize(3840, 2160)), english());
  capture.show();
  QCoreApplication::processEvents();
  capture.setSelection(QRect(400, 300, 2400, 1400));
  if (mosaics) {
    for (int i = 0; i < 5; ++i)
      capture.addAnnotation({AnnotationKind::Mosaic, Qt::red, {{450.0 + i * 300, 350}, {700.0 + i * 300, 700}}, {}, {}});
  }
  QCoreApplication::processEvents();
  if (mosaics) {
    // Once marked, the selection stays: the drag draws a new rectangle over the mosaics.
    capture.setTool(AnnotationKind::Rect);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1000, 800), QPointF(1000, 800), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&capture, &press);
  }
  int step = 0;
  for (auto _ : state) {
    ++step;
    if (mosaics) {
      const QPointF to(1100 + step % 200, 900 + step % 100);
      QMouseEvent move(QEvent::MouseMove, to, capture.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&capture, &move);
    } else {
      capture.setSelection(QRect(400, 300, 2400 + step % 50, 1400 + step % 30));
    }
    QCoreApplication::processEvents();
  }
}

void BM_DragStep(benchmark::State& state) { dragSteps(state, false); }
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_DrawStepWithFiveMosaics(benchmark::State& state) { dragSteps(state, true); }
BENCHMARK(BM_DrawStepWithFiveMosaics)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_FullOverlayRepaint(benchmark::State& state) {
  bench::benchApplication("capture_bench");
  ScreenCapture capture(busyPicture(QSize(3840, 2160)), english());
  capture.show();
  capture.setSelection(QRect(400, 300, 2400, 1400));
  QCoreApplication::processEvents();
  for (auto _ : state) {
    capture.update();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_FullOverlayRepaint)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ComposedPixmap(benchmark::State& state) {
  bench::benchApplication("capture_bench");
  ScreenCapture capture(busyPicture(QSize(2400, 1600)), english());
  capture.setSelection(QRect(100, 100, 2000, 1200));
  for (int i = 0; i < 20; ++i) {
    const int kind = i < 3 ? AnnotationKind::Mosaic : 1 + i % 4;
    capture.addAnnotation({kind, Qt::red, {{150.0 + i * 80, 150.0 + i * 40}, {450.0 + i * 80, 500.0 + i * 30}}, {}, {}});
  }
  for (auto _ : state) benchmark::DoNotOptimize(capture.composedPixmap());
}
BENCHMARK(BM_ComposedPixmap)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TwelveMegapixelToFirstPaint(benchmark::State& state) {
  bench::benchApplication("capture_bench");
  prepareViewers();
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("photo.jpg"));
  QImageWriter(path, "JPEG").write(busyPicture(QSize(4000, 3000)).toImage());
  for (auto _ : state) {
    ImageViewer viewer(english());
    viewer.resize(1280, 800);
    viewer.show();
    viewer.setImages({{QStringLiteral("k"), path, {}}}, 0);
    (void)PictureLoader::shared().waitForIdle(60'000);
    viewer.canvas()->repaint();
  }
}
BENCHMARK(BM_TwelveMegapixelToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HugePngToFirstPaint(benchmark::State& state) {
  bench::benchApplication("capture_bench");
  prepareViewers();
  QTemporaryDir dir;
  const QString path = test::writeBytes(QDir(dir.path()).filePath(QStringLiteral("huge.png")),
                                        test::bandedPng({11000, 11000}));
  qint64 growthKb = 0;
  bool shown = false;
  for (auto _ : state) {
    state.PauseTiming();
    (void)test::resetPeakResident();  // the peak starts again from here
    const qint64 residentKb = test::residentKb();
    state.ResumeTiming();
    ImageViewer viewer(english());
    viewer.resize(1280, 800);
    viewer.show();
    viewer.setImages({{QStringLiteral("k"), path, {}}}, 0);
    (void)PictureLoader::shared().waitForIdle(60'000);
    viewer.canvas()->repaint();
    shown = !viewer.canvas()->image().isNull();
    state.PauseTiming();
    growthKb = std::max(growthKb, test::peakResidentKb() - residentKb);
    state.ResumeTiming();
  }
  state.counters["shown"] = shown ? 1 : 0;
  state.counters["peak_growth_mb"] = double(growthKb) / 1024.0;
}
BENCHMARK(BM_HugePngToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WheelZoomRepaint(benchmark::State& state) {
  bench::benchApplication("capture_bench");
  ImageCanvas canvas;
  canvas.resize(1280, 760);
  canvas.setImage(busyPicture(QSize(4000, 3000)).toImage());
  canvas.show();
  QCoreApplication::processEvents();
  int notch = 0;
  for (auto _ : state) {
    const int delta = (notch++ % 8) < 4 ? 120 : -120;
    QWheelEvent wheel(QPointF(600, 400), QPointF(600, 400), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(&canvas, &wheel);
    canvas.repaint();
  }
}
BENCHMARK(BM_WheelZoomRepaint)->Unit(benchmark::kMillisecond)->Iterations(40);

// The styled code's dots at 820 px with the card's gradient, drawn as one path (as the card did) or
// one by one (as it does now); milliseconds of the faster of three runs.
double dotsMs(const QrMatrix& matrix, bool onePath) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer timer;
    timer.start();
    QImage image(820, 820, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const int n = matrix.size;
    const double c = 820.0 / (n + 6);
    QLinearGradient gradient(QPointF(3 * c, 3 * c), QPointF(820 - 3 * c, 820 - 3 * c));
    gradient.setColorAt(0, QColor(0x2f, 0x6b, 0xff));
    gradient.setColorAt(1, QColor(0x00, 0xa3, 0xe0));
    painter.setBrush(gradient);
    QPainterPath path;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        if (!matrix.isDark(x, y)) continue;
        const QPointF at((x + 0.5) * c + 3 * c, (y + 0.5) * c + 3 * c);
        if (onePath)
          path.addEllipse(at, 0.43 * c, 0.43 * c);
        else
          painter.drawEllipse(at, 0.43 * c, 0.43 * c);
      }
    }
    if (onePath) painter.drawPath(path);
    painter.end();
    const double ms = timer.nsecsElapsed() / 1e6;
    best = run == 0 ? ms : std::min(best, ms);
  }
  return best;
}

void BM_RenderStyledQr(benchmark::State& state) {
  bench::benchApplication("capture_bench");
  const QrMatrix matrix = cardQrMatrix(QStringLiteral("https://pellumo.invalid/u/1000012345?k=abcdef"));
  QImage centre(120, 120, QImage::Format_ARGB32_Premultiplied);
  centre.fill(Qt::blue);
  for (auto _ : state) benchmark::DoNotOptimize(renderStyledQr(matrix, 820, qrCardStyle(QStringLiteral("ocean")), centre));
  const double onePath = dotsMs(matrix, true);
  const double each = dotsMs(matrix, false);
  state.counters["dots_one_path_ms"] = onePath;
  state.counters["dots_each_ms"] = each;
  state.counters["dots_share"] = onePath > 0 ? each / onePath : 0;
}
BENCHMARK(BM_RenderStyledQr)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PaintCardImage(benchmark::State& state) {
  bench::benchApplication("capture_bench");
  QrCardContent content;
  content.name = QStringLiteral("Ann Lee");
  content.region = QStringLiteral("Lisbon");
  content.hint = QStringLiteral("Scan the code to add me");
  content.brand = QStringLiteral("Tessavo");
  content.avatar = renderLetterAvatar(content.name, QColor(0x2f, 0x6b, 0xff), 120);
  content.matrix = cardQrMatrix(QStringLiteral("https://pellumo.invalid/u/1000012345?k=abcdef"));
  content.style = qrCardStyle(QStringLiteral("ocean"));
  for (auto _ : state) benchmark::DoNotOptimize(paintCardImage(content));
}
BENCHMARK(BM_PaintCardImage)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
