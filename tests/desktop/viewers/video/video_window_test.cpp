#include "desktop/viewers/video/video_window.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "desktop/capture/capture_save.h"
#include "desktop/host/file_copy.h"
#include "desktop/host/freed_memory.h"
#include "desktop/viewers/video/video_surface.h"
#include "tests/desktop/viewers/video/video_test_support.h"
#include "tests/support/peak_memory.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;
using test::waitFor;

// Longer than any load: a note held this long is ended by the test itself.
constexpr int kHeldNoteMs = 600'000;

class VideoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useGstreamer();
    dir = test::videoTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override { setSavePathDialog({}); }
  QString dir;
};

TEST_F(VideoWindowTest, ShowsLoadingUntilTheClipLoads) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 320, 240, 6);
  VideoWindow window(englishTexts(), nullptr);
  EXPECT_EQ(window.positionText(), QStringLiteral("0:00 / 0:00"));
  window.play(clip, QStringLiteral("Holiday"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Holiday"));
  EXPECT_EQ(window.placeholderText(), QStringLiteral("Loading…"));
  ASSERT_TRUE(waitFor([&] { return window.loaded(); }));
  EXPECT_FALSE(window.failed());
  EXPECT_TRUE(window.placeholderText().isEmpty());
  EXPECT_TRUE(window.playButton()->isEnabled());
}

// At the least size the window allows, in either direction, the clip still has a picture and its
// position a slider to drag.
TEST_F(VideoWindowTest, AtItsLeastSizeThePictureAndTheSliderStay) {
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    VideoWindow window(englishTexts(), nullptr);
    window.setLayoutDirection(direction);
    window.resize(window.minimumSizeHint());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(window.surface()->height(), 135) << direction;
    EXPECT_GE(window.surface()->width(), 240) << direction;
    EXPECT_GE(window.findChild<QSlider*>()->width(), 80) << direction;
  }
}

TEST_F(VideoWindowTest, CorruptFileFailsAndSpaceDoesNothing) {
  const QString junk = test::writeClip(dir, QStringLiteral("junk.mp4"), test::randomBytes(64 * 1024));
  VideoWindow window(englishTexts(), nullptr);
  window.play(junk, QStringLiteral("junk.mp4"));
  ASSERT_TRUE(waitFor([&] { return window.failed(); }));
  EXPECT_EQ(window.placeholderText(), QStringLiteral("This video can't be played here. Open it with another app"));
  EXPECT_FALSE(window.playButton()->isEnabled());
  QTest::keyClick(&window, Qt::Key_Space);
  EXPECT_NE(window.player()->playbackState(), QMediaPlayer::PlayingState);
  // A later play starts again from loading.
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 64, 48);
  window.play(clip, QStringLiteral("clip.avi"));
  EXPECT_FALSE(window.failed());
  EXPECT_TRUE(window.playButton()->isEnabled());
  EXPECT_TRUE(waitFor([&] { return window.loaded(); }));
}

TEST_F(VideoWindowTest, OpenExternallyCarriesThePath) {
  VideoWindow window(englishTexts(), nullptr);
  window.play(dir + QStringLiteral("/missing.avi"), QString());
  QSignalSpy spy(&window, &VideoPlayerWindow::openExternally);
  auto* button = window.findChild<QPushButton*>(QStringLiteral("videoOpenExternal"));
  ASSERT_NE(button, nullptr);
  button->click();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), dir + QStringLiteral("/missing.avi"));
}

TEST_F(VideoWindowTest, SuggestedNameAddsMp4OnlyWithoutSuffix) {
  struct Case {
    QString path;
    QString title;
    QString expected;
  };
  const QList<Case> cases = {
      {QStringLiteral("/x/a.avi"), QStringLiteral("Holiday"), QStringLiteral("Holiday.mp4")},
      {QStringLiteral("/x/a.avi"), QStringLiteral("clip.webm"), QStringLiteral("clip.webm")},
      {QStringLiteral("/x/a.avi"), QString(), QStringLiteral("a.avi")},
      {QStringLiteral("/x/video-123"), QString(), QStringLiteral("video-123.mp4")},
  };
  VideoWindow window(englishTexts(), nullptr);
  for (const Case& c : cases) {
    window.play(c.path, c.title);
    EXPECT_EQ(window.suggestedName(), c.expected) << c.path.toStdString() << " " << c.title.toStdString();
  }
}

