/*
 * Checks the helpers that choose and draw what a file row, an avatar or a link card shows. Names
 * are mapped to kinds and initials as plain strings, while the picture tests write generated files
 * to a temporary folder and inspect the size, colour and orientation of the pixmaps that come
 * back. Sizes are passed in logical pixels and results are checked in device pixels, so most
 * expected sizes are a product with the ratio. The generated JPEG and GIF files come from the
 * shared list test helpers.
 */
#include "desktop/chat/list/file_icons.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMovie>

#include "tests/desktop/chat/list/list_test_support.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Pixmaps and labels need an application object, so it is created before each test body runs.
class FileIconsTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }
};

TEST_F(FileIconsTest, KindOfName) {
    // Covers upper case, double suffixes, and names without a usable suffix: none at all, a
    // leading dot only, or a trailing dot with nothing after it. Each kind that has a bitmap in
    // the next test appears here at least once.
    const std::pair<const char*, const char*> cases[] = {
        {"Report.DOCX", "word"},  {"archive.tar.gz", "archive"}, {"README", "unknown"}, {".env", "unknown"},
        {"name.", "unknown"},      {"logo.svg", "image"},         {"a.XLSX", "excel"},   {"setup.AppImage", "installer"},
        {"song.opus", "audio"},    {"clip.mkv", "video"},         {"main.cpp", "text"},  {"deck.key", "ppt"},
        {"paper.pdf", "pdf"},      {"x.weird", "unknown"},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(fileKindOfName(QString::fromUtf8(name)), QString::fromUtf8(kind)) << name;
}

TEST_F(FileIconsTest, IconScalePicksNearestBitmap) {
    const QPixmap p = fileIconPixmap(QStringLiteral("a.pdf"), 1.5, QSize(32, 40));
    // 32 × 40 at ratio 1.5 is 48 × 60 device pixels, a scale for which the loop below looks for no
    // bitmap of its own.
    EXPECT_EQ(p.size(), QSize(48, 60));
    EXPECT_DOUBLE_EQ(p.devicePixelRatio(), 1.5);
    // Eleven kinds at three scales, so 33 resources must exist. A missing one loads as a null
    // image of size 0 × 0 and fails the same comparison as one of the wrong size.
    for (const char* kind : {"word", "excel", "ppt", "pdf", "archive", "audio", "video", "text", "installer", "image", "unknown"})
        for (int s = 1; s <= 3; ++s) {
            const QImage image(QStringLiteral(":/file_icons/file_%1@%2x.png").arg(QLatin1String(kind)).arg(s));
            EXPECT_EQ(image.size(), QSize(32 * s, 40 * s)) << kind << s;
        }
    QLabel label;
    setFileIcon(&label, QStringLiteral("a.zip"), false);
    const QString key = label.property("iconKey").toString();
    // The key starts with the file name and the flag, here false written as 0. What follows is
    // left open on purpose, so only the prefix is compared.
    EXPECT_TRUE(key.startsWith(QStringLiteral("file:a.zip|0|")));
}

TEST_F(FileIconsTest, ImageNamesAndInitials) {
    EXPECT_TRUE(isImageFileName(QStringLiteral("scan.TIFF")));
    // An SVG has the kind "image" for its icon, yet it does not count as an image file here. The
    // two functions answer different questions and must not be merged.
    EXPECT_FALSE(isImageFileName(QStringLiteral("logo.svg")));
    EXPECT_FALSE(isImageFileName(QStringLiteral("jpg")));
    // Surrounding spaces are skipped and the letter is upper-cased, also outside ASCII. Blank and
    // null names fall back to a question mark.
    EXPECT_EQ(avatarInitial(QString::fromUtf8("  émile ")), QString::fromUtf8("É"));
    EXPECT_EQ(avatarInitial(QStringLiteral("   ")), QStringLiteral("?"));
    EXPECT_EQ(avatarInitial(QString()), QStringLiteral("?"));
    // This emoji takes two UTF-16 units, so taking just the first QChar would leave half a
    // character.
    EXPECT_EQ(avatarInitial(QString::fromUtf8("😀x")), QString::fromUtf8("😀"));
}

TEST_F(FileIconsTest, ThumbnailsFromPngAndRotatedJpeg) {
    const QString dir = test::testDir(QStringLiteral("thumbs"));
    const QString png = dir + QStringLiteral("/wide.png");
    ASSERT_TRUE(test::patternImage(400, 200).save(png));
    const QPixmap t = thumbnailPixmap(png, QSize(120, 60), 2.0);
    EXPECT_EQ(t.size(), QSize(240, 120));
    EXPECT_TRUE(thumbnailPixmap(dir + QStringLiteral("/missing.png"), QSize(10, 10), 1).isNull());
    EXPECT_TRUE(fileThumbPixmap(QString(), 1).isNull());
    EXPECT_EQ(fileThumbPixmap(png, 1.0).size(), QSize(40, 40));

    // Stored sideways with orientation 6: upright, the red band is on the right of the stored
    // pixels and ends up at the top.
    const QImage sideways = test::patternImage(200, 400).transformed(QTransform().rotate(-90));
    const QString jpeg = test::writeFile(dir, QStringLiteral("portrait.jpg"), test::jpegWithOrientation(sideways, 6));
    const QImage upright = thumbnailPixmap(jpeg, QSize(100, 200), 1.0).toImage();
    ASSERT_EQ(upright.size(), QSize(100, 200));
    // Red fills the top quarter, rows 0 to 49, so row 20 lies well inside it and row 180 well
    // inside the blue. JPEG shifts colours slightly, hence limits instead of exact values.
    const QColor top = upright.pixelColor(50, 20);
    const QColor bottom = upright.pixelColor(50, 180);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 80);
    EXPECT_GT(bottom.blue(), 200);
}

TEST_F(FileIconsTest, AnimatedGifOnlyWithSeveralFrames) {
    const QString dir = test::testDir(QStringLiteral("gif"));
    const QString one = test::writeFile(dir, QStringLiteral("one.gif"), test::gifFrames(1));
    const QString three = test::writeFile(dir, QStringLiteral("three.gif"), test::gifFrames(3));
    // Shows that the one-frame file is a readable GIF, so the negative answer below is about its
    // frame count and not about a broken file.
    EXPECT_FALSE(QImage(one).isNull());
    EXPECT_FALSE(isAnimatedImage(one));
    EXPECT_TRUE(isAnimatedImage(three));
    QLabel label;
    startImageMovie(&label, three, QSize(40, 40));
    // The movie is found as a child of the label, which therefore owns it and destroys it too.
    auto* movie = label.findChild<QMovie*>(QStringLiteral("msgMovie"));
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->state(), QMovie::Running);
    // The first frame has to be on the label at once, since no events have been processed since
    // the start.
    EXPECT_FALSE(label.pixmap().isNull());
}

TEST_F(FileIconsTest, LinkPlaceholder) {
    const QImage light = linkPlaceholderPixmap(2.0, false).toImage();
    EXPECT_EQ(light.size(), QSize(80, 80));
    // Pixel (4, 40) at ratio 2 and pixel (2, 20) at ratio 1 are the same logical point, close to
    // the left edge at half height, so both themes are sampled at the same place.
    EXPECT_EQ(light.pixelColor(4, 40), QColor(QStringLiteral("#E5E6EB")));
    EXPECT_EQ(linkPlaceholderPixmap(1.0, true).toImage().pixelColor(2, 20), QColor(QStringLiteral("#3A3B3D")));
}

}  // namespace
}  // namespace pellumo::desktop
