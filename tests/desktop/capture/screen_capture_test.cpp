/*
 * Sends synthetic mouse and key events to a capture overlay and checks its selection, toolbar,
 * marks and closing signals. Most cases build an Overlay around a single-colour picture, while the
 * cases that look at pixels construct ScreenCapture directly. The start cases go through
 * ScreenCapture::startWithSetting with GrabScope in place of the real screen grabber, so no screen
 * is read. GrabScope changes process-wide settings and puts them back when it ends, so it has to
 * outlive the start it serves. The last case checks the cropping arithmetic alone.
 */
#include "desktop/capture/screen_capture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "desktop/capture/capture_hide_window.h"
#include "desktop/capture/capture_permission.h"
#include "desktop/capture/pinned_image.h"
#include "desktop/capture/screen_grabber.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;

// The size is in device pixels. The ratio is set on the finished pixmap, so it changes the logical
// size but not the pixel count: 800x600 at ratio 2 covers 400x300 logical pixels.
QPixmap plainShot(QSize size, double dpr = 1.0, QColor colour = QColor(40, 120, 200)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(dpr);
  return pixmap;
}

// Takes a logical size and multiplies it by the ratio for the shot, so mouse positions in the
// cases stay logical. The overlay deletes itself once it has finished, so it is held in a
// QPointer, which then turns null.
struct Overlay {
  explicit Overlay(QSize size = QSize(800, 600), double dpr = 1.0)
      : capture(new ScreenCapture(plainShot(size * dpr, dpr), englishTexts())) {
    capture->show();
    QCoreApplication::processEvents();
  }
  // If the overlay has already gone, the pointer is null and the delete does nothing.
  ~Overlay() { delete capture.data(); }
  // Moves through the midpoint before the end point, so the overlay sees real movement between
  // press and release. Equal points would be a click, not a drag.
  void drag(QPoint from, QPoint to) {
    QTest::mousePress(capture, Qt::LeftButton, {}, from);
    QTest::mouseMove(capture, (from + to) / 2);
    QTest::mouseMove(capture, to);
    QTest::mouseRelease(capture, Qt::LeftButton, {}, to);
  }
  QPointer<ScreenCapture> capture;
};

TEST(ScreenCapture, DragSelectsInclusiveCornersAndShowsTheToolbar) {
  Overlay o;
  EXPECT_EQ(o.capture->size(), QSize(800, 600));
  // Drags up and to the left, so the corners must be put in order. Both corner pixels count: 110 -
  // 10 + 1 gives a width of 101.
  o.drag(QPoint(110, 60), QPoint(10, 10));
  EXPECT_EQ(o.capture->selection(), QRect(QPoint(10, 10), QPoint(110, 60)));
  EXPECT_TRUE(o.capture->isToolbarShown());
  // Points outside the overlay are clamped to its last valid pixel: x -5 becomes 0 and x 900
  // becomes 799.
  EXPECT_EQ(selectionRect(QPoint(-5, 5), QPoint(900, 20), QSize(800, 600)), QRect(QPoint(0, 5), QPoint(799, 20)));
}

TEST(ScreenCapture, ASmallSelectionHasNoToolbarAndEnterDoesNothing) {
  Overlay o;
  QSignalSpy captured(o.capture.data(), &ScreenCapture::captured);
  // One short side is enough to make a selection too small: 3 pixels wide fails despite the height
  // of 100.
  o.capture->setSelection(QRect(10, 10, 3, 100));
  EXPECT_FALSE(o.capture->isToolbarShown());
  QTest::keyClick(o.capture, Qt::Key_Return);
  EXPECT_EQ(captured.count(), 0);
  EXPECT_FALSE(o.capture.isNull());
}

TEST(ScreenCapture, ToolbarPlacementAtTheEdges) {
  Overlay o;
  // Covers x 50 to 749 and y 100 to 199. QRect's right and bottom are inclusive, which is where
  // 749 and 199 below come from.
  o.capture->setSelection(QRect(50, 100, 700, 100));
  QWidget* bar = o.capture->toolbar();
  ASSERT_NE(bar, nullptr);
  const int h = bar->height();
  const int w = bar->width();
  // A bar wider than the selection would start left of it and no longer test plain right
  // alignment.
  ASSERT_LT(w, 700);
  EXPECT_EQ(bar->geometry().topLeft(), QPoint(749 - w + 1, 199 + 8));  // below, right-aligned
  // The selection ends at y 598 in an overlay 600 high, so the bar does not fit below and moves
  // above, with the same gap of 8.
  o.capture->setSelection(QRect(100, 500, 200, 99));
  EXPECT_EQ(bar->y(), 500 - 8 - h);  // above
  // With the whole overlay selected there is no room below or above, so the bar goes inside, 8
  // pixels up from the last row, 599.
  o.capture->setSelection(QRect(0, 0, 800, 600));
  EXPECT_EQ(bar->y(), 599 - 8 - h);  // inside, at the bottom
  EXPECT_EQ(bar->x(), 800 - w);
  // The selection's right edge is x 9, so right alignment would put the bar at 10 - w, which is
  // negative.
  o.capture->setSelection(QRect(0, 300, 10, 50));
  EXPECT_EQ(bar->x(), 0);  // clamped to the left edge
}