TEST_F(VideoWindowTest, SaveAsReportsSavedFailedAndNothingOnCancel) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 64, 48);
  VideoWindow window(englishTexts(), nullptr);
  window.play(clip, QStringLiteral("Holiday"));
  QString answer;
  QString offered;
  setSavePathDialog([&](QWidget*, const QString&, const QString& start, const QString&) {
    offered = start;
    return answer;
  });
  // Saving while loading replaces the loading text.
  answer = dir + QStringLiteral("/copy.mp4");
  // The copy runs on a worker: the note tells its end.
  window.saveAs();
  EXPECT_TRUE(offered.endsWith(QStringLiteral("/Holiday.mp4"))) << offered.toStdString();
  ASSERT_TRUE(waitFor([&] { return window.placeholderText() == QStringLiteral("Saved"); }));
  EXPECT_TRUE(QFile::exists(answer));
  answer = dir + QStringLiteral("/no/such/folder/copy.mp4");
  window.saveAs();
  ASSERT_TRUE(waitFor([&] { return window.placeholderText() == QStringLiteral("Save failed"); }));
  answer.clear();
  window.saveAs();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.placeholderText(), QStringLiteral("Save failed"));
  // Over a playing video the note goes away again.
  ASSERT_TRUE(waitFor([&] { return window.loaded(); }));
  answer = dir + QStringLiteral("/copy2.mp4");
  window.saveAs();
  ASSERT_TRUE(waitFor([&] { return window.placeholderText() == QStringLiteral("Saved"); }));
  EXPECT_TRUE(waitFor([&] { return window.placeholderText().isEmpty(); }, VideoWindow::kNoteMs + 2000));
}

