/*
 * Runs the recording bar on a real VoiceRecorder over a fake capture backend, so the bar, the
 * recorder and the file on disk are tested together. start() shows the bar, the permission answer
 * comes on a later turn of the event loop, and time counts only from beginAudio(). Sending,
 * cancelling, reaching the limit and failing each emit ended once, while recorded or notice tells
 * what came of it. Elapsed time follows now_, but the bar looks at it on a real timer, so tests of
 * the display or the limit also have to wait for a tick.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/chat/composer/voice_record_bar.h"
#include "tests/desktop/chat/composer/composer_test_support.h"
#include "tests/desktop/chat/composer/fake_voice_backends.h"

namespace pellumo::desktop {
namespace {

class VoiceRecordBarTest : public ::testing::Test {
 protected:
  // The recorder has no parent and belongs to the fixture; the bar merely borrows it. The clock
  // lambda reads now_ at each call, so a test moves time by changing that field.
  void SetUp() override {
    auto backend = std::make_unique<test::FakeVoiceCapture>();
    fake_ = backend.get();
    recorder_ = new VoiceRecorder(nullptr, std::move(backend));
    recorder_->setClock([this] { return now_; });
    bar_ = std::make_unique<VoiceRecordBar>(test::englishTexts(), nullptr);
    bar_->setRecorder(recorder_, dir_.path());
  }
  // The bar goes first, so a recording it still runs is cancelled on a living recorder. The
  // QPointer is null if the test has already deleted the recorder, and deleting null does nothing.
  void TearDown() override {
    bar_.reset();
    delete recorder_.data();
  }

  // Starts, lets the permission through and begins audio at the fake clock's now.
  void startCapturing() {
    // A failed ASSERT leaves only this helper; the calling test carries on with the failure
    // already noted.
    ASSERT_TRUE(bar_->start());
    test::spinEvents();
    ASSERT_EQ(fake_->records, 1);
    fake_->beginAudio();
  }

  QTemporaryDir dir_{test::testTmpRoot() + QStringLiteral("/voicebar-XXXXXX")};
  test::FakeVoiceCapture* fake_ = nullptr;
  QPointer<VoiceRecorder> recorder_;
  std::unique_ptr<VoiceRecordBar> bar_;
  // Not zero, so that a start time mistaken for an elapsed time would show up.
  qint64 now_ = 5000;
};

TEST_F(VoiceRecordBarTest, StartShowsZeroAndNamesTheFileByLocalTime) {
  ASSERT_TRUE(bar_->start());
  EXPECT_TRUE(bar_->isVisible());
  EXPECT_EQ(bar_->statusText(), QStringLiteral("Recording 0:00"));
  // The path reaches the backend only when recording begins, after the permission answer, so it
  // cannot be read straight after start().
  test::spinEvents();
  const QFileInfo file(fake_->path);
  EXPECT_EQ(file.absolutePath(), QDir(dir_.path()).absolutePath());
  // Checks the digit groups, not their values. The extension is .ogg because the fake offers Opus
  // and no AAC by default.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^voice-\\d{8}-\\d{6}-\\d{3}\\.ogg$")).match(file.fileName()).hasMatch())
      << file.fileName().toStdString();
}

// The limit itself still passes: 1000 ms is sent with its file kept, 999 ms gives a notice and the
// file is deleted. Both rounds share one bar, which also shows that it can start again after a
// send.
TEST_F(VoiceRecordBarTest, OneSecondIsSentAndJustUnderIsDeletedAsTooShort) {
  struct Case {
    qint64 ms;
    bool sent;
  };
  for (const Case c : {Case{1000, true}, Case{999, false}}) {
    QSignalSpy recorded(bar_.get(), &VoiceRecordBar::recorded);
    QSignalSpy notice(bar_.get(), &VoiceRecordBar::notice);
    QSignalSpy ended(bar_.get(), &VoiceRecordBar::ended);
    // startCapturing() expects exactly one record() call, so the count from the previous round has
    // to go.
    fake_->records = 0;
    startCapturing();
    now_ += c.ms;
    bar_->send();
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(bar_->isRecording());
    if (c.sent) {
      ASSERT_EQ(recorded.size(), 1);
      EXPECT_EQ(recorded.at(0).at(2).toLongLong(), 1000);
      EXPECT_TRUE(QFileInfo::exists(recorded.at(0).at(0).toString()));
      EXPECT_EQ(notice.size(), 0);
    } else {
      EXPECT_EQ(recorded.size(), 0);
      ASSERT_EQ(notice.size(), 1);
      EXPECT_EQ(notice.at(0).at(0).toString(), QStringLiteral("Too short"));
      EXPECT_FALSE(QFileInfo::exists(fake_->path));
    }
  }
}

// At 59999 ms the bar keeps recording. Another 1234 ms makes 61233, which triggers a single stop,
// and the length handed on is capped at 60000. Listeners hear ended first, then the notice, then
// recorded.
TEST_F(VoiceRecordBarTest, TheSixtySecondLimitSendsAtMostSixtySeconds) {
  QStringList order;
  QObject::connect(bar_.get(), &VoiceRecordBar::ended, [&] { order.append(QStringLiteral("ended")); });
  QObject::connect(bar_.get(), &VoiceRecordBar::notice, [&](const QString& t) { order.append(t); });
  qlonglong sentMs = -1;
  QObject::connect(bar_.get(), &VoiceRecordBar::recorded, [&](const QString&, const QString&, qlonglong ms) {
    order.append(QStringLiteral("recorded"));
    sentMs = ms;
  });
  startCapturing();
  now_ += 59999;
  // One tick plus some slack, so the bar has looked at the clock at least once since it moved.
  QTest::qWait(VoiceRecordBar::kTickMs + 100);
  EXPECT_TRUE(bar_->isRecording()) << "59.999 s is under the limit";
  EXPECT_EQ(fake_->stops, 0);
  now_ += 1234;  // the recorder measured past the limit
  QTest::qWait(VoiceRecordBar::kTickMs + 100);
  EXPECT_EQ(fake_->stops, 1);
  EXPECT_EQ(order, (QStringList{QStringLiteral("ended"), QStringLiteral("Reached 60 seconds, sent automatically"),
                                QStringLiteral("recorded")}));
  EXPECT_EQ(sentMs, 60000);
}

TEST_F(VoiceRecordBarTest, SendDuringThePermissionWaitJustEnds) {
  // This requester never answers, which keeps the recorder in its permission wait. The 70 seconds
  // that pass would exceed the limit, yet the time stays at zero without audio and nothing is
  // sent.
  recorder_->setPermissionRequester([](QObject*, std::function<void(bool)>) {});
  QSignalSpy recorded(bar_.get(), &VoiceRecordBar::recorded);
  QSignalSpy notice(bar_.get(), &VoiceRecordBar::notice);
  QSignalSpy ended(bar_.get(), &VoiceRecordBar::ended);
  ASSERT_TRUE(bar_->start());
  now_ += 70000;  // no audio yet, so the time stays at zero
  QTest::qWait(VoiceRecordBar::kTickMs + 100);
  EXPECT_EQ(bar_->statusText(), QStringLiteral("Recording 0:00"));
  bar_->send();
  EXPECT_EQ(ended.size(), 1);
  EXPECT_EQ(recorded.size() + notice.size(), 0);
  EXPECT_FALSE(bar_->isVisible());
}

// Both a second start on the same bar and one from another bar are turned down, and the running
// recording is left alone.
TEST_F(VoiceRecordBarTest, ASecondStartOnTheSharedRecorderIsRefused) {
  VoiceRecordBar other(test::englishTexts(), nullptr);
  other.setRecorder(recorder_, dir_.path());
  startCapturing();
  EXPECT_FALSE(bar_->start());
  EXPECT_FALSE(other.start());
  EXPECT_TRUE(bar_->isRecording());
  EXPECT_TRUE(recorder_->isRecording());
}

TEST_F(VoiceRecordBarTest, EscapeCancelsAndIsSwallowedWhenIdle) {
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QSignalSpy ended(bar_.get(), &VoiceRecordBar::ended);
  QCoreApplication::sendEvent(bar_.get(), &escape);
  // A key event starts out accepted and QWidget's own handler would ignore it, so this shows that
  // the bar kept the key from reaching a parent. The second half uses a fresh event for the same
  // reason.
  EXPECT_TRUE(escape.isAccepted());
  EXPECT_EQ(ended.size(), 0);
  startCapturing();
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(bar_.get(), &again);
  EXPECT_EQ(ended.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(fake_->path)) << "cancel deletes the file";
}

TEST_F(VoiceRecordBarTest, SetRecorderCancelsOnlyWhenItChanges) {
  startCapturing();
  QSignalSpy ended(bar_.get(), &VoiceRecordBar::ended);
  // The same recorder with the same folder changes nothing. A new folder alone counts as a change
  // and cancels the recording.
  bar_->setRecorder(recorder_, dir_.path());
  EXPECT_TRUE(bar_->isRecording());
  bar_->setRecorder(recorder_, dir_.path() + QStringLiteral("/other"));
  EXPECT_FALSE(bar_->isRecording());
  EXPECT_EQ(ended.size(), 1);
  EXPECT_FALSE(recorder_->isRecording());
}

// Losing the recorder ends the recording once. The bar then holds null, and cancel(), send() and
// start() have to cope with that.
TEST_F(VoiceRecordBarTest, EndsCleanlyWhenTheRecorderGoesAway) {
  startCapturing();
  QSignalSpy ended(bar_.get(), &VoiceRecordBar::ended);
  delete recorder_.data();
  EXPECT_EQ(ended.size(), 1);
  EXPECT_FALSE(bar_->isRecording());
  bar_->cancel();
  bar_->send();
  EXPECT_FALSE(bar_->start());
  EXPECT_EQ(bar_->recorder(), nullptr);
}

// Destroying the bar cancels its recording and deletes the file; otherwise the shared recorder
// would stay busy and refuse the next bar.
TEST_F(VoiceRecordBarTest, ABarThatGoesAwayWhileRecordingFreesTheSharedRecorder) {
  startCapturing();
  const QString path = fake_->path;
  bar_.reset();
  EXPECT_FALSE(recorder_->isRecording());
  EXPECT_FALSE(QFileInfo::exists(path));
  VoiceRecordBar next(test::englishTexts(), nullptr);
  next.setRecorder(recorder_, dir_.path());
  EXPECT_TRUE(next.start());
  next.cancel();
}

TEST_F(VoiceRecordBarTest, FailuresBecomeNotices) {
  struct Case {
    bool grant;
    bool input;
    const char* text;
  };
  for (const Case c : {Case{false, true, "No microphone permission. Allow Tessavo in System Settings → Privacy & Security → Microphone"},
                       Case{true, false, "No microphone found"}}) {
    // The answer is queued on the context object, so it comes after start() has returned. That is
    // why start() still returns true here and the failure shows up only as a notice after the
    // events have run.
    recorder_->setPermissionRequester([grant = c.grant](QObject* ctx, std::function<void(bool)> answer) {
      QMetaObject::invokeMethod(ctx, [answer, grant] { answer(grant); }, Qt::QueuedConnection);
    });
    fake_->input = c.input;
    QSignalSpy notice(bar_.get(), &VoiceRecordBar::notice);
    QSignalSpy ended(bar_.get(), &VoiceRecordBar::ended);
    ASSERT_TRUE(bar_->start());
    test::spinEvents();
    EXPECT_EQ(ended.size(), 1);
    ASSERT_EQ(notice.size(), 1);
    EXPECT_EQ(notice.at(0).at(0).toString(), QString::fromUtf8(c.text));
  }
}

TEST_F(VoiceRecordBarTest, NoRecorderMeansNoStart) {
  bar_->setRecorder(nullptr, dir_.path());
  EXPECT_FALSE(bar_->start());
  EXPECT_FALSE(bar_->isVisible());
}

}  // namespace
}  // namespace pellumo::desktop
