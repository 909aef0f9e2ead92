/*
 * Checks the window and text recognition hooks where the platform offers no native support: those
 * that return a bool answer false, and the others leave the window usable. Recognition reports its
 * failure through the event loop and is tied to a context object, so a test has to turn the loop
 * before it can judge the outcome.
 */
#include "desktop/ui/platform_window_hooks.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

// Stands in for the recognisers' result record.
struct FakeRecognized {
  // These defaults equal the failed answer the test expects: not ok, with both strings empty.
  bool ok = false;
  QString text;
  QString error;
};

TEST(PlatformWindowHooks, EveryHookAnswersNotAvailable) {
  test::qtApp();
  QWidget window;
  EXPECT_FALSE(isOcrAvailable());
  bool toggled = false;
  EXPECT_FALSE(adoptNativeTitleBar(&window, QImage(), QImage(), QStringLiteral("Pin"), [&] { toggled = true; }));
  EXPECT_FALSE(setNativeStayOnTop(&window, true));
  EXPECT_FALSE(hideNativeTitleText(&window));
  nativeWindowChanged(&window, QImage(), QImage());
  applyNativeWindowStyle(&window, true, QStringLiteral("Unpin"));
  prepareNativeSettingsWindow(&window);
  positionNativeWindowButtons(&window, QPointF(17, 16), 22);
  EXPECT_FALSE(toggled);
  // Two calls above were passed true, yet neither may set Qt's own flag.
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(PlatformWindowHooks, LocalRecognitionFailsOnTheNextTurnOnly) {
  test::qtApp();
  QObject context;
  int calls = 0;
  // Starts as the opposite of a failure, so the checks below pass only if the callback overwrote
  // it.
  FakeRecognized result{true, QStringLiteral("stale"), QStringLiteral("stale")};
  recognizeTextLocally<FakeRecognized>(QImage(8, 8, QImage::Format_RGB32), QStringLiteral("f1"), &context,
                                       [&](const FakeRecognized& r) {
                                         ++calls;
                                         result = r;
                                       });
  // Still zero here: the callback must not run inside the call itself.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(testing::TestPeer::waitFor([&] { return calls == 1; }, 2000));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.isEmpty());
  EXPECT_TRUE(result.error.isEmpty());
}

TEST(PlatformWindowHooks, LocalRecognitionWithAGoneContextNeverAnswers) {
  test::qtApp();
  int calls = 0;
  auto* context = new QObject;
  recognizeTextLocally<FakeRecognized>(QImage(), QString(), context, [&](const FakeRecognized&) { ++calls; });
  // Deleted before the loop turns, so the pending answer has to be dropped.
  delete context;
  recognizeTextLocally<FakeRecognized>(QImage(), QString(), nullptr, [&](const FakeRecognized&) { ++calls; });
  // The second pass catches anything the first one queued.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pellumo::desktop