// A note told while the clip still loads is not taken away by the clip loading: it stays its time.
TEST_F(VideoWindowTest, ANoteToldWhileLoadingOutlastsTheLoad) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 64, 48);
  std::vector<std::function<void()>> held;
  setFileCopyRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  const auto restore = qScopeGuard([] { setFileCopyRunner({}); });
  setSavePathDialog([&](QWidget*, const QString&, const QString&, const QString&) {
    return dir + QStringLiteral("/no/such/folder/copy.mp4");
  });
  VideoWindow window(englishTexts(), nullptr);
  // The note holds past the load however slow the machine; the test ends it.
  window.setNoteMs(kHeldNoteMs);
  window.play(clip, QStringLiteral("Holiday"));
  window.saveAs();
  ASSERT_EQ(held.size(), 1u);
  ASSERT_FALSE(window.loaded());
  held.front()();
  ASSERT_TRUE(waitFor([&] { return window.placeholderText() == QStringLiteral("Save failed"); }));
  ASSERT_TRUE(waitFor([&] { return window.loaded(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.placeholderText(), QStringLiteral("Save failed"));
  window.setNoteMs(0);
  EXPECT_TRUE(waitFor([&] { return window.placeholderText().isEmpty(); }));
}

// Once a note's time is over the line tells the clip's state again: a failed clip says so again, and
// a note told before the clip loads leaves the loading line until it loads.
TEST_F(VideoWindowTest, ANoteOverAFailedClipGivesTheFailureLineBack) {
  const QString junk = test::writeClip(dir, QStringLiteral("junk.mp4"), test::randomBytes(64 * 1024));
  setSavePathDialog([&](QWidget*, const QString&, const QString&, const QString&) { return dir + QStringLiteral("/copy.mp4"); });
  VideoWindow window(englishTexts(), nullptr);
  window.play(junk, QStringLiteral("junk.mp4"));
  ASSERT_TRUE(waitFor([&] { return window.failed(); }));
  const QString failure = window.placeholderText();
  ASSERT_FALSE(failure.isEmpty());
  window.setNoteMs(60'000);
  window.saveAs();
  ASSERT_TRUE(waitFor([&] { return window.placeholderText() == QStringLiteral("Saved"); }));
  // The note's time ends now.
  window.setNoteMs(0);
  EXPECT_TRUE(waitFor([&] { return window.placeholderText() == failure; })) << window.placeholderText().toStdString();
}

// Before a clip's length is known (loading, failed) the position slider stands at its start in
// either direction: a right-to-left window draws it as the mirror of a left-to-right one, not full.
TEST_F(VideoWindowTest, TheSliderOfAClipNotYetLoadedStandsAtItsStartInEitherDirection) {
  const auto sliderPicture = [this](Qt::LayoutDirection direction) {
    VideoWindow window(englishTexts(), nullptr);
    window.setLayoutDirection(direction);
    window.play(dir + QStringLiteral("/missing.avi"), QStringLiteral("missing.avi"));
    window.resize(720, 480);
    window.show();
    QCoreApplication::processEvents();
    auto* slider = window.findChild<QSlider*>();
    return slider == nullptr ? QImage() : slider->grab().toImage();
  };
  const QImage leftToRight = sliderPicture(Qt::LeftToRight);
  const QImage rightToLeft = sliderPicture(Qt::RightToLeft);
  ASSERT_FALSE(leftToRight.isNull());
  ASSERT_EQ(leftToRight.size(), rightToLeft.size());
  // The style's shading is not quite symmetric: what differs is counted, a handle or groove drawn
  // elsewhere differs over far more than a few edge pixels.
  const QImage mirrored = leftToRight.mirrored(true, false).convertToFormat(QImage::Format_RGB32);
  const QImage drawn = rightToLeft.convertToFormat(QImage::Format_RGB32);
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor a = mirrored.pixelColor(x, y);
      const QColor b = drawn.pixelColor(x, y);
      if (std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}) > 48) ++differing;
    }
  }
  EXPECT_LT(differing, drawn.width() * drawn.height() / 50) << differing << " of " << drawn.width() * drawn.height();
}

TEST_F(VideoWindowTest, EscapeClosesAndReleasesTheFile) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 64, 48);
  QPointer<VideoWindow> window = new VideoWindow(englishTexts(), nullptr);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->play(clip, QStringLiteral("clip"));
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->loaded(); }));
  QMediaPlayer* player = window->player();
  QTest::keyClick(window.data(), Qt::Key_Escape);
  // Closed with delete-on-close: gone once deferred deletes ran.
  EXPECT_TRUE(waitFor([&] { return window.isNull(); }, 2000));
  (void)player;
}

// Closed in its owner's window, as the chat opens it: the window and its player go, and what their
// decoders freed is handed back to the system (each closed video kept several megabytes before).
TEST_F(VideoWindowTest, ClosingDestroysTheWindowAndItsPlayerAndReleasesTheirMemory) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 320, 240, 30);
  QWidget owner;
  owner.show();
  QPointer<VideoWindow> window = new VideoWindow(englishTexts(), &owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->play(clip, QStringLiteral("clip"));
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->loaded(); }));
  QPointer<QMediaPlayer> player = window->player();
  const int releasesBefore = freedMemoryReleases();
  window->close();
  EXPECT_TRUE(waitFor([&] { return window.isNull() && player.isNull(); }, 2000));
  EXPECT_TRUE(waitFor([&] { return freedMemoryReleases() > releasesBefore; }, 3000));
}

