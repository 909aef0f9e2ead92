// The real program started in the demonstration mode under a virtual X server of the test's own:
// each data set in light and dark photographs itself and ends by itself.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "desktop/chat/actions/chat_window.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "tests/support/gallery.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"
#include "tests/support/virtual_display.h"

namespace pellumo::desktop::test {
namespace {

using testing::TestPeer;

const QString kProgram = QStringLiteral(PELLUMO_TESSAVO_EXECUTABLE);

struct DemoRun {
  int dataSet = 0;
  bool dark = false;
  QString folder;
  QString root;
  std::unique_ptr<QProcess> process;

  [[nodiscard]] QString suffix() const { return dark ? QStringLiteral("_深色") : QString(); }
  [[nodiscard]] QString label() const {
    return QStringLiteral("set %1 %2").arg(dataSet).arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
  }
  // The dark runs also open the file helper in its own window (where a data set has it).
  [[nodiscard]] bool hasChatWindow() const { return dark && (dataSet == 2 || dataSet == 3 || dataSet == 5); }
  // The main window shows a chat with messages (not the note that it is open elsewhere).
  [[nodiscard]] bool showsChat() const { return dataSet != 4 && !hasChatWindow(); }
};

// The most frequent colour of the picture: the window's background.
QRgb backgroundOf(const QImage& picture) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < picture.height(); y += 3) {
    for (int x = 0; x < picture.width(); x += 3) ++counts[picture.pixel(x, y)];
  }
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  }
  return best;
}

// Share (0..1) of sampled pixels in the rectangle that differ from the background.
double drawnShare(const QImage& picture, const QRect& area, QRgb background) {
  const QRect inside = area.intersected(picture.rect());
  int drawn = 0;
  int sampled = 0;
  for (int y = inside.top(); y <= inside.bottom(); y += 2) {
    for (int x = inside.left(); x <= inside.right(); x += 2) {
      ++sampled;
      if (picture.pixel(x, y) != background) ++drawn;
    }
  }
  return sampled == 0 ? 0.0 : static_cast<double>(drawn) / sampled;
}

class DemoProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    ASSERT_TRUE(dir.isValid());
  }


  // Starts a virtual X server of this test's own; its display name, or empty without Xvfb.
  QString startXServer() { return display_.start(); }

  // An isolated user of its own per run, with no server to talk to.
  QProcessEnvironment environment(const QString& display, const DemoRun& run) const {
    const QString& root = run.root;
    for (const char* sub : {"home", "data", "runtime", "tmp"}) QDir().mkpath(root + '/' + sub);
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("XDG_CACHE_HOME", root + "/home/.cache");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("TMPDIR", root + "/tmp");
    env.insert("PELLUMO_DATA_DIR", root + "/data");
    // Nowhere to go: a demonstration that asked a server would show it here.
    env.insert("PELLUMO_API_URL", "http://127.0.0.1:9");
    env.insert("PELLUMO_WS_URL", "ws://127.0.0.1:9/ws");
    env.insert("PELLUMO_NO_UPDATE", "1");
    env.insert("PELLUMO_NO_HOT", "1");
    env.insert("PELLUMO_REDUCE_MOTION", "1");
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PELLUMO_DEMO", "1");
    env.insert("PELLUMO_DEMO_CHAT", QString::number(run.dataSet));
    env.insert("PELLUMO_DEMO_DARK", run.dark ? "1" : "0");
    env.insert("PELLUMO_DEMO_BANNER", "1");
    env.insert("PELLUMO_DEMO_WINDOW", run.dark ? "1" : "0");
    env.insert("PELLUMO_SELF_SHOT_DIR", run.folder);
    for (const char* name : {"PELLUMO_DEMO_TOP", "PELLUMO_SELF_SHOT_CONV", "PELLUMO_SELF_SHOT_QUIT"}) env.remove(name);
    return env;
  }

  test::VirtualDisplay display_;
  QTemporaryDir dir;
};

