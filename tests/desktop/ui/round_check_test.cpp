/*
 * Checks a round check box by exact numbers and by its pixels. Boxes are built without a parent
 * from a left offset and a height; their size and ring rectangle are compared first, then they are
 * rendered to transparent images whose pixels are read. The fixture creates the application before
 * each test, since a widget cannot exist without one.
 */
#include "desktop/ui/round_check.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class RoundCheckTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }
};

TEST_F(RoundCheckTest, GeometryFromOffsetAndHeight) {
    struct Case {
        int x;
        int height;
        QSize size;
        QRectF indicator;
    };
    // The width is the offset plus 15 and the ring is centred in the height: 6 and 37 put its top
    // at (37 - 15) / 2 + 0.5 = 11.5.
    const Case cases[] = {
        {6, 37, QSize(21, 37), QRectF(6.5, 11.5, 14, 14)},
        {0, 40, QSize(15, 40), QRectF(0.5, 13.0, 14, 14)},
        {0, 15, QSize(15, 15), QRectF(0.5, 0.5, 14, 14)},
    };
    for (const Case& c : cases) {
        RoundCheck box(nullptr, c.x, c.height);
        EXPECT_EQ(box.size(), c.size);
        EXPECT_EQ(box.minimumSize(), c.size);
        EXPECT_EQ(box.indicatorRect(), c.indicator);
    }
}

QImage render(RoundCheck& box) {
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground, whatever the box does not paint stays at alpha 0.
    box.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(RoundCheckTest, CheckedDiscInHighlightAndFainterDisabledRing) {
    RoundCheck box(nullptr, 6, 37);
    box.setChecked(true);
    const QImage checked = render(box);
    const QColor centreLeft = checked.pixelColor(13, 14);
    EXPECT_EQ(centreLeft.rgb(), QApplication::palette().color(QPalette::Highlight).rgb());
    box.setChecked(false);
    const QImage enabled = render(box);
    box.setEnabled(false);
    const QImage disabled = render(box);
    EXPECT_EQ(enabled.pixelColor(13, 18).alpha(), 0) << "no fill inside the ring";
    int ringEnabled = 0;
    int ringDisabled = 0;
    // The ring's left edge is at x = 6.5, so its stroke is shared by columns 6 and 7; their alphas
    // are added and the strongest row counts.
    for (int y = 0; y < 37; ++y) {
        ringEnabled = std::max(ringEnabled, enabled.pixelColor(6, y).alpha() + enabled.pixelColor(7, y).alpha());
        ringDisabled = std::max(ringDisabled, disabled.pixelColor(6, y).alpha() + disabled.pixelColor(7, y).alpha());
    }
    EXPECT_GT(ringEnabled, ringDisabled);
    box.setChecked(true);
    EXPECT_EQ(render(box), checked) << "a disabled checked box looks the same";
}

}  // namespace
}  // namespace pellumo::desktop
