// Pictures of the video window while loading, playing and after a failure, in both themes.
#include <QApplication>
#include <QMediaPlayer>

#include <gtest/gtest.h>

#include "desktop/viewers/video/video_surface.h"
#include "desktop/viewers/video/video_window.h"
#include "tests/desktop/viewers/video/video_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

class VideoGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::useGstreamer();
    theme.apply(GetParam());
    // A folder per case: the cases run at once in processes of their own, and each writes its clip.
    QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir = test::videoTestDir(QStringLiteral("gallery-") + name.replace(u'/', u'-'));
  }
  void TearDown() override {
    test::GalleryTheme::restore();
    QApplication::setPalette(QPalette());
  }
  test::GalleryTheme theme;
  QString dir;
};

TEST_P(VideoGallery, Loading) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 640, 360);
  VideoWindow window(test::englishTexts(), nullptr);
  window.play(clip, QStringLiteral("Beach walk.mp4"));
  EXPECT_FALSE(test::saveGalleryPicture(&window, QStringLiteral("video_window_loading"), GetParam(), QSize(720, 480)).isNull());
}

TEST_P(VideoGallery, Playing) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 640, 360, 30);
  VideoWindow window(test::englishTexts(), nullptr);
  window.play(clip, QStringLiteral("Beach walk.mp4"));
  ASSERT_TRUE(test::waitFor([&] { return window.loaded() && window.surface()->hasFrame(); }));
  window.player()->pause();
  EXPECT_FALSE(test::saveGalleryPicture(&window, QStringLiteral("video_window_playing"), GetParam(), QSize(720, 480)).isNull());
}

TEST_P(VideoGallery, Failed) {
  const QString junk = test::writeClip(dir, QStringLiteral("junk.mp4"), test::randomBytes(16 * 1024));
  VideoWindow window(test::englishTexts(), nullptr);
  window.play(junk, QStringLiteral("Beach walk.mp4"));
  ASSERT_TRUE(test::waitFor([&] { return window.failed(); }));
  EXPECT_FALSE(test::saveGalleryPicture(&window, QStringLiteral("video_window_failed"), GetParam(), QSize(720, 480)).isNull());
}

INSTANTIATE_TEST_SUITE_P(Themes, VideoGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
