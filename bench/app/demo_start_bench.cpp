// Demonstration start: building the window with data set 2 until it has painted once (in this
// process), and the real program's resident memory three seconds after its start.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include "desktop/app/demo/demo_mode.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "tests/support/peak_memory.h"

namespace pd = pellumo::desktop;

namespace {

// Notes the first paint of the watched window.
class PaintWatch : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

// From nothing to a painted main window: theme, language, window, data, first paint.
void BM_DemoStartToFirstPaint(benchmark::State& state) {
  qputenv("PELLUMO_DEMO", "1");
  qputenv("PELLUMO_DEMO_CHAT", "2");
  qputenv("PELLUMO_DEMO_BANNER", "1");
  double firstMs = -1;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    pd::ThemeController theme;
    theme.apply();
    pd::I18n i18n;
    i18n.load(QStringLiteral("zh-CN"), QStringLiteral(":/i18n"));
    const std::unique_ptr<pd::DemoSession> session = pd::startDemoMode(theme, i18n);
    PaintWatch watch;
    session->window->installEventFilter(&watch);
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (firstMs < 0) firstMs = ms;
    state.SetIterationTime(ms / 1000.0);
    session->window->removeEventFilter(&watch);
  }
  state.counters["first_ms"] = firstMs;
}
BENCHMARK(BM_DemoStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The real program with data set 2 (no screenshots, so it keeps running until it is ended).
void BM_DemoResidentMemoryAfterThreeSeconds(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELLUMO_DEMO", "1");
    env.insert("PELLUMO_DEMO_CHAT", "2");
    env.insert("PELLUMO_DEMO_BANNER", "1");
    env.insert("PELLUMO_DATA_DIR", dir.path());
    env.remove("PELLUMO_SELF_SHOT_DIR");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PELLUMO_TESSAVO_EXECUTABLE), {});
    if (!process.waitForStarted(10000)) {
      state.SkipWithError("tessavo did not start");
      return;
    }
    QThread::msleep(3000);
    const qint64 kb = pd::test::residentKb(process.processId());
    process.terminate();
    if (!process.waitForFinished(5000)) {
      process.kill();
      process.waitForFinished(5000);
    }
    state.counters["rss_mb"] = static_cast<double>(kb) / 1024.0;
  }
}
BENCHMARK(BM_DemoResidentMemoryAfterThreeSeconds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Tessavo"));
  QCoreApplication::setOrganizationName(QStringLiteral("Pellumo"));
  // Settings of the measured windows stay out of the user's own.
  QTemporaryDir settings;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
