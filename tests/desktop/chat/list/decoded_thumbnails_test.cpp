/*
 * Tests the process-wide cache of decoded thumbnails, first through direct calls and then through
 * message rows that draw pictures from files. The direct tests write a file, ask for a thumbnail
 * and compare the cache's render, hit and entry counters. The row tests put image items into a
 * shown MessageListView, force paints by grabbing widgets and read the label's pixmap next to the
 * same counters. Large or malformed files go through background decoding, so those tests paint
 * first, wait for the workers to go idle and then look again. Because the cache is shared state,
 * the fixture clears it around each test.
 */
#include "desktop/chat/list/decoded_thumbnails.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>

#include "desktop/chat/list/file_icons.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/list/picture_decoder.h"
#include "tests/desktop/chat/list/list_test_support.h"
#include "desktop/ui/picture_loader.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Send times count from here in milliseconds. The views' clocks stand at this value plus
// 3'600'000, one hour later, so what the rows show does not depend on the day the tests run.
constexpr qint64 kThumbBase = 1'750'000'000'000;

// Encodes the test pattern in memory: the top quarter is red and the rest is blue. The centre of
// such a picture is therefore blue, which the row tests use to recognise it.
QByteArray pngBytes(int w, int h) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    test::patternImage(w, h).save(&buffer, "PNG");
    return out;
}

class DecodedThumbnailsTest : public ::testing::Test {
protected:
    // The application object comes first because pixmaps need one. Clearing the cache here as well
    // as in TearDown keeps entries left by other code in the process out of the counts.
    void SetUp() override {
        test::qtApp();
        cache().clear();
        cache().setMaxBytes(DecodedThumbnails::kDefaultMaxBytes);
        dir = test::testDir(QStringLiteral("decoded-thumbs"));
    }
    void TearDown() override {
        cache().clear();
        // KeptBytesStayWithinTheBound lowers the limit on the shared object, so it is put back
        // here; otherwise later tests would run with a cache too small to keep anything.
        cache().setMaxBytes(DecodedThumbnails::kDefaultMaxBytes);
    }
    static DecodedThumbnails& cache() { return DecodedThumbnails::shared(); }
    QString dir;
};

TEST_F(DecodedThumbnailsTest, TheSameFileAtTheSameSizeIsDecodedOnce) {
    const QString path = test::writeFile(dir, QStringLiteral("once.png"), pngBytes(400, 300));
    const QPixmap first = thumbnailPixmap(path, QSize(120, 90), 1.0);
    ASSERT_FALSE(first.isNull());
    // The absolute counts in this test hold only when counting starts from zero, not from what an
    // earlier test rendered.
    EXPECT_EQ(cache().renderCount(), 1u);
    const QPixmap again = thumbnailPixmap(path, QSize(120, 90), 1.0);
    EXPECT_EQ(cache().renderCount(), 1u);
    EXPECT_EQ(cache().hitCount(), 1u);
    // Compared as images because the pixels have to match, whether or not the two pixmaps share
    // their data.
    EXPECT_EQ(again.toImage(), first.toImage());
    EXPECT_DOUBLE_EQ(again.devicePixelRatio(), 1.0);

    // Another size, ratio or kind of rendering is a rendering of its own.
    EXPECT_EQ(thumbnailPixmap(path, QSize(60, 45), 1.0).size(), QSize(60, 45));
    // The size asked for is in logical pixels and the result is in device pixels: 120 × 90 at
    // ratio 2.0 gives 240 × 180.
    EXPECT_EQ(thumbnailPixmap(path, QSize(120, 90), 2.0).size(), QSize(240, 180));
    EXPECT_EQ(fileThumbPixmap(path, 1.0).size(), QSize(40, 40));
    // One rendering from the start of the test plus the three variants above. The entry count
    // below is also 4, so no variant replaced another.
    EXPECT_EQ(cache().renderCount(), 4u);
    EXPECT_EQ(cache().count(), 4);
}