TEST(ScreenCapture, DoubleClickInsideTheSelectionSends) {
  Overlay o;
  QSignalSpy captured(o.capture.data(), &ScreenCapture::captured);
  o.drag(QPoint(100, 100), QPoint(300, 200));
  const QPoint inside(150, 150);
  // A press and release without movement must leave the selection alone, otherwise the first half
  // of a double click would destroy what the second half is meant to send.
  QTest::mousePress(o.capture, Qt::LeftButton, {}, inside);
  QTest::mouseRelease(o.capture, Qt::LeftButton, {}, inside);
  EXPECT_EQ(o.capture->selection(), QRect(QPoint(100, 100), QPoint(300, 200)));
  QTest::mouseDClick(o.capture, Qt::LeftButton, {}, inside);
  ASSERT_EQ(captured.count(), 1);
  // Inclusive corners again: 300 - 100 + 1 by 200 - 100 + 1.
  EXPECT_EQ(captured.first().first().value<QPixmap>().size(), QSize(201, 101));
}

TEST(ScreenCapture, APressInsideThatDragsStartsANewSelection) {
  Overlay o;
  o.drag(QPoint(100, 100), QPoint(300, 200));
  // The press lands inside the old selection, as in the double click case; it is the movement that
  // makes it a new selection.
  o.drag(QPoint(150, 150), QPoint(400, 400));
  EXPECT_EQ(o.capture->selection(), QRect(QPoint(150, 150), QPoint(400, 400)));
}

