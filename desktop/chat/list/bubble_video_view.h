// A silent, endlessly looping video over the poster of a video bubble.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace pellumo::desktop {

class LoopingVideoPipeline;

// Plays only while at least half of it is visible in the list and the window is not minimised.
// A row gets its player when it first becomes visible and gives it back when it leaves the screen;
// at most kMaxLivePlayers players exist in the process (the least recently used goes first).
class BubbleVideoView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxLivePlayers = 4;
    static constexpr int kCheckIntervalMs = 300;
    // The smallest bound of the loop's frames, for a view not laid out yet.
    static constexpr int kMinLoopFrameSide = 256;

    explicit BubbleVideoView(QWidget* parent);
    ~BubbleVideoView() override;

    // Starts, re-targets or stops (empty path) the loop.
    void setSource(const QString& path, const QString& caption);

    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] bool isPlaying() const { return playing_; }
    [[nodiscard]] bool hasPlayer() const { return player_ != nullptr; }
    [[nodiscard]] bool hasFrame() const { return !frame_.isNull(); }
    // The visibility check of the timer, run at once.
    void checkVisibility();

    [[nodiscard]] static int livePlayers();
    // Reduced motion: true keeps every loop off. The default reads PELLUMO_REDUCE_MOTION, then the
    // desktop's animation setting.
    static void setReduceMotionHook(std::function<bool()> hook);
    [[nodiscard]] static bool reduceMotion();

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ensurePlayer();
    void releasePlayer();
    void play();
    void pause();
    void onFrame(const QImage& image);
    [[nodiscard]] int loopFrameSide() const;

    QString path_;
    QString caption_;
    QImage frame_;
    bool playing_ = false;
    LoopingVideoPipeline* player_ = nullptr;
    QTimer timer_;
};

// At least half of the widget lies inside its window and the viewport of its nearest scroll area.
[[nodiscard]] bool isShownInViewport(const QWidget* widget);

}  // namespace pellumo::desktop
