// Cost of a theme switch: building the whole style sheet and re-styling a window of 500 widgets.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"

namespace {

using namespace pellumo::desktop;

// A window of 500 widgets carrying the object names and properties the sheet addresses.
std::unique_ptr<QWidget> makeWindow() {
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("chatArea"));
  auto* grid = new QGridLayout(window.get());
  const char* labelNames[] = {"msgText", "convTitle", "convPreview", "msgTime", "contactName"};
  for (int i = 0; i < 500; ++i) {
    QWidget* w = nullptr;
    switch (i % 5) {
      case 0: {
        auto* label = new QLabel(QStringLiteral("Label %1").arg(i));
        label->setObjectName(QLatin1String(labelNames[(i / 5) % 5]));
        w = label;
        break;
      }
      case 1: w = new QPushButton(QStringLiteral("Button %1").arg(i)); break;
      case 2: w = new QLineEdit(QStringLiteral("Edit %1").arg(i)); break;
      case 3: {
        auto* bubble = new QWidget;
        bubble->setObjectName(QStringLiteral("bubble"));
        bubble->setProperty("mine", i % 2 == 0 ? "true" : "false");
        w = bubble;
        break;
      }
      default: {
        auto* tool = new QToolButton;
        tool->setObjectName(QStringLiteral("navButton"));
        tool->setCheckable(true);
        w = tool;
        break;
      }
    }
    grid->addWidget(w, i / 20, i % 20);
  }
  window->resize(1600, 1000);
  window->show();
  QCoreApplication::processEvents();
  return window;
}

void BM_BuildStyleSheet(benchmark::State& state) {
  const ThemePalette palette = themeColor(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(buildAppStyleSheet(palette));
}
BENCHMARK(BM_BuildStyleSheet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One switch light -> dark (or back) through the theme controller: palette, sheet build and install,
// which re-polishes the 500 widgets. The relayout and repaint that follow run outside the timing.
void BM_ThemeSwitchApply500Widgets(benchmark::State& state) {
  auto window = makeWindow();
  ThemeController controller;
  controller.setPreference(ThemePreference::Light);
  QCoreApplication::processEvents();
  bool dark = false;
  for (auto _ : state) {
    dark = !dark;
    controller.setPreference(dark ? ThemePreference::Dark : ThemePreference::Light);
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ThemeSwitchApply500Widgets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same switch until the window has been laid out and painted again.
void BM_ThemeSwitchApplyAndRepaint500Widgets(benchmark::State& state) {
  auto window = makeWindow();
  ThemeController controller;
  controller.setPreference(ThemePreference::Light);
  QCoreApplication::processEvents();
  bool dark = false;
  for (auto _ : state) {
    dark = !dark;
    controller.setPreference(dark ? ThemePreference::Dark : ThemePreference::Light);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_ThemeSwitchApplyAndRepaint500Widgets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("Pellumo"));
  QCoreApplication::setApplicationName(QStringLiteral("TessavoBench"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