TEST_F(DemoProcess, EveryDataSetInLightAndDarkPhotographsItselfAndQuits) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";

  // The sizes the window takes: as built, and at its minimum.
  I18n i18n;
  QSize normalSize;
  QSize minimumSize;
  {
    MainWindow window(&i18n, nullptr);
    normalSize = window.size();
    minimumSize = window.minimumSize();
  }

  // Every run waits its three seconds; they run side by side.
  std::vector<DemoRun> runs;
  for (int dataSet = 1; dataSet <= 5; ++dataSet) {
    for (const bool dark : {false, true}) {
      DemoRun run;
      run.dataSet = dataSet;
      run.dark = dark;
      run.folder = dir.filePath(QStringLiteral("shots%1%2").arg(dataSet).arg(dark ? "d" : "l"));
      QDir().mkpath(run.folder);
      run.root = dir.filePath(QStringLiteral("run%1%2").arg(dataSet).arg(dark ? "d" : "l"));
      run.process = std::make_unique<QProcess>();
      run.process->setProcessEnvironment(environment(display, run));
      run.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      run.process->start(kProgram, {});
      runs.push_back(std::move(run));
    }
  }
  const bool allEnded = TestPeer::waitFor([&] {
    for (const DemoRun& run : runs) {
      if (run.process->state() != QProcess::NotRunning) return false;
    }
    return true;
  }, 50000);
  for (DemoRun& run : runs) {
    if (run.process->state() == QProcess::NotRunning) continue;
    run.process->kill();
    run.process->waitForFinished(5000);
  }
  ASSERT_TRUE(allEnded);

  for (const DemoRun& run : runs) {
    SCOPED_TRACE(run.label().toStdString());
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);

    QStringList expected = {"实机_主窗口_演示" + run.suffix() + ".png", "实机_主窗口_最小" + run.suffix() + ".png"};
    if (run.hasChatWindow()) expected << "实机_独立窗口_最小" + run.suffix() + ".png";
    const QStringList written = QDir(run.folder).entryList({"*.png"}, QDir::Files, QDir::Name);
    EXPECT_EQ(written.size(), expected.size()) << written.join(", ").toStdString();

    const QImage main(run.folder + '/' + expected.at(0));
    const QImage smallest(run.folder + '/' + expected.at(1));
    ASSERT_FALSE(main.isNull());
    ASSERT_FALSE(smallest.isNull());
    EXPECT_EQ(main.size(), normalSize);
    EXPECT_EQ(smallest.size(), minimumSize);

    // The list, the chat and the banners are drawn, not left as bare background.
    const QRgb background = backgroundOf(main);
    const int w = main.width();
    const int h = main.height();
    const QRect list(60, h / 4, w / 3 - 60, h / 2);
    const QRect chat(w / 2, h / 4, w / 2, h / 2);
    const QRect banners(60, 0, w - 60, h / 6);
    EXPECT_GT(drawnShare(main, list, background), 0.05) << "list";
    EXPECT_GT(drawnShare(main, banners, background), 0.05) << "banners";
    if (run.showsChat()) {
      EXPECT_GT(drawnShare(main, chat, background), 0.02) << "chat";
    }

    if (run.hasChatWindow()) {
      const QImage separate(run.folder + '/' + expected.at(2));
      ASSERT_FALSE(separate.isNull());
      EXPECT_EQ(separate.size(), QSize(ChatWindow::kMinWidth, ChatWindow::kMinHeight));
      const QRect messages(0, separate.height() / 8, separate.width(), separate.height() / 2);
      EXPECT_GT(drawnShare(separate, messages, backgroundOf(separate)), 0.02) << "separate chat";
    }
    // The run's pictures and avatars went into a private folder that is gone again.
    EXPECT_TRUE(QDir(run.root + "/tmp").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Kept for people to look at.
    for (const QString& name : expected) {
      const QString copy = galleryDir() + QStringLiteral("/demo_set%1_").arg(run.dataSet) + name;
      QFile::remove(copy);
      QFile::copy(run.folder + '/' + name, copy);
    }
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
