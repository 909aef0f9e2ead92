/*
 * Runs LoopingVideoPipeline on small clips written to a temporary folder and watches its signals:
 * frames while it plays, one failure when a file cannot be used. The tests cover looping and
 * pausing, bad files, frames too costly to decode, and deletion in the middle of loading. As
 * decoding goes on in the background, each test waits for a condition with a time limit, and then
 * waits a little longer where it must show that nothing more arrives.
 */
#include "desktop/ui/looping_video_pipeline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/mjpeg_avi.h"
#include "tests/support/peak_memory.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Returns an empty path if the file cannot be opened or fully written, which callers can assert
// on. The file is closed on return, so the clip is complete before a pipeline opens it.
QString writeClip(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return path;
}

// Six frames at ten per second: more than six frames means the clip started over.
TEST(LoopingVideoPipeline, LoopsAndDeliversFramesOnTheGuiThread) {
    test::qtApp();
    QTemporaryDir dir;
    const QString path = writeClip(dir, QStringLiteral("loop.avi"), test::mjpegAviBytes(64, 48, 6));
    ASSERT_FALSE(path.isEmpty());
    // The second argument caps the frame size. This clip is smaller than 480, so its frames must
    // come at 64 x 48 and not enlarged.
    LoopingVideoPipeline pipeline(path, 480);
    QSize size;
    int frames = 0;
    bool onGuiThread = true;
    // Connected without a context object, so the lambda runs in whatever thread emits the signal;
    // a context would move the call to its own thread and hide a wrong one. One frame from another
    // thread leaves onGuiThread false for good.
    QObject::connect(&pipeline, &LoopingVideoPipeline::frameReady, [&](const QImage& image) {
        size = image.size();
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        ++frames;
    });
    QSignalSpy failures(&pipeline, &LoopingVideoPipeline::failed);
    pipeline.play();
    EXPECT_TRUE(pipeline.isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames > 9; }, 8000)) << frames << " frames";
    EXPECT_EQ(size, QSize(64, 48));
    EXPECT_TRUE(onGuiThread);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_FALSE(pipeline.hasError());
    pipeline.pause();
    // Lets frames already on their way arrive before the count is taken. The 400 ms after it would
    // bring about four more at ten per second if the clip were still running.
    QTest::qWait(100);
    const int paused = frames;
    QTest::qWait(400);
    EXPECT_EQ(frames, paused) << "no frames while paused";
}

TEST(LoopingVideoPipeline, UnreadableFileFailsOnceWithoutFrames) {
    test::qtApp();
    QTemporaryDir dir;
    const QString path = writeClip(dir, QStringLiteral("broken.avi"), QByteArray(4096, '\x5a'));
    ASSERT_FALSE(path.isEmpty());
    // Two different causes, contents that are no video and a file that is not there, must end in
    // the same single failure.
    for (const QString& file : {path, QDir(dir.path()).filePath(QStringLiteral("missing.avi"))}) {
        LoopingVideoPipeline pipeline(file, 480);
        QSignalSpy frames(&pipeline, &LoopingVideoPipeline::frameReady);
        QSignalSpy failures(&pipeline, &LoopingVideoPipeline::failed);
        pipeline.play();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 5000)) << file.toStdString();
        // Time for a second failure or a late frame to show up before the counts are checked.
        QTest::qWait(200);
        EXPECT_EQ(failures.size(), 1);
        EXPECT_TRUE(frames.isEmpty());
        EXPECT_TRUE(pipeline.hasError());
        // The first argument of the first signal is the message, which must not be empty. value()
        // gives a default where nothing was recorded, so a missing signal fails the check and does
        // not crash.
        EXPECT_FALSE(failures.value(0).value(0).toString().isEmpty());
    }
}

// Loops a few hundred bytes long whose frames would cost gigabytes decoded fail at once, within a
// bound of memory; one within the bound hands out frames no larger than asked.
TEST(LoopingVideoPipeline, HostileFramesFailAndOthersComeAtMostAtTheSizeAsked) {
    test::qtApp();
    QTemporaryDir dir;
    int n = 0;
    for (const test::HostileClip& c : test::kHostileClips) {
        SCOPED_TRACE(c.name);
        const QString path = writeClip(dir, QStringLiteral("v%1.avi").arg(n++), c.bytes());
        // The memory in use is read before the peak is reset and the pipeline built, so what
        // earlier tests left allocated is not counted against this clip.
        const qint64 before = test::residentKb();
        if (!test::resetPeakResident()) ADD_FAILURE() << "the peak of resident memory cannot be measured here";
        {
            LoopingVideoPipeline pipeline(path, 300);
            QSize largest;
            // Keeps the largest width and height seen over all frames, so a single oversized frame
            // is enough to fail the check.
            QObject::connect(&pipeline, &LoopingVideoPipeline::frameReady,
                             [&](const QImage& image) { largest = largest.expandedTo(image.size()); });
            QSignalSpy failures(&pipeline, &LoopingVideoPipeline::failed);
            pipeline.play();
            if (c.refused) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 5000));
                EXPECT_TRUE(largest.isEmpty());
            } else {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !largest.isEmpty(); }, 5000));
                // The longer side is brought down to the 300 asked for and the 4:3 shape kept: 300
                // * 3 / 4 = 225.
                EXPECT_EQ(largest, QSize(300, 225));
                EXPECT_TRUE(failures.isEmpty());
            }
        }
        // Both values are in kilobytes, so the peak may rise by less than 96 MB, for refused clips
        // and played ones alike.
        EXPECT_LT(test::peakResidentKb() - before, 96 * 1024);
    }
}

TEST(LoopingVideoPipeline, DeletedWhileLoadingNeitherHangsNorDeliversLater) {
    test::qtApp();
    QTemporaryDir dir;
    const QString path = writeClip(dir, QStringLiteral("loop.avi"), test::mjpegAviBytes(64, 48, 6));
    int frames = 0;
    for (int i = 0; i < 20; ++i) {
        auto* pipeline = new LoopingVideoPipeline(path, 480);
        QObject::connect(pipeline, &LoopingVideoPipeline::frameReady, [&] { ++frames; });
        pipeline->play();
        // Waits 0, 10, 20 or 30 ms in turn, five rounds of each, so that the deletion meets the
        // pipeline at different stages of loading.
        QTest::qWait(i % 4 * 10);
        delete pipeline;
    }
    // Frames delivered before a deletion are allowed; only the count from here on must stand
    // still.
    const int before = frames;
    QTest::qWait(100);
    EXPECT_EQ(frames, before) << "no frame arrives from a deleted pipeline";
}

}  // namespace
}  // namespace pellumo::desktop
