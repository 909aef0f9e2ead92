// The emoji popup on a real X server without a compositor: its shadow ring must not show black.
// The parent test starts Xvfb and runs this program again on it for the child test.
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include "desktop/favorites/emoji_panel.h"
#include "tests/support/english_texts.h"
#include "tests/support/virtual_display.h"

namespace pellumo::desktop::test {
namespace {

const char* const kChildVariable = "PELLUMO_EMOJI_XCB_CHILD";

TEST(EmojiPanelOnX11, RingIsNotBlackWithoutACompositor) {
  if (qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "runs in the parent only";
  qtApp();
  VirtualDisplay display;
  const QString name = display.start();
  if (name.isEmpty()) GTEST_SKIP() << "no Xvfb";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), name);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=EmojiPanelOnX11.ChildPaintsTheRing")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(EmojiPanelOnX11, ChildPaintsTheRing) {
  if (!qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "runs on the parent's X server only";
  qtApp();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  QWidget window;
  window.setStyleSheet(QStringLiteral("background: white;"));
  auto* anchor = new QToolButton(&window);
  anchor->setGeometry(300, 620, 30, 30);
  window.setGeometry(100, 100, 640, 680);
  window.show();
  auto* panel = new EmojiPanel(englishTexts(), &window, false);
  EXPECT_TRUE(panel->opaqueRing());
  panel->popup(anchor);
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
  const QPoint corner = panel->mapToGlobal(QPoint(3, 3));
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), 4, 4).toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(qGray(shot.pixel(1, 1)), 100) << "ring pixel " << qGray(shot.pixel(1, 1));
  panel->close();
}

}  // namespace
}  // namespace pellumo::desktop::test