TEST(ScreenCapture, OnceMarkedTheSelectionStays) {
  Overlay o;
  o.drag(QPoint(100, 100), QPoint(300, 300));
  o.capture->setTool(AnnotationKind::Rect);
  o.drag(QPoint(120, 120), QPoint(160, 170));
  ASSERT_EQ(o.capture->annotations().size(), 1);
  // Choosing the tool that is already active switches it off, so this second call leads to None
  // and the cross cursor.
  o.capture->setTool(AnnotationKind::Rect);
  EXPECT_EQ(o.capture->tool(), AnnotationKind::None);
  EXPECT_EQ(o.capture->cursor().shape(), Qt::CrossCursor);
  // With no tool active, this drag would normally select a new area. The existing mark blocks it,
  // since marks belong to the selection they were drawn on.
  o.drag(QPoint(500, 500), QPoint(600, 550));
  EXPECT_EQ(o.capture->selection(), QRect(QPoint(100, 100), QPoint(300, 300)));
  // A click without movement is no rectangle.
  o.capture->setTool(AnnotationKind::Rect);
  QTest::mouseClick(o.capture, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_EQ(o.capture->annotations().size(), 1);
}

TEST(ScreenCapture, TextEditingCommitsDropsAndTakesTheColourAtCommit) {
  Overlay o;
  o.capture->setSelection(QRect(0, 0, 400, 300));
  o.capture->setTool(AnnotationKind::Text);
  EXPECT_EQ(o.capture->cursor().shape(), Qt::IBeamCursor);
  QTest::mouseClick(o.capture, Qt::LeftButton, {}, QPoint(20, 20));
  auto* editor = o.capture->findChild<QLineEdit*>(QStringLiteral("captureText"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("hello"));
  // The colour changes after the typing but before the commit, so the mark must read it at commit
  // time and not when the editor opened.
  o.capture->setPenColor(Qt::green);
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_EQ(o.capture->annotations().size(), 1);
  EXPECT_EQ(o.capture->annotations().first().text, QStringLiteral("hello"));
  EXPECT_EQ(o.capture->annotations().first().color, QColor(Qt::green));
  // The text is anchored 3 pixels right of and 4 below the press at (20, 20).
  EXPECT_EQ(o.capture->annotations().first().points.first(), QPointF(23, 24));
  // A second press elsewhere commits the first text and opens a new editor.
  QTest::mouseClick(o.capture, Qt::LeftButton, {}, QPoint(50, 80));
  // Each press opens a new editor, so it is looked up again; the old pointer must not be used
  // after a commit.
  editor = o.capture->findChild<QLineEdit*>(QStringLiteral("captureText"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("gone"));
  QTest::mouseClick(o.capture, Qt::LeftButton, {}, QPoint(60, 150));
  EXPECT_EQ(o.capture->annotations().size(), 2);
  editor = o.capture->findChild<QLineEdit*>(QStringLiteral("captureText"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("dropped"));
  // Escape goes to the editor and drops its text, so the count stays at the two committed marks.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(o.capture->annotations().size(), 2);
  QTest::mouseClick(o.capture, Qt::LeftButton, {}, QPoint(70, 200));
  editor = o.capture->findChild<QLineEdit*>(QStringLiteral("captureText"));
  ASSERT_NE(editor, nullptr);
  // Text of blanks alone leaves no mark, even when it is committed with Enter.
  QTest::keyClicks(editor, QStringLiteral("   "));
  QTest::keyClick(editor, Qt::Key_Enter);
  EXPECT_EQ(o.capture->annotations().size(), 2);
  EXPECT_FALSE(o.capture.isNull());
}

TEST(ScreenCapture, UndoRemovesTheLastMarkOnly) {
  Overlay o;
  o.capture->setSelection(QRect(0, 0, 400, 300));
  // Undo with no marks must do nothing.
  QTest::keyClick(o.capture, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(o.capture->annotations().isEmpty());
  o.capture->addAnnotation(CaptureAnnotation{AnnotationKind::Rect, Qt::red, {{10, 10}, {50, 50}}, {}, {}});
  o.capture->addAnnotation(CaptureAnnotation{AnnotationKind::Pen, Qt::red, {{10, 10}, {50, 50}}, {}, {}});
  QTest::keyClick(o.capture, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(o.capture->annotations().size(), 1);
  EXPECT_EQ(o.capture->annotations().first().kind, AnnotationKind::Rect);
}

// The first ending wins: after Escape, the later cancel, accept and recognize calls must emit
// nothing more.
TEST(ScreenCapture, OnlyOneFinishingSignal) {
  Overlay o;
  QSignalSpy canceled(o.capture.data(), &ScreenCapture::canceled);
  QSignalSpy captured(o.capture.data(), &ScreenCapture::captured);
  // Gives accept() an area large enough to send, so the zero count for captured comes from the
  // earlier cancel and not from a missing selection.
  o.capture->setSelection(QRect(0, 0, 100, 100));
  QTest::keyClick(o.capture, Qt::Key_Escape);
  o.capture->cancel();
  o.capture->accept();
  o.capture->recognize();
  EXPECT_EQ(canceled.count(), 1);
  EXPECT_EQ(captured.count(), 0);
  // The overlay goes through deleteLater, and no event loop is running here to carry that out, so
  // the deletion is delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(o.capture.isNull());
}

TEST(ScreenCapture, ComposesFromARatioTwoShotAtDeviceResolution) {
  QImage image(1600, 1200, QImage::Format_RGB32);
  image.fill(Qt::black);
  // Logical (10, 10) at ratio 2 is device pixel (20, 20). It is the one white pixel, so a crop
  // that is off by even one pixel gives black at the corner.
  image.setPixelColor(20, 20, Qt::white);  // the selection's first device pixel
  QPixmap shot = QPixmap::fromImage(image);
  shot.setDevicePixelRatio(2.0);
  ScreenCapture capture(shot, englishTexts());
  EXPECT_EQ(capture.size(), QSize(800, 600));
  capture.setSelection(QRect(10, 10, 100, 50));
  const QPixmap picture = capture.composedPixmap();
  EXPECT_EQ(picture.size(), QSize(200, 100));
  EXPECT_EQ(picture.devicePixelRatio(), 2.0);
  EXPECT_EQ(picture.toImage().pixelColor(0, 0), QColor(Qt::white));
  capture.addAnnotation(CaptureAnnotation{AnnotationKind::Rect, Qt::red, {{12, 12}, {100, 50}}, {}, {}});
  const QImage marked = capture.composedPixmap().toImage();
  EXPECT_EQ(marked.size(), QSize(200, 100));
  // The edge is at logical x 12, which is 2 inside the selection and so device x 4. Row 30 is
  // logical y 25, between the rectangle's top at 12 and bottom at 50.
  EXPECT_EQ(marked.pixelColor(4, 30).red(), 255);  // the rectangle's left edge, 2 logical px in
}

TEST(ScreenCapture, RecognitionGetsThePictureWithoutMarks) {
  QPixmap shot = plainShot(QSize(400, 300), 1.0, Qt::blue);
  ScreenCapture capture(shot, englishTexts());
  QSignalSpy recognize(&capture, &ScreenCapture::recognizeRequested);
  capture.setSelection(QRect(10, 10, 100, 100));
  // The mosaic covers the whole selection and the red rectangle has its left edge at x 20.
  capture.addAnnotation(CaptureAnnotation{AnnotationKind::Mosaic, Qt::red, {{10, 10}, {110, 110}}, {}, {}});
  capture.addAnnotation(CaptureAnnotation{AnnotationKind::Rect, Qt::red, {{20, 20}, {90, 90}}, {}, {}});
  capture.recognize();
  ASSERT_EQ(recognize.count(), 1);
  const QImage image = recognize.first().first().value<QImage>();
  EXPECT_EQ(image.size(), QSize(100, 100));
  // Picture pixel (10, 30) is overlay point (20, 40), on the rectangle's left edge. Blue there
  // shows that the mark was left out.
  EXPECT_EQ(image.pixelColor(10, 30), QColor(Qt::blue));
}

TEST(ScreenCapture, PinShowsAPinnedWindowAtTheSelectionAndEmitsNothing) {
  Overlay o;
  QSignalSpy captured(o.capture.data(), &ScreenCapture::captured);
  QSignalSpy canceled(o.capture.data(), &ScreenCapture::canceled);
  o.capture->move(0, 0);
  o.capture->setSelection(QRect(40, 30, 100, 80));
  o.capture->pin();
  PinnedImage* pinned = nullptr;
  // The pinned image is a window of its own and pin() returns no pointer to it, so it is found by
  // object name among the top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("pinnedImage") && w->isVisible()) pinned = qobject_cast<PinnedImage*>(w);
  ASSERT_NE(pinned, nullptr);
  EXPECT_EQ(pinned->size(), QSize(100, 80));
  EXPECT_EQ(captured.count() + canceled.count(), 0);
  // Thirty wheel notches, each an angle delta of 120, are more than enough to reach the upper zoom
  // limit of 4.
  for (int i = 0; i < 30; ++i) {
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pinned, &up);
  }
  EXPECT_DOUBLE_EQ(pinned->zoom(), 4.0);
  // Zoom below the lower limit is raised to 0.2, and the window follows: 100 x 0.2 by 80 x 0.2 is
  // 20x16.
  pinned->setZoom(0.01);
  EXPECT_DOUBLE_EQ(pinned->zoom(), 0.2);
  EXPECT_EQ(pinned->size(), QSize(20, 16));
  // Removed here so that the window does not stay among the top-level widgets for later cases.
  delete pinned;
}

// ---- The start sequence with a grab that the test answers ----

struct GrabScope {
  // The grabber keeps a pointer to this object and answers before it returns, so any delay seen by
  // a case comes from the start sequence itself.
  GrabScope() {
    setScreenGrabber([this](QScreen* screen, QObject*, GrabDone done) {
      ++grabs;
      grabbedScreen = screen;
      if (outcome == GrabOutcome::Grabbed) {
        done(plainShot(screen->geometry().size()), outcome);
      } else {
        done({}, outcome);
      }
    });
  }
  // The grabber must be removed before this object goes, since it captures `this`. The permission
  // hooks and the hide setting are global too and would leak into the next case.
  ~GrabScope() {
    setScreenGrabber({});
    setCapturePermissionHooks({});
    setCaptureHideWindow(false);
  }
  int grabs = 0;
  QScreen* grabbedScreen = nullptr;
  // Read at each grab, so a case can change it between two starts.
  GrabOutcome outcome = GrabOutcome::Grabbed;
};

TEST(ScreenCaptureStart, HiddenWindowComesBackWhenTheOverlayEndsByAnyPath) {
  GrabScope grab;
  setCaptureHideWindow(true);
  QWidget window;
  window.show();
  QObject context;
  // The three paths are cancel, accept and a plain delete that emits neither signal; the window
  // must come back after each one.
  for (int path = 0; path < 3; ++path) {
    ScreenCapture* overlay = nullptr;
    int calls = 0;
    ScreenCapture::startWithSetting(englishTexts(), &window, &context, [&](ScreenCapture* o) {
      overlay = o;
      ++calls;
    });
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(calls, 0);  // the grab waits for the window to go
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 2000);
    ASSERT_NE(overlay, nullptr);
    overlay->setSelection(QRect(0, 0, 50, 50));
    if (path == 0) overlay->cancel();
    if (path == 1) overlay->accept();
    if (path == 2) delete overlay;
    // Completes the deferred deletion on the first two paths, so that the overlay has ended before
    // the window is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isVisible()) << path;
  }
}

TEST(ScreenCaptureStart, AFailedGrabGivesNullAndRestoresAtOnce) {
  GrabScope grab;
  grab.outcome = GrabOutcome::Failed;
  setCaptureHideWindow(true);
  QWidget window;
  window.show();
  QObject context;
  int calls = 0;
  // A non-null marker that is not dereferenced. It shows that the null came from the callback and
  // was not just the starting value.
  ScreenCapture* overlay = reinterpret_cast<ScreenCapture*>(1);
  ScreenCapture::startWithSetting(englishTexts(), &window, &context, [&](ScreenCapture* o) {
    overlay = o;
    ++calls;
  });
  QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 2000);
  EXPECT_EQ(overlay, nullptr);
  EXPECT_TRUE(window.isVisible());
}

TEST(ScreenCaptureStart, WithoutHidingTheGrabIsImmediate) {
  GrabScope grab;
  QObject context;
  ScreenCapture* overlay = nullptr;
  // There is no window to hide, so the grab and the callback are done before this call returns,
  // and the next line can check the overlay without waiting.
  ScreenCapture::startWithSetting(englishTexts(), nullptr, &context, [&](ScreenCapture* o) { overlay = o; });
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(grab.grabs, 1);
  EXPECT_EQ(overlay->geometry(), grab.grabbedScreen->geometry());
  delete overlay;
}

TEST(ScreenCaptureStart, ARefusalShowsTheNoticeAndNoOverlay) {
  GrabScope grab;
  int notices = 0;
  int calls = 0;
  CapturePermissionHooks hooks;
  hooks.status = [] { return 2; };
  hooks.request = [](QObject*, std::function<void(bool)> answer) { answer(false); };
  hooks.notice = [&notices](QWidget*, const I18n&) { ++notices; };
  setCapturePermissionHooks(hooks);
  QObject context;
  // A refusal shows the notice and does not call back at all, unlike a failed grab, which calls
  // back with null. It is also decided before a grab is made.
  ScreenCapture::startWithSetting(englishTexts(), nullptr, &context, [&](ScreenCapture*) { ++calls; });
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(grab.grabs, 0);
  // A portal that refuses counts the same.
  hooks.status = {};
  setCapturePermissionHooks(hooks);
  // Now the refusal is the grabber's own outcome.
  grab.outcome = GrabOutcome::Refused;
  ScreenCapture::startWithSetting(englishTexts(), nullptr, &context, [&](ScreenCapture*) { ++calls; });
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(calls, 0);
}

TEST(ScreenCaptureStart, ContextGoneBeforeTheDelayedGrabMeansNothing) {
  GrabScope grab;
  setCaptureHideWindow(true);
  QWidget window;
  window.show();
  int calls = 0;
  {
    // The context dies at the end of this block, while the grab is still waiting for the window to
    // go.
    QObject context;
    ScreenCapture::startWithSetting(englishTexts(), &window, &context, [&](ScreenCapture*) { ++calls; });
  }
  // Runs the event loop long enough for a grab that was still pending to show up in the counters.
  QTest::qWait(400);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(grab.grabs, 0);
}

TEST(ScreenGrabber, CropToScreenScalesByThePictureWidth) {
  QImage all(3200, 1200, QImage::Format_RGB32);
  all.fill(Qt::black);
  // The picture is 3200 pixels wide for a desktop of 1600, so the scale is 2. The screen at x 800
  // then starts at pixel 1600 and takes 1600x1200.
  const QPixmap right = cropToScreen(all, QRect(800, 0, 800, 600), QRect(0, 0, 1600, 600));
  EXPECT_EQ(right.size(), QSize(1600, 1200));
  EXPECT_EQ(right.devicePixelRatio(), 2.0);
  EXPECT_TRUE(cropToScreen(QImage(), QRect(0, 0, 1, 1), QRect(0, 0, 1, 1)).isNull());
}

}  // namespace
}  // namespace pellumo::desktop