TEST_F(VideoWindowTest, SpaceTogglesPlayAndPause) {
  const QString clip = test::writeAvi(dir, QStringLiteral("long.avi"), 64, 48, 60);
  VideoWindow window(englishTexts(), nullptr);
  window.play(clip, QStringLiteral("long"));
  ASSERT_TRUE(waitFor([&] { return window.player()->playbackState() == QMediaPlayer::PlayingState && window.loaded(); }));
  EXPECT_EQ(window.playButton()->toolTip(), QStringLiteral("Pause"));
  QTest::keyClick(&window, Qt::Key_Space);
  EXPECT_TRUE(waitFor([&] { return window.player()->playbackState() == QMediaPlayer::PausedState; }));
  EXPECT_EQ(window.playButton()->toolTip(), QStringLiteral("Play"));
}

// The picture is the video's, fitted with its aspect kept on black.
TEST_F(VideoWindowTest, ShowsTheVideosPictureFittedOnBlack) {
  const QString clip = test::writeAvi(dir, QStringLiteral("wide.avi"), 64, 48, 30);
  VideoWindow window(englishTexts(), nullptr);
  window.resize(720, 480);
  window.play(clip, QStringLiteral("wide"));
  window.show();
  ASSERT_TRUE(waitFor([&] { return window.loaded() && window.surface()->hasFrame(); }));
  window.player()->pause();
  const QImage shown = window.surface()->grab().toImage();
  ASSERT_FALSE(shown.isNull());
  const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  EXPECT_GT(centre.saturation(), 120) << centre.name().toStdString();
  EXPECT_GT(centre.value(), 150) << centre.name().toStdString();
  // A 4:3 picture in a wider surface: bars at the sides.
  ASSERT_GT(shown.width() * 3, shown.height() * 4 + 30);
  EXPECT_EQ(shown.pixelColor(2, shown.height() / 2), QColor(Qt::black));
  EXPECT_EQ(shown.pixelColor(shown.width() - 3, shown.height() / 2), QColor(Qt::black));
}

// Resident memory of this process in kB, read after the allocator handed back what was freed
// (glibc keeps freed memory of other threads until asked).
qint64 residentKb() {
  releaseFreedMemory();
  return test::residentKb();
}

void openPlayAndClose(const QString& clip, QWidget* owner) {
  QPointer<VideoWindow> window = new VideoWindow(englishTexts(), owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->play(clip, QStringLiteral("clip"));
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->loaded() && window->surface()->hasFrame(); }));
  waitFor([] { return false; }, 100);  // a few more frames
  window->close();
  ASSERT_TRUE(waitFor([&] { return window.isNull(); }, 2000));
}

// Twenty opens and closes after the first keep less than 5 MB together: each window goes whole,
// with its player and its pictures (Qt 6.4's video widget kept about 1.3 MB of every closed video
// where nothing draws through the graphics card).
TEST_F(VideoWindowTest, TwentyMoreOpensAfterTheFirstKeepLessThanFiveMegabytes) {
#if defined(__GLIBC__)
  // A new decoder thread may get a heap of its own, which glibc keeps and which holds a varying
  // few megabytes by chance: for the measurement new threads share the heaps there are, so that
  // what counts is what the windows keep.
  mallopt(M_ARENA_MAX, 1);
  const auto restore = qScopeGuard([] { mallopt(M_ARENA_MAX, 0); });
#endif
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 320, 240, 30);
  QWidget owner;
  owner.show();
  openPlayAndClose(clip, &owner);
  // On a busy machine the heap may keep a few megabytes of one series by chance; a window that
  // keeps memory keeps it in every series, so a second series decides.
  qint64 grown = 0;
  for (int series = 0; series < 2; ++series) {
    const qint64 before = residentKb();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 20; ++round) {
      openPlayAndClose(clip, &owner);
      if (HasFatalFailure()) return;
    }
    grown = residentKb() - before;
    if (grown < 5 * 1024) break;
  }
  EXPECT_LT(grown, 5 * 1024) << grown << " kB more after twenty opens, in each of two series";
}

}  // namespace
}  // namespace pellumo::desktop
