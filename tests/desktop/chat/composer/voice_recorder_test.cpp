/*
 * Takes VoiceRecorder through its stages: an accepted start, the wait for permission, recording,
 * running audio, and an end that is reported as finished or failed or passes silently. A fake
 * backend, a clock set by hand and a permission answer that can be held back let each test stop at
 * the stage it needs. The rules behind most tests are that start() never records inside itself,
 * that an answer counts only for the start that asked for it, and that a cancelled recording
 * leaves neither a signal nor a file. The last test runs on the real backend.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/chat/composer/voice_recorder.h"
#include "tests/desktop/chat/composer/composer_test_support.h"
#include "tests/desktop/chat/composer/fake_voice_backends.h"

namespace pellumo::desktop {
namespace {

class VoiceRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    auto backend = std::make_unique<test::FakeVoiceCapture>();
    fake_ = backend.get();
    recorder_ = std::make_unique<VoiceRecorder>(nullptr, std::move(backend));
    recorder_->setClock([this] { return now_; });
    // Has no extension; the recorder adds .ogg or .m4a once it has chosen a format.
    base_ = dir_.path() + QStringLiteral("/voice-1");
  }

  // Holds the permission answer until the test releases it.
  void holdPermission() {
    // Holds just the latest answer. A second start overwrites it, so a test that needs the earlier
    // one has to copy it first.
    recorder_->setPermissionRequester([this](QObject*, std::function<void(bool)> answer) { pending_ = std::move(answer); });
  }

  QTemporaryDir dir_{test::testTmpRoot() + QStringLiteral("/recorder-XXXXXX")};
  test::FakeVoiceCapture* fake_ = nullptr;
  std::unique_ptr<VoiceRecorder> recorder_;
  std::function<void(bool)> pending_;
  QString base_;
  qint64 now_ = 1000;
};

// Audio begins at 1000 on the fake clock, so 1500 ms later the elapsed time is 1500. After another
// 100 ms the clock says 1600 and the backend 1200; the larger value wins and is what finished
// reports.
TEST_F(VoiceRecorderTest, GrantIsAnsweredOnALaterTurnThenRecordsOggWithoutAac) {
  QSignalSpy finished(recorder_.get(), &VoiceRecorder::finished);
  ASSERT_TRUE(recorder_->start(base_));
  EXPECT_TRUE(recorder_->isRecording());
  EXPECT_EQ(fake_->records, 0) << "never inside start";
  test::spinEvents();
  ASSERT_EQ(fake_->records, 1);
  EXPECT_EQ(fake_->path, base_ + QStringLiteral(".ogg"));
  EXPECT_EQ(recorder_->mime(), QStringLiteral("audio/ogg"));
  EXPECT_EQ(recorder_->elapsedMs(), 0) << "no audio yet";
  fake_->beginAudio();
  now_ += 1500;
  const qint64 first = recorder_->elapsedMs();
  EXPECT_EQ(first, 1500);
  fake_->duration = 1200;  // the larger of clock and media duration
  now_ += 100;
  EXPECT_GE(recorder_->elapsedMs(), first);
  // The fake reports the stop from inside stop(), so finished has already been emitted when this
  // returns and no events need to run.
  recorder_->stop();
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toString(), base_ + QStringLiteral(".ogg"));
  EXPECT_EQ(finished.at(0).at(1).toString(), QStringLiteral("audio/ogg"));
  EXPECT_EQ(finished.at(0).at(2).toLongLong(), 1600);
  EXPECT_FALSE(recorder_->isRecording());
  EXPECT_EQ(fake_->releases, 1);
}

TEST_F(VoiceRecorderTest, PrefersAacInMp4WhenItCanBeEncoded) {
  // Opus stays available as well, so the result shows a preference and not a lack of choice.
  fake_->aac = true;
  ASSERT_TRUE(recorder_->start(base_));
  test::spinEvents();
  EXPECT_EQ(fake_->path, base_ + QStringLiteral(".m4a"));
  EXPECT_EQ(recorder_->mime(), QStringLiteral("audio/mp4"));
}

TEST_F(VoiceRecorderTest, SecondStartIsRefusedAndLeavesTheFirstRunning) {
  ASSERT_TRUE(recorder_->start(base_));
  // The refused call must not touch the path of the first one, which is checked once recording has
  // begun.
  EXPECT_FALSE(recorder_->start(base_ + QStringLiteral("x")));
  test::spinEvents();
  EXPECT_EQ(fake_->records, 1);
  EXPECT_EQ(fake_->path, base_ + QStringLiteral(".ogg"));
}

// With no audio captured there is nothing to deliver, so neither signal is sent. The grant that
// comes afterwards must not open the microphone for a recording the user has already ended.
TEST_F(VoiceRecorderTest, StopDuringThePermissionWaitIsSilentAndALateGrantIsDropped) {
  holdPermission();
  QSignalSpy finished(recorder_.get(), &VoiceRecorder::finished);
  QSignalSpy failed(recorder_.get(), &VoiceRecorder::failed);
  ASSERT_TRUE(recorder_->start(base_));
  EXPECT_EQ(recorder_->elapsedMs(), 0);
  recorder_->stop();
  EXPECT_FALSE(recorder_->isRecording());
  ASSERT_TRUE(pending_);
  pending_(true);
  test::spinEvents();
  EXPECT_EQ(fake_->records, 0);
  EXPECT_EQ(finished.size() + failed.size(), 0);
}

// Two answers are outstanding, and the first belongs to a cancelled start. Granting it must not
// begin the second recording, which waits for its own answer and then uses its own path.
TEST_F(VoiceRecorderTest, AnswerOfAnOlderStartIsDropped) {
  holdPermission();
  ASSERT_TRUE(recorder_->start(base_));
  auto first = pending_;
  recorder_->cancel();
  ASSERT_TRUE(recorder_->start(base_ + QStringLiteral("-2")));
  first(true);
  test::spinEvents();
  EXPECT_EQ(fake_->records, 0);
  pending_(true);
  test::spinEvents();
  EXPECT_EQ(fake_->path, base_ + QStringLiteral("-2.ogg"));
}

TEST_F(VoiceRecorderTest, RefusedPermissionFailsWithDenied) {
  holdPermission();
  QSignalSpy failed(recorder_.get(), &VoiceRecorder::failed);
  ASSERT_TRUE(recorder_->start(base_));
  pending_(false);
  test::spinEvents();
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed.at(0).at(0).value<VoiceRecorder::Error>(), VoiceRecorder::Denied);
  EXPECT_FALSE(recorder_->isRecording());
}

// The first round has an encoder but no input, the second an input but neither format, as AAC is
// off by default. Both end in the same error, and the backend is never asked to record.
TEST_F(VoiceRecorderTest, NoInputOrNoFormatIsUnavailable) {
  for (int variant = 0; variant < 2; ++variant) {
    fake_->input = variant != 0;
    fake_->opus = variant == 0;
    QSignalSpy failed(recorder_.get(), &VoiceRecorder::failed);
    ASSERT_TRUE(recorder_->start(base_));
    test::spinEvents();
    ASSERT_EQ(failed.size(), 1) << variant;
    EXPECT_EQ(failed.at(0).at(0).value<VoiceRecorder::Error>(), VoiceRecorder::Unavailable);
    EXPECT_EQ(fake_->records, 0);
  }
}

// The fake has written a real file by now, so its absence after cancel() proves the deletion.
TEST_F(VoiceRecorderTest, CancelAfterCapturingBeganDeletesTheFileSilently) {
  QSignalSpy finished(recorder_.get(), &VoiceRecorder::finished);
  QSignalSpy failed(recorder_.get(), &VoiceRecorder::failed);
  ASSERT_TRUE(recorder_->start(base_));
  test::spinEvents();
  fake_->beginAudio();
  ASSERT_TRUE(QFileInfo::exists(fake_->path));
  recorder_->cancel();
  EXPECT_FALSE(QFileInfo::exists(fake_->path));
  EXPECT_EQ(finished.size() + failed.size(), 0);
  EXPECT_FALSE(recorder_->isRecording());
}

// A resource error is reported as Unavailable, any other as Failed. The second round starts on the
// same recorder, so an error must also leave it ready for a new recording.
TEST_F(VoiceRecorderTest, MediaErrorsDeleteThePartialFile) {
  struct Case {
    VoiceCaptureBackend::Error error;
    VoiceRecorder::Error expected;
  };
  for (const Case c : {Case{VoiceCaptureBackend::Error::Resource, VoiceRecorder::Unavailable},
                       Case{VoiceCaptureBackend::Error::Other, VoiceRecorder::Failed}}) {
    QSignalSpy failed(recorder_.get(), &VoiceRecorder::failed);
    ASSERT_TRUE(recorder_->start(base_));
    test::spinEvents();
    fake_->beginAudio();
    fake_->reportError(c.error);
    EXPECT_FALSE(QFileInfo::exists(fake_->path));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).value<VoiceRecorder::Error>(), c.expected);
    EXPECT_FALSE(recorder_->isRecording());
  }
}

TEST_F(VoiceRecorderTest, ErrorAfterCancelIsSilent) {
  // Keeps the backend from confirming the stop, so the error arrives while the cancelled recording
  // is still winding down. It must not surface as a failure, and the file must still be gone.
  fake_->stopReportsAtOnce = false;
  QSignalSpy failed(recorder_.get(), &VoiceRecorder::failed);
  ASSERT_TRUE(recorder_->start(base_));
  test::spinEvents();
  fake_->beginAudio();
  recorder_->cancel();
  fake_->reportError(VoiceCaptureBackend::Error::Other);
  EXPECT_EQ(failed.size(), 0);
  EXPECT_FALSE(QFileInfo::exists(fake_->path));
}

TEST(VoiceRecorderRealBackend, WithoutAnAudioDeviceTheRecordingIsUnavailable) {
  test::qtApp();
  // With a microphone present the recording could really start, so the expected error would not
  // come.
  if (!QMediaDevices::defaultAudioInput().isNull()) GTEST_SKIP() << "this machine has a microphone";
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/real-recorder-XXXXXX"));
  VoiceRecorder recorder;
  QSignalSpy failed(&recorder, &VoiceRecorder::failed);
  QSignalSpy finished(&recorder, &VoiceRecorder::finished);
  ASSERT_TRUE(recorder.start(dir.path() + QStringLiteral("/voice-real")));
  // wait() sees only signals sent after it begins, so this relies on start() never reporting a
  // failure before it returns. The 5000 ms are an upper bound; the wait ends with the first
  // signal.
  ASSERT_TRUE(failed.wait(5000));
  EXPECT_EQ(failed.at(0).at(0).value<VoiceRecorder::Error>(), VoiceRecorder::Unavailable);
  EXPECT_EQ(finished.size(), 0);
  EXPECT_FALSE(recorder.isRecording());
}

}  // namespace
}  // namespace pellumo::desktop
