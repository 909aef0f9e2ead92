#include "desktop/viewers/video/video_window.h"

#include <QKeyEvent>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/capture/capture_save.h"
#include "desktop/host/freed_memory.h"
#include "tests/desktop/viewers/video/video_test_support.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;
using test::waitFor;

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
  window.saveAs();
  EXPECT_TRUE(offered.endsWith(QStringLiteral("/Holiday.mp4"))) << offered.toStdString();
  EXPECT_TRUE(QFile::exists(answer));
  EXPECT_EQ(window.placeholderText(), QStringLiteral("Saved"));
  answer = dir + QStringLiteral("/no/such/folder/copy.mp4");
  window.saveAs();
  EXPECT_EQ(window.placeholderText(), QStringLiteral("Save failed"));
  answer.clear();
  window.saveAs();
  EXPECT_EQ(window.placeholderText(), QStringLiteral("Save failed"));
  // Over a playing video the note goes away again.
  ASSERT_TRUE(waitFor([&] { return window.loaded(); }));
  answer = dir + QStringLiteral("/copy2.mp4");
  window.saveAs();
  EXPECT_EQ(window.placeholderText(), QStringLiteral("Saved"));
  EXPECT_TRUE(waitFor([&] { return window.placeholderText().isEmpty(); }, VideoWindow::kNoteMs + 2000));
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

}  // namespace
}  // namespace pellumo::desktop
