// The grab on real screen set-ups, each in a child run of this program: two offscreen screens from a
// configuration file, and an X server (Xvfb) at scale factor 2.
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include "desktop/capture/capture_hide_window.h"
#include "desktop/capture/screen_capture.h"
#include "desktop/capture/screen_grabber.h"
#include "tests/support/english_texts.h"
#include "tests/support/virtual_display.h"

namespace pellumo::desktop {
namespace {

const char* const kChildVariable = "PELLUMO_CAPTURE_CHILD";

// Unset, the variable reads as an empty string and matches no kind, so the child tests skip
// themselves in a normal run.
bool isChild(const char* kind) { return qEnvironmentVariable(kChildVariable) == QLatin1String(kind); }

// Runs one test of this program with the environment changed; true when it passed.
bool runChild(const QString& test, const QProcessEnvironment& env, QString* output) {
  QProcess child;
  child.setProcessEnvironment(env);
  // Puts the child's error output into the same text, so a failure in the parent shows all that
  // the child printed.
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
  // Also false when the child could not be started. In both cases *output keeps its old value.
  if (!child.waitForFinished(60000)) {
    child.kill();
    return false;
  }
  *output = QString::fromLocal8Bit(child.readAll());
  // The exit code is not enough: a run whose filter matches nothing, or whose one test is skipped,
  // ends with 0 too. The summary line shows that one test really passed.
  return child.exitCode() == 0 && output->contains(QStringLiteral("[  PASSED  ] 1 test"));
}

TEST(CaptureScreens, OnlyTheScreenUnderTheCursorIsCovered) {
  test::qtApp();
  QTemporaryDir dir;
  const QString config = QDir(dir.path()).filePath(QStringLiteral("screens.json"));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Two screens side by side: Left covers x 0 to 799, Right covers x 800 to 1823, all at ratio 1.
  file.write(R"({"screens":[{"name":"Left","x":0,"y":0,"width":800,"height":600,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
             R"({"name":"Right","x":800,"y":0,"width":1024,"height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
  // Closing writes out the buffered text before the child reads the file.
  file.close();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("screens"));
  QString output;
  EXPECT_TRUE(runChild(QStringLiteral("CaptureScreensChild.TwoScreens"), env, &output)) << output.toStdString();
}

TEST(CaptureScreens, AnX11GrabKeepsTheScreensRatio) {
  test::VirtualDisplay display;
  const QString name = display.start();
  if (name.isEmpty()) GTEST_SKIP() << "Xvfb is not available";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), name);
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  // The child inherits the parent's environment; in a Wayland session this variable and the
  // session type would still speak of Wayland while the child runs on X11.
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("x11"));
  QString output;
  EXPECT_TRUE(runChild(QStringLiteral("CaptureScreensChild.X11Grab"), env, &output)) << output.toStdString();
}

TEST(CaptureScreensChild, TwoScreens) {
  if (!isChild("screens")) GTEST_SKIP() << "runs as a child of CaptureScreens";
  test::qtApp();
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  QScreen* right = QGuiApplication::screens().at(1);
  // x = 1000 is past Left's 800 px, so the cursor is on the right screen, which is not the first
  // in the list.
  QCursor::setPos(QPoint(1000, 300));
  QScreen* grabbed = nullptr;
  // Stands in for the real grab: it notes which screen was asked for and answers at once with a
  // grey picture of that screen's size.
  setScreenGrabber([&grabbed](QScreen* screen, QObject*, GrabDone done) {
    grabbed = screen;
    QImage image(screen->geometry().size(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    done(QPixmap::fromImage(image), GrabOutcome::Grabbed);
  });
  setCaptureHideWindow(true);
  QWidget window;
  window.show();
  QObject context;
  ScreenCapture* overlay = nullptr;
  // A flag of its own, because the callback may also deliver a null overlay; the wait ends either
  // way and the null is reported separately.
  bool started = false;
  ScreenCapture::startWithSetting(test::englishTexts(), &window, &context, [&](ScreenCapture* o) {
    overlay = o;
    started = true;
  });
  // The window must be gone as soon as the call returns, since the overlay may come later.
  EXPECT_FALSE(window.isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&started] { return started; }, 3000));
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(grabbed, right);
  EXPECT_EQ(overlay->geometry(), right->geometry());
  overlay->cancel();
  // No event loop is running here to carry out deferred deletions, so they are sent by hand; after
  // that the window has to be back.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isVisible());
  // Setting and grabber outlive the test's locals, and the grabber refers to one of them, so both
  // are reset.
  setCaptureHideWindow(false);
  setScreenGrabber({});
}

TEST(CaptureScreensChild, X11Grab) {
  if (!isChild("x11")) GTEST_SKIP() << "runs as a child of CaptureScreens";
  test::qtApp();
  // Makes sure that the picture really comes from the X server and not from another platform
  // plugin.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  ScreenCapture* overlay = ScreenCapture::grabUnderCursor(test::englishTexts());
  ASSERT_NE(overlay, nullptr);
  overlay->setSelection(QRect(10, 10, 100, 50));
  const QPixmap picture = overlay->composedPixmap();
  // The selection is in logical pixels: 100 by 50 at ratio 2 gives 200 by 100 real ones, and the
  // ratio must travel with the picture.
  EXPECT_EQ(picture.devicePixelRatio(), 2.0);
  EXPECT_EQ(picture.size(), QSize(200, 100));
  // grabUnderCursor hands the overlay to the caller.
  delete overlay;
}

}  // namespace
}  // namespace pellumo::desktop
