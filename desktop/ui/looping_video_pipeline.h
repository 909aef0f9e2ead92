// A silent video decoded in a loop, handing its frames to the GUI thread as images.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace pellumo::desktop {

// Nothing here waits for the GUI thread: the decoder threads only copy the newest frame and post it,
// and every state change is made from the GUI thread. Loading starts with play() and never seeks
// before the end of the stream is reached.
class LoopingVideoPipeline : public QObject {
    Q_OBJECT

public:
    static constexpr int kBusPollMs = 40;

    // Frames come scaled by the pipeline to at most maxSide pixels on their longer side, so that none
    // is made as a picture larger than where it shows. A video past the decode bound
    // (guardVideoDecoders) fails at once.
    LoopingVideoPipeline(const QString& path, int maxSide, QObject* parent = nullptr);
    ~LoopingVideoPipeline() override;

    void play();
    void pause();

    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] bool hasError() const { return failed_; }
    [[nodiscard]] bool isPlaying() const { return playing_; }

    // Called on a decoder thread: keeps the newest frame and posts one delivery at a time.
    void takeFrame(QImage image);

signals:
    void frameReady(const QImage& frame);
    // Sent once; the pipeline stays stopped afterwards.
    void failed(const QString& message);

private:
    void build();
    void pollBus();
    void fail(const QString& message);
    void deliverFrame();

    QString path_;
    int maxSide_;
    void* pipeline_ = nullptr;  // GstElement*
    QTimer busTimer_;
    bool playing_ = false;
    bool failed_ = false;
    std::mutex frameMutex_;
    QImage pending_;
    std::atomic<bool> posted_{false};
};

}  // namespace pellumo::desktop
