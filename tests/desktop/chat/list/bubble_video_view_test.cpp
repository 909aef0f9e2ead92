#include "desktop/chat/list/bubble_video_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/chat/list/bubble_content.h"
#include "desktop/chat/list/message_list_view.h"
#include "tests/desktop/chat/list/list_test_support.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class BubbleVideoViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
        test::qtApp();
        BubbleVideoView::setReduceMotionHook([] { return false; });
        video = test::writeFile(test::testDir(QStringLiteral("video")), QStringLiteral("tiny.avi"), test::mjpegAviBytes(64, 48, 6));
    }
    void TearDown() override { BubbleVideoView::setReduceMotionHook({}); }
    QString video;
};

// A scroll area of height 200 holding picture labels of 100 px, one per row.
struct Strip {
    explicit Strip(int count) {
        area.setFrameShape(QFrame::NoFrame);
        area.resize(200, 200);
        auto* content = new QWidget;
        auto* box = new QVBoxLayout(content);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel;
            label->setFixedSize(100, 100);
            box->addWidget(label);
            labels << label;
        }
        area.setWidget(content);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.show();
        QCoreApplication::processEvents();
    }
    QScrollArea area;
    QList<QLabel*> labels;
};

TEST_F(BubbleVideoViewTest, HalfVisibleRule) {
    Strip strip(4);
    // Viewport 0..200; label 2 covers 200..300. Scrolling by 49 shows 49 %, by 50 exactly half.
    strip.area.verticalScrollBar()->setValue(49);
    QCoreApplication::processEvents();
    EXPECT_FALSE(isShownInViewport(strip.labels[2]));
    strip.area.verticalScrollBar()->setValue(50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isShownInViewport(strip.labels[2]));
    EXPECT_FALSE(isShownInViewport(nullptr));
}

TEST_F(BubbleVideoViewTest, PlayerOnlyWhileVisible) {
    Strip strip(6);
    auto* visible = new BubbleVideoView(strip.labels[0]);
    auto* offscreen = new BubbleVideoView(strip.labels[5]);
    visible->setSource(video, QStringLiteral("0:01"));
    offscreen->setSource(video, QStringLiteral("0:01"));
    EXPECT_TRUE(visible->isPlaying());
    EXPECT_TRUE(visible->hasPlayer());
    EXPECT_FALSE(offscreen->isPlaying());
    EXPECT_FALSE(offscreen->hasPlayer()) << "no player before the row is first visible";
    strip.area.verticalScrollBar()->setValue(strip.area.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    visible->checkVisibility();
    offscreen->checkVisibility();
    EXPECT_FALSE(visible->hasPlayer()) << "released once off screen";
    EXPECT_TRUE(offscreen->hasPlayer());
    offscreen->setSource(QString(), QString());
    EXPECT_FALSE(offscreen->hasPlayer());
    EXPECT_EQ(BubbleVideoView::livePlayers(), 0);
}

TEST_F(BubbleVideoViewTest, PoolKeepsAtMostFourLivePlayers) {
    Strip strip(8);
    strip.area.resize(200, 900);  // everything visible
    QCoreApplication::processEvents();
    QList<BubbleVideoView*> views;
    for (QLabel* label : strip.labels) {
        auto* v = new BubbleVideoView(label);
        v->setSource(video, QString());
        views << v;
        EXPECT_LE(BubbleVideoView::livePlayers(), BubbleVideoView::kMaxLivePlayers);
    }
    EXPECT_EQ(BubbleVideoView::livePlayers(), 4);
    EXPECT_FALSE(views[0]->hasPlayer()) << "the least recently used went first";
    EXPECT_TRUE(views[7]->hasPlayer());
    for (auto* v : views) delete v;
    EXPECT_EQ(BubbleVideoView::livePlayers(), 0);
}

TEST_F(BubbleVideoViewTest, ReducedMotionAndAutoplayOffStop) {
    Strip strip(1);
    BubbleVideoView::setReduceMotionHook([] { return true; });
    auto* v = new BubbleVideoView(strip.labels[0]);
    v->setSource(video, QString());
    EXPECT_TRUE(v->path().isEmpty());
    EXPECT_FALSE(v->hasPlayer());
    BubbleVideoView::setReduceMotionHook([] { return false; });
    strip.labels[0]->setProperty("loopVideoPath", video);
    applyAutoplay(strip.labels[0], true);
    EXPECT_TRUE(v->isPlaying());
    applyAutoplay(strip.labels[0], false);
    EXPECT_FALSE(v->isPlaying());
    EXPECT_FALSE(v->isVisible());
}

TEST_F(BubbleVideoViewTest, ListRowsOfFiftyVideosStayWithinPool) {
    MessageListView view(test::englishI18n());
    view.resize(500, 600);
    view.show();
    MessageItems items;
    for (int i = 0; i < 50; ++i) {
        MessageItem m = test::item(QStringLiteral("v%1").arg(i), quint64(i + 1), 1'750'000'000'000 + i, i % 2, MessageItem::KindVideo,
                                   QStringLiteral("clip.avi"));
        m.localPath = video;
        m.thumbnail = test::patternImage(64, 48);
        m.displaySize = QSize(160, 120);
        m.durationText = QStringLiteral("0:01");
        items << m;
    }
    view.setItems(items);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    for (auto* v : view.findChildren<BubbleVideoView*>()) v->checkVisibility();
    EXPECT_LE(BubbleVideoView::livePlayers(), 4);
    EXPECT_GE(BubbleVideoView::livePlayers(), 1);
    int withPlayer = 0;
    for (auto* v : view.findChildren<BubbleVideoView*>())
        if (v->hasPlayer()) {
            ++withPlayer;
            EXPECT_TRUE(isShownInViewport(v->parentWidget()));
        }
    EXPECT_EQ(withPlayer, BubbleVideoView::livePlayers());
}

TEST_F(BubbleVideoViewTest, VisibleLoopShowsFramesAndKeepsTheLastOneOffScreen) {
    Strip strip(6);
    auto* v = new BubbleVideoView(strip.labels[0]);
    v->setSource(video, QStringLiteral("0:01"));
    ASSERT_TRUE(v->isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return v->hasFrame() && v->isVisible(); }, 5000));
    strip.area.verticalScrollBar()->setValue(strip.area.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    v->checkVisibility();
    EXPECT_FALSE(v->hasPlayer());
    EXPECT_FALSE(v->isVisible());
    EXPECT_TRUE(v->hasFrame()) << "the last frame stays for when the row returns";
}

}  // namespace
}  // namespace pellumo::desktop
