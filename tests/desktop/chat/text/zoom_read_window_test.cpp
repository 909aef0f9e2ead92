#include "desktop/chat/text/zoom_read_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class ZoomReadWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }
};

void ctrlWheel(QWidget* target, int dy) {
    QWheelEvent e(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, dy), Qt::NoButton,
                  Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

TEST_F(ZoomReadWindowTest, KeysZoomWithinLimits) {
    auto* w = new ZoomReadWindow(QStringLiteral("text"), QStringLiteral("Enlarge"));
    EXPECT_EQ(w->fontPx(), 32);
    for (int i = 0; i < 10; ++i) QTest::keyClick(w, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(w->fontPx(), 72);
    QTest::keyClick(w, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(w->fontPx(), 68);
    QTest::keyClick(w, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(w->fontPx(), 72);
    for (int i = 0; i < 20; ++i) QTest::keyClick(w, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(w->fontPx(), 16);
    QTest::keyClick(w, Qt::Key_Plus);
    EXPECT_EQ(w->fontPx(), 16) << "without Ctrl nothing zooms";
    EXPECT_TRUE(w->textLabel()->styleSheet().contains(QStringLiteral("font-size: 16px")));
    delete w;
}

TEST_F(ZoomReadWindowTest, WheelStepsByFourAndZeroDeltaIgnored) {
    auto* w = new ZoomReadWindow(QStringLiteral("text"), QStringLiteral("Enlarge"));
    ctrlWheel(w->textLabel(), 720);
    EXPECT_EQ(w->fontPx(), 36);
    ctrlWheel(w->textLabel(), -15);
    EXPECT_EQ(w->fontPx(), 32);
    ctrlWheel(w->textLabel(), 0);
    EXPECT_EQ(w->fontPx(), 32);
    delete w;
}

TEST_F(ZoomReadWindowTest, EscAndDoubleClickWithoutSelectionClose) {
    QPointer<ZoomReadWindow> w = new ZoomReadWindow(QStringLiteral("a few words"), QStringLiteral("Enlarge"));
    w->show();
    w->textLabel()->setSelection(0, 3);
    QTest::mouseDClick(w->textLabel(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w) << "a double-click with a selection goes to the label";
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
}

TEST_F(ZoomReadWindowTest, PlainTextOnly) {
    ZoomReadWindow w(QStringLiteral("<b>bold</b>"), QStringLiteral("Enlarge"));
    EXPECT_EQ(w.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
}

}  // namespace
}  // namespace pellumo::desktop
