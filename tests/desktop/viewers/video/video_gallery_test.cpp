// Pictures of the video window while loading, playing and after a failure, in both themes.
#include <QApplication>
#include <QMediaPlayer>

#include <gtest/gtest.h>

#include "desktop/capture/capture_save.h"
#include "desktop/viewers/video/video_surface.h"
#include "desktop/viewers/video/video_window.h"
#include "tests/desktop/viewers/video/video_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

// The bool picks the theme: the suite at the end runs each case with false, named Light, and with
// true, named Dark. The theme is applied before a case builds its window, and TearDown puts back
// the application-wide state, which outlives a single case.
class VideoGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::useGstreamer();
    theme.apply(GetParam());
    // A folder per case: the cases run at once in processes of their own, and each writes its clip.
    QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name of a parameterised case holds a slash: Loading/Light becomes gallery-Loading-Light,
    // one folder instead of a nested pair.
    dir = test::videoTestDir(QStringLiteral("gallery-") + name.replace(u'/', u'-'));
  }
  void TearDown() override {
    // The dialog set in SaveNoteWhileLoading captures this fixture, so it must not stay set once
    // the fixture is gone.
    setSavePathDialog({});
    QApplication::setLayoutDirection(Qt::LeftToRight);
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
  // Nothing waits for loaded() here, unlike in Playing. The check asks only that a picture came
  // back; its look is not compared.
  EXPECT_FALSE(test::saveGalleryPicture(&window, QStringLiteral("video_window_loading"), GetParam(), QSize(720, 480)).isNull());
}

TEST_P(VideoGallery, Playing) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 640, 360, 30);
  VideoWindow window(test::englishTexts(), nullptr);
  window.play(clip, QStringLiteral("Beach walk.mp4"));
  // Both are needed: a clip can count as loaded before its first frame has reached the surface,
  // and the picture would then lack it. The pause afterwards keeps the clip from running on while
  // the picture is taken.
  ASSERT_TRUE(test::waitFor([&] { return window.loaded() && window.surface()->hasFrame(); }));
  window.player()->pause();
  EXPECT_FALSE(test::saveGalleryPicture(&window, QStringLiteral("video_window_playing"), GetParam(), QSize(720, 480)).isNull());
}

TEST_P(VideoGallery, Failed) {
  // The bytes come from a generator with a fixed start value, so each run fails on the same
  // content.
  const QString junk = test::writeClip(dir, QStringLiteral("junk.mp4"), test::randomBytes(16 * 1024));
  VideoWindow window(test::englishTexts(), nullptr);
  window.play(junk, QStringLiteral("Beach walk.mp4"));
  ASSERT_TRUE(test::waitFor([&] { return window.failed(); }));
  EXPECT_FALSE(test::saveGalleryPicture(&window, QStringLiteral("video_window_failed"), GetParam(), QSize(720, 480)).isNull());
}

// A save that failed while the clip loads: its note in place of the loading line, in a left-to-right,
// a long-worded and a right-to-left language, at the window's first and least size.
TEST_P(VideoGallery, SaveNoteWhileLoading) {
  const QString clip = test::writeAvi(dir, QStringLiteral("clip.avi"), 640, 360, 30);
  setSavePathDialog([this](QWidget*, const QString&, const QString&, const QString&) {
    // These parent folders are never made, so the copy cannot be written and the save fails.
    return dir + QStringLiteral("/no/such/folder/Beach walk.mp4");
  });
  for (const char* language : {"en", "de", "ar"}) {
    const I18n& texts = test::translationTables(language);
    const bool arabic = QLatin1String(language) == QLatin1String("ar");
    // Set before the window is built, so that it is laid out in this direction from the start.
    QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    VideoWindow window(texts, nullptr);
    // A minute keeps the note standing through both pictures below.
    window.setNoteMs(60'000);
    window.play(clip, QStringLiteral("Beach walk at sunset with the whole family.mp4"));
    window.saveAs();
    // Looked up in the same table the window uses, so the comparison holds in each language.
    const QString failed = texts.tr(QStringLiteral("files.save_failed"));
    ASSERT_TRUE(test::waitFor([&] { return window.placeholderText() == failed; })) << language;
    const QString name = QStringLiteral("video_window_note_") + QLatin1String(language);
    EXPECT_FALSE(test::saveGalleryPicture(&window, name + QStringLiteral("_default"), GetParam(), QSize(720, 480)).isNull());
    EXPECT_FALSE(test::saveGalleryPicture(&window, name + QStringLiteral("_minimum"), GetParam(), window.minimumSizeHint()).isNull());
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, VideoGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
