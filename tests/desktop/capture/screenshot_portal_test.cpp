/*
 * Checks how requestPortalScreenshot turns a portal's reply into a picture and an outcome. A fake
 * portal on the session bus stands in for the desktop's own. Each case sets its response code and
 * URI first and then calls ask(), which sends the request and waits for the callback. Without a
 * session bus the cases are skipped.
 */
#include "desktop/capture/screenshot_portal.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/desktop/capture/fake_screenshot_portal.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

struct Answer {
  // Tells a real Failed answer from no answer, since the outcome starts as Failed.
  bool answered = false;
  QPixmap picture;
  GrabOutcome outcome = GrabOutcome::Failed;
};

class ScreenshotPortal : public ::testing::Test {
 protected:
  // The application object comes first because the bus and screen calls rely on it. A skip or a
  // failed assertion here keeps the case body from running.
  void SetUp() override {
    test::qtApp();
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    ASSERT_TRUE(portal.start());
  }
  // The reply arrives through the event loop, so this waits up to 5 seconds with events being
  // processed.
  Answer ask() {
    Answer answer;
    QScreen* screen = QGuiApplication::primaryScreen();
    requestPortalScreenshot(screen, &context, [&answer](const QPixmap& picture, GrabOutcome outcome) {
      answer.answered = true;
      answer.picture = picture;
      answer.outcome = outcome;
    });
    // A case that gets no answer sees it in `answered`.
    (void)QTest::qWaitFor([&answer] { return answer.answered; }, 5000);
    return answer;
  }
  test::FakeScreenshotPortal portal;
  QObject context;
};

TEST_F(ScreenshotPortal, APictureIsCroppedToTheScreen) {
  QTemporaryDir dir;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QRect all;
  // The fake picture must cover the whole desktop, so the screens are united. Doubling that size
  // gives a ratio of 2: an 800x600 screen yields a 1600x1200 crop.
  for (QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
  QImage image(all.size() * 2, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  const QString path = QDir(dir.path()).filePath(QStringLiteral("shot.png"));
  ASSERT_TRUE(image.save(path));
  portal.uri = QUrl::fromLocalFile(path).toString();
  const Answer answer = ask();
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.outcome, GrabOutcome::Grabbed);
  EXPECT_EQ(answer.picture.size(), screen.size() * 2);
  EXPECT_EQ(answer.picture.devicePixelRatio(), 2.0);
  EXPECT_EQ(portal.lastOptions.value(QStringLiteral("interactive")).toBool(), false);
}

TEST_F(ScreenshotPortal, ACancelIsARefusal) {
  // Response 1 means refused, while 2 in the next case means failed.
  portal.response = 1;
  EXPECT_EQ(ask().outcome, GrabOutcome::Refused);
}

TEST_F(ScreenshotPortal, AFailureOrAForeignUriIsAFailedGrab) {
  portal.response = 2;
  EXPECT_EQ(ask().outcome, GrabOutcome::Failed);
  // The response itself now reports success; the grab fails because the URI is not a local file.
  portal.response = 0;
  portal.uri = QStringLiteral("https://example.invalid/shot.png");
  const Answer answer = ask();
  EXPECT_EQ(answer.outcome, GrabOutcome::Failed);
  EXPECT_TRUE(answer.picture.isNull());
}

}  // namespace
}  // namespace pellumo::desktop
