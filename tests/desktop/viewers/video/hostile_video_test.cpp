// Videos whose frames would cost gigabytes decoded, a few hundred bytes on disk: every way the
// program decodes a video (the poster, the poster through the media player, the video window)
// refuses them with its placeholder within a bound of memory, and one within the bound becomes a
// picture no larger than where it shows.
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "desktop/host/freed_memory.h"
#include "desktop/ui/video_decode_guard.h"
#include "desktop/viewers/video/video_surface.h"
#include "desktop/viewers/video/video_thumbnailer.h"
#include "desktop/viewers/video/video_window.h"
#include "tests/desktop/viewers/video/video_test_support.h"
#include "tests/support/peak_memory.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;
using test::waitFor;

using HostileVideo = test::HostileClip;

// Each row gives the container's size, the frames' size and whether the video must be refused. The
// second row shows that the container's word is not enough. The third has fewer pixels than the
// allowed one, 900,000 against 1,920,000, so a side that is too long is refused by itself.
const HostileVideo kVideos[] = {
    {"16000 x 16000, as its headers and frames say", 16000, 16000, 16000, 16000, true},
    {"a container saying 16 x 16 around frames of 16000 x 16000", 16, 16, 16000, 16000, true},
    {"frames of 9000 x 100 in a container saying so", 9000, 100, 9000, 100, true},
    {"1600 x 1200, within the bound", 1600, 1200, 1600, 1200, false},
};

// 384 MB decoded and 1 GB as a picture for the refused ones; the allowed one costs some 10 MB.
constexpr qint64 kPeakBoundKb = 96 * 1024;

class HostileVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useGstreamer();
    // The folder is named after the running test, which keeps the files of different tests apart.
    dir = test::videoTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The guard has to be in place before a test creates its first player.
    guardVideoDecoders();
  }

  // The number gives each clip its own path within a test, so no result can belong to an earlier
  // clip.
  QString write(const HostileVideo& video, int n) {
    return test::writeClip(dir, QStringLiteral("v%1.avi").arg(n), video.bytes());
  }

  // Starts the peak over; a test that cannot measure says so.
  void startMeasuring() {
    QThreadPool::globalInstance()->waitForDone();
    releaseFreedMemory();
    // The baseline is read after the workers have ended and freed memory has been given back.
    // Earlier clips would otherwise raise it and hide growth. The peak is reset last, so it starts
    // from this level.
    before = test::residentKb();
    if (!test::resetPeakResident()) ADD_FAILURE() << "the peak of resident memory cannot be measured here";
  }
  [[nodiscard]] qint64 peakGrowthKb() const { return test::peakResidentKb() - before; }

  QString dir;
  qint64 before = 0;
};

TEST_F(HostileVideoTest, PostersAreRefusedOrMadeAtTheirSizeWithinABoundOfMemory) {
  int n = 0;
  // Each video goes through both ways of making a poster, since a refusal in one says nothing
  // about the other.
  for (const bool direct : {true, false}) {
    for (const HostileVideo& video : kVideos) {
      SCOPED_TRACE(std::string(video.name) + (direct ? ", grabbed directly" : ", through the media player"));
      const QString path = write(video, n++);
      startMeasuring();
      {
        VideoThumbnailer posters(dir + QStringLiteral("/posters"), nullptr);
        posters.setDirectGrabEnabled(direct);
        QSignalSpy ready(&posters, &VideoPosterService::ready);
        QSignalSpy failed(&posters, &VideoThumbnailer::failedToGrab);
        // The first request finds no poster and returns null; it also starts the grab whose end
        // the signals report.
        EXPECT_TRUE(posters.thumbnail(path).isNull());
        ASSERT_TRUE(waitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 10000));
        EXPECT_EQ(failed.isEmpty(), !video.refused);
        if (video.refused) {
          EXPECT_TRUE(posters.thumbnail(path).isNull()) << "the placeholder stays";
          // A refusal by the direct grab is final. Handing the same file to the player would
          // decode it after all.
          if (direct) {
            EXPECT_EQ(posters.findChild<QMediaPlayer*>(), nullptr) << "no second try by the player";
          }
        } else {
          // 1600 x 1200 scaled by 0.3 is 480 x 360, which keeps the 4:3 shape.
          EXPECT_EQ(posters.thumbnail(path).size(), QSize(480, 360));
        }
      }
      // The peak is compared, not the present use, so a large frame that was decoded and freed
      // again still fails the test.
      EXPECT_LT(peakGrowthKb(), kPeakBoundKb);
    }
  }
}

TEST_F(HostileVideoTest, TheVideoWindowRefusesThemWithItsFailureLine) {
  int n = 0;
  for (const HostileVideo& video : kVideos) {
    SCOPED_TRACE(video.name);
    const QString path = write(video, n++);
    startMeasuring();
    {
      VideoWindow window(englishTexts(), nullptr);
      window.resize(720, 480);
      window.show();
      QElapsedTimer clock;
      clock.start();
      window.play(path, QStringLiteral("clip"));
      if (video.refused) {
        ASSERT_TRUE(waitFor([&] { return window.failed(); }, 10000));
        // Running out of time would also count as failed, so the clock tells a real refusal from a
        // load that just never finished.
        EXPECT_LT(clock.elapsed(), VideoWindow::kLoadTimeoutMs) << "refused, not timed out";
        EXPECT_EQ(window.placeholderText(), QStringLiteral("This video can't be played here. Open it with another app"));
        EXPECT_FALSE(window.surface()->hasFrame());
      } else {
        ASSERT_TRUE(waitFor([&] { return window.loaded() && window.surface()->hasFrame(); }, 10000));
        // Paints at once, so that the picture for the current frame exists before its size is
        // read.
        window.surface()->repaint();
        // Widget sizes are in logical pixels and the picture is in device pixels, hence the ratio.
        const QSize shown = window.surface()->size() * window.surface()->devicePixelRatioF();
        EXPECT_FALSE(window.surface()->pictureSize().isEmpty());
        EXPECT_LE(window.surface()->pictureSize().width(), shown.width());
        EXPECT_LE(window.surface()->pictureSize().height(), shown.height());
      }
      window.close();
    }
    EXPECT_LT(peakGrowthKb(), kPeakBoundKb);
    // Memory that is freed but still held by the allocator would look like memory kept by the
    // window, so it is given back before the reading.
    releaseFreedMemory();
    EXPECT_LT(test::residentKb() - before, 32 * 1024) << "kept after closing";
  }
}

}  // namespace
}  // namespace pellumo::desktop