TEST_F(DecodedThumbnailsTest, AFileWrittenAgainIsDecodedAgain) {
    const QString path = test::writeFile(dir, QStringLiteral("rewritten.png"), pngBytes(400, 300));
    const QImage before = thumbnailPixmap(path, QSize(100, 100), 1.0).toImage();
    // Same dimensions as the first picture, so only the file's content tells the two apart, not
    // the size of the result.
    QImage other(400, 300, QImage::Format_RGB32);
    other.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    other.save(&buffer, "PNG");
    // writeFile truncates, so the new bytes land under the very same path. A cache that looked at
    // path and size alone would hand back the old picture here.
    test::writeFile(dir, QStringLiteral("rewritten.png"), bytes);

    const QImage after = thumbnailPixmap(path, QSize(100, 100), 1.0).toImage();
    EXPECT_EQ(cache().renderCount(), 2u);
    EXPECT_NE(after, before);
    // PNG is lossless and the picture is one flat colour, so an exact comparison works. In the
    // first version this pixel lay in the blue part.
    EXPECT_EQ(after.pixelColor(50, 50), QColor(Qt::darkGreen));
}

TEST_F(DecodedThumbnailsTest, UnreadableFilesAreNotKept) {
    const QString broken = test::writeFile(dir, QStringLiteral("broken.png"), "not a picture");
    // Two ways to fail: a file that exists but holds no picture, and a path with no file behind
    // it.
    for (const QString& path : {broken, dir + QStringLiteral("/missing.png")}) {
        const quint64 before = cache().renderCount();
        EXPECT_TRUE(thumbnailPixmap(path, QSize(50, 50), 1.0).isNull());
        EXPECT_TRUE(thumbnailPixmap(path, QSize(50, 50), 1.0).isNull());
        // Both attempts count as renderings, so a failure is tried afresh each time. A file that
        // is still being written or downloaded can thus show up later under the same path.
        EXPECT_EQ(cache().renderCount(), before + 2) << path.toStdString();
    }
    EXPECT_EQ(cache().count(), 0);
    // An empty path also gives a null pixmap instead of failing in some other way.
    EXPECT_TRUE(thumbnailPixmap(QString(), QSize(50, 50), 1.0).isNull());
}

TEST_F(DecodedThumbnailsTest, KeptBytesStayWithinTheBound) {
    const QString path = test::writeFile(dir, QStringLiteral("bounded.png"), pngBytes(400, 300));
    // Each 100 × 100 rendering holds 40 000 bytes; the bound fits two of them.
    cache().setMaxBytes(90'000);
    // Six widths from 100 to 105 make six distinct entries. The two newest take 104 × 100 × 4 +
    // 105 × 100 × 4 = 83 600 bytes; a third of 41 200 would make 124 800 and break the bound.
    for (int side = 100; side < 106; ++side) EXPECT_FALSE(thumbnailPixmap(path, QSize(side, 100), 1.0).isNull());
    EXPECT_LE(cache().usedBytes(), 90'000);
    EXPECT_EQ(cache().count(), 2);
    // The oldest rendering was dropped and is decoded again; the newest is still kept.
    const quint64 renders = cache().renderCount();
    (void)thumbnailPixmap(path, QSize(105, 100), 1.0);
    // Width 105 was rendered last, so it is served from the cache and the counter stands still.
    EXPECT_EQ(cache().renderCount(), renders);
    (void)thumbnailPixmap(path, QSize(100, 100), 1.0);
    // Width 100 was pushed out by the later ones, so asking for it costs one more rendering.
    EXPECT_EQ(cache().renderCount(), renders + 1);
    // A rendering larger than the whole bound is returned but not kept.
    cache().setMaxBytes(1000);
    // Lowering the bound takes effect at once: entries that no longer fit are dropped by the call
    // itself, not at the next insertion.
    EXPECT_EQ(cache().count(), 0);
    EXPECT_FALSE(thumbnailPixmap(path, QSize(100, 100), 1.0).isNull());
    EXPECT_EQ(cache().count(), 0);
}

TEST_F(DecodedThumbnailsTest, APictureRowBuiltAgainDoesNotReadTheFileAgain) {
    const QString path = test::writeFile(dir, QStringLiteral("row.png"), pngBytes(800, 600));
    MessageListView view(test::englishI18n());
    view.setClock([] { return kThumbBase + 3'600'000; });
    view.resize(600, 500);
    view.show();
    // Several rounds are run because handling one event can post others, such as a layout followed
    // by a paint. Deferred deletions are sent explicitly, since processEvents called outside a
    // running event loop leaves them queued and released rows would linger.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    MessageItems items;
    MessageItem picture = test::item(QStringLiteral("pic"), 1, kThumbBase, true, MessageItem::KindImage, QStringLiteral("row.png"));
    picture.localPath = path;
    picture.displaySize = QSize(160, 120);
    items << picture;
    // 299 text messages after the picture make the list far taller than the 500 pixel view, so
    // scrolling to the end takes the picture row well out of range.
    for (int i = 2; i <= 300; ++i) items << test::item(QStringLiteral("k%1").arg(i), quint64(i), kThumbBase + i * 30'000);
    view.setItems(items);
    settle();
    const auto scrollTo = [&](int value) {
        view.verticalScrollBar()->setValue(value);
        settle();
    };
    scrollTo(0);
    ASSERT_TRUE(view.isRowBuilt(QStringLiteral("pic")));

    // The row is looked up on each call because releasing and rebuilding it replaces the widgets,
    // and a stored pointer would dangle. The lookup result is used unchecked, so callers first
    // assert that the row is built.
    const auto pictureShown = [&] {
        auto* image = view.rowOfKey(QStringLiteral("pic"))->findChild<QLabel*>(QStringLiteral("msgImage"));
        return image != nullptr && !image->pixmap().isNull();
    };
    EXPECT_TRUE(pictureShown());
    // An 800 × 600 picture counts as quick to decode, so it is there right after painting and no
    // wait for a worker is needed. The count is stored now to compare with the one after the
    // rebuild.
    const quint64 renders = cache().renderCount();
    EXPECT_GE(renders, 1u);

    // Scrolled far away the row is released; back near it the row is built again from the item.
    scrollTo(view.verticalScrollBar()->maximum());
    ASSERT_FALSE(view.isRowBuilt(QStringLiteral("pic")));
    scrollTo(0);
    ASSERT_TRUE(view.isRowBuilt(QStringLiteral("pic")));
    EXPECT_TRUE(pictureShown());
    // The rebuilt row shows its picture although nothing was rendered in between; the hit counter
    // below confirms that it came from the cache.
    EXPECT_EQ(cache().renderCount(), renders);
    EXPECT_GE(cache().hitCount(), 1u);
}

TEST_F(DecodedThumbnailsTest, APictureRowReadsItsFileOnlyWhenFirstPainted) {
    const QString path = test::writeFile(dir, QStringLiteral("unseen.png"), pngBytes(800, 600));
    MessageListView view(test::englishI18n());
    view.setClock([] { return kThumbBase + 3'600'000; });
    view.resize(600, 500);
    view.show();
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    MessageItems items;
    for (int i = 1; i <= 80; ++i) items << test::item(QStringLiteral("k%1").arg(i), quint64(i), kThumbBase + i * 30'000);
    MessageItem picture = test::item(QStringLiteral("pic"), 100, kThumbBase + 50 * 30'000, true, MessageItem::KindImage, QStringLiteral("unseen.png"));
    picture.localPath = path;
    picture.displaySize = QSize(160, 120);
    // Index 50 places the picture right after k50, whose send time it shares, with 30 more
    // messages below it.
    items.insert(50, picture);
    view.setItems(items);
    settle();

    // Scrolled so that the picture row sits just above the viewport: built, but not on screen.
    QWidget* row = view.rowOfKey(QStringLiteral("pic"));
    ASSERT_NE(row, nullptr);
    // rowTop is measured from the top of the viewport. Adding it and the row height to the scroll
    // value puts the row's lower edge at the top, and 40 more pixels move it out of sight. With
    // value 1000, top -300 and height 130 the new value is 870, and the row then spans -170 to
    // -40.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + view.rowTop(QStringLiteral("pic")) + row->height() + 40);
    settle();
    ASSERT_TRUE(view.isRowBuilt(QStringLiteral("pic")));
    // Looked up again because scrolling may have released the row and built a new one, which would
    // leave the earlier pointer stale.
    row = view.rowOfKey(QStringLiteral("pic"));
    ASSERT_NE(row, nullptr);
    // Guards the premise of the test: if any part of the row were on screen, a paint could already
    // have read the file.
    ASSERT_LT(view.rowTop(QStringLiteral("pic")) + row->height(), 0);
    auto* image = row->findChild<QLabel*>(QStringLiteral("msgImage"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->pixmap().isNull());
    EXPECT_EQ(cache().renderCount(), 0u) << "a row that was never painted has not read its file";
    // The row takes its size from the item, not from the picture.
    EXPECT_EQ(image->size(), QSize(160, 120));
    // Size hint and height are noted before the first paint, so the end of the test can show that
    // the arriving picture does not shift the list.
    const QSize rowHint = row->sizeHint();
    const int rowHeight = row->height();

    // Painting it (here a grab, as galleries do) reads the file once.
    const QImage shot = row->grab().toImage();
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_EQ(cache().renderCount(), 1u);
    EXPECT_EQ(image->size(), QSize(160, 120));
    const QPoint centre = image->mapTo(row, image->rect().center());
    // Widget coordinates are logical while the image is in device pixels. At ratio 2 a centre of
    // (100, 70) is read at (200, 140).
    const QColor seen = shot.pixelColor(int(centre.x() * shot.devicePixelRatio()), int(centre.y() * shot.devicePixelRatio()));
    EXPECT_GT(seen.blue(), 200) << "the grab shows the picture itself";
    EXPECT_LT(seen.red(), 60);
    (void)row->grab();
    settle();
    // A second grab and a round of events reuse the pixmap already on the label.
    EXPECT_EQ(cache().renderCount(), 1u);
    EXPECT_EQ(row->sizeHint(), rowHint);
    EXPECT_EQ(row->height(), rowHeight);
}

// A camera-sized picture never holds the paint that first shows its row: the row paints its
// placeholder, the file is decoded on a worker, and the picture appears when it is ready. A row
// that shows another picture by then does not take the late result.
TEST_F(DecodedThumbnailsTest, ALargePictureIsDecodedAfterThePaintAndALateResultIsDropped) {
    // Blue below a red top quarter, and all red: the centre tells which file is shown.
    const QString first = test::writeFile(dir, QStringLiteral("large-blue.png"), pngBytes(1600, 1000));
    QByteArray otherBytes;
    QBuffer buffer(&otherBytes);
    buffer.open(QIODevice::WriteOnly);
    // Same size as the blue file, so both take the slow path and differ only in colour.
    QImage redCentre(1600, 1000, QImage::Format_RGB32);
    redCentre.fill(Qt::red);
    redCentre.save(&buffer, "PNG");
    const QString second = test::writeFile(dir, QStringLiteral("large-red.png"), otherBytes);
    // Preconditions: if this file counted as quick, it would be decoded inside the paint and the
    // checks for an empty label below would test nothing. The small one shows that the limit lies
    // between 800 × 600 and 1600 × 1000.
    ASSERT_FALSE(PictureDecoder::decodesQuickly(first));
    ASSERT_TRUE(PictureDecoder::decodesQuickly(test::writeFile(dir, QStringLiteral("small.png"), pngBytes(800, 600))));
    // A small picture in a 16 MiB file (a photo with its camera's data after it) goes to a worker too.
    ASSERT_FALSE(PictureDecoder::decodesQuickly(
        test::writeFile(dir, QStringLiteral("small-big-file.png"), pngBytes(800, 600) + QByteArray(16 * 1024 * 1024, '\x5a'))));

    MessageListView view(test::englishI18n());
    view.setClock([] { return kThumbBase + 3'600'000; });
    view.resize(600, 500);
    view.show();
    MessageItem picture = test::item(QStringLiteral("pic"), 1, kThumbBase, true, MessageItem::KindImage, QStringLiteral("large.png"));
    picture.localPath = first;
    picture.displaySize = QSize(160, 120);
    view.setItems({picture});
    QCoreApplication::processEvents();
    QWidget* row = view.rowOfKey(QStringLiteral("pic"));
    ASSERT_NE(row, nullptr);
    auto* image = row->findChild<QLabel*>(QStringLiteral("msgImage"));
    ASSERT_NE(image, nullptr);
    // Grabs the row and returns the colour at the middle of the picture. The grab is also a paint,
    // so some callers discard the colour and use this only to make the row ask for its picture.
    const auto centre = [&] {
        const QImage shot = row->grab().toImage();
        const QPoint c = image->mapTo(row, image->rect().center());
        return shot.pixelColor(int(c.x() * shot.devicePixelRatio()), int(c.y() * shot.devicePixelRatio()));
    };

    struct Step {
        const char* what;
        QString path;
        QColor expected;
    };
    // The order matters: the first step runs the replacement branch, and the second follows the
    // plain route of paint, wait and show.
    const Step steps[] = {{"first picture", first, QColor(Qt::blue)}, {"replaced picture", second, QColor(Qt::red)}};
    for (const Step& step : steps) {
        picture.localPath = step.path;
        ASSERT_TRUE(view.updateItem(picture)) << step.what;
        (void)centre();  // the first paint asks for the decode and does not wait for it
        // The paint has returned but the picture is not there yet, while the label already has its
        // final size from the item.
        EXPECT_TRUE(image->pixmap().isNull()) << step.what;
        EXPECT_EQ(image->size(), QSize(160, 120)) << step.what;
        if (step.path == first) {
            // Replaced while the first decode runs: its result must not reach the row.
            picture.localPath = second;
            ASSERT_TRUE(view.updateItem(picture));
            // No grab comes between the replacement and this wait, so the decode being waited for
            // is that of the blue file. A filled label afterwards would mean its result had landed
            // on an item that now names the red file.
            ASSERT_TRUE(PictureDecoder::shared().waitForIdle(10'000));
            EXPECT_TRUE(image->pixmap().isNull()) << "a late result for another picture is not shown";
            picture.localPath = first;
            ASSERT_TRUE(view.updateItem(picture));
            (void)centre();  // kept in the cache by now: shown at once
            EXPECT_FALSE(image->pixmap().isNull());
            const QColor seen = centre();
            EXPECT_GT(seen.blue(), 200) << step.what;
            EXPECT_LT(seen.red(), 60) << step.what;
            // This step has already checked its colours, and the checks below expect a decode that
            // is still to come.
            continue;
        }
        ASSERT_TRUE(PictureDecoder::shared().waitForIdle(10'000)) << step.what;
        // No events are processed between the wait and this check, so waitForIdle has to have
        // delivered the result to the row by the time it returns.
        EXPECT_FALSE(image->pixmap().isNull()) << step.what;
        const QColor seen = centre();
        // Compares which channels are strong rather than exact values. For the red file this
        // expects red above 200 and blue not.
        EXPECT_EQ(seen.red() > 200, step.expected.red() > 200) << step.what;
        EXPECT_EQ(seen.blue() > 200, step.expected.blue() > 200) << step.what;
    }
    EXPECT_EQ(image->size(), QSize(160, 120));
}

// Pictures a sender may send, as a picture message and as a picture file: none is decoded while
// painting beyond a small one, none larger than its row shows, and none reads a file it points at.
TEST_F(DecodedThumbnailsTest, HostilePicturesInRowsAreDecodedOffThePaintAndNeverShowALocalFile) {
    // A valid picture, so the SVG that refers to it would have something to draw if the reference
    // were followed.
    const QString secret = test::writeFile(dir, QStringLiteral("secret.png"), test::encodedPicture({64, 64}, Qt::red, "PNG"));
    // One file used for both rows. The shown flag says whether a picture may appear once all
    // decoding is done, and it applies to the image row and the file row alike.
    struct Case {
        const char* what;
        QString name;
        QByteArray bytes;
        bool shown;
    };
    // At full size the first file would take 11000 × 11000 × 4 = 484 000 000 bytes, yet it is
    // valid and must end up as a small picture. The other two must leave both rows without one.
    const Case cases[] = {
        {"PNG declaring 11000 x 11000", QStringLiteral("huge.png"), test::bandedPng({11000, 11000}), true},
        {"SVG named .png pointing at a local file", QStringLiteral("pointer.png"), test::svgShowingFile(secret), false},
        {"JPEG cut inside its header", QStringLiteral("cut.jpg"), test::cutJpeg({640, 480}, Qt::blue, 0.05), false},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty cache, so a picture cannot come from the case before.
        cache().clear();
        const QString path = test::writeFile(dir, c.name, c.bytes);
        MessageListView view(test::englishI18n());
        view.setClock([] { return kThumbBase + 3'600'000; });
        view.resize(600, 500);
        view.show();
        MessageItem picture = test::item(QStringLiteral("pic"), 1, kThumbBase, false, MessageItem::KindImage, c.name);
        picture.localPath = path;
        picture.displaySize = QSize(160, 160);
        MessageItem file = test::item(QStringLiteral("file"), 2, kThumbBase + 1000, false, MessageItem::KindFile, c.name);
        file.localPath = path;
        view.setItems({picture, file});
        QCoreApplication::processEvents();
        QWidget* pictureRow = view.rowOfKey(QStringLiteral("pic"));
        QWidget* fileRow = view.rowOfKey(QStringLiteral("file"));
        ASSERT_NE(pictureRow, nullptr) << c.what;
        ASSERT_NE(fileRow, nullptr) << c.what;
        auto* image = pictureRow->findChild<QLabel*>(QStringLiteral("msgImage"));
        auto* icon = fileRow->findChild<QLabel*>(QStringLiteral("msgFileIcon"));
        ASSERT_NE(image, nullptr) << c.what;
        ASSERT_NE(icon, nullptr) << c.what;
        (void)pictureRow->grab();
        EXPECT_TRUE(image->pixmap().isNull()) << c.what << ": nothing large is decoded while painting";
        // The icon label is judged by its fileThumb property, which is expected to be set just
        // when a thumbnail of the file is shown.
        EXPECT_FALSE(icon->property("fileThumb").toBool()) << c.what;
        // Both workers must be idle before the negative cases mean anything: an empty label could
        // otherwise just be a decode that has not finished. The events processed afterwards let
        // results reach the widgets.
        ASSERT_TRUE(PictureDecoder::shared().waitForIdle(30'000)) << c.what;
        ASSERT_TRUE(PictureLoader::shared().waitForIdle(30'000)) << c.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(!image->pixmap().isNull(), c.shown) << c.what;
        EXPECT_EQ(icon->property("fileThumb").toBool(), c.shown) << c.what;
        if (!c.shown) continue;
        // The bound is the 160 logical pixels of the item times the device ratio, so at most 320
        // per side at ratio 2. It shows that the 11000 pixel picture was scaled down before it was
        // kept.
        EXPECT_LE(image->pixmap().width(), int(160 * image->devicePixelRatioF())) << c.what;
        EXPECT_LE(image->pixmap().height(), int(160 * image->devicePixelRatioF())) << c.what;
        EXPECT_EQ(icon->pixmap().size(), QSize(40, 40) * icon->devicePixelRatioF()) << c.what;
    }
}

}  // namespace
}  // namespace pellumo::desktop
