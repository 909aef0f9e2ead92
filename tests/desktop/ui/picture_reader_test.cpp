/*
 * Feeds built pictures, many of them oversized, cut short or misnamed, to PictureReader and
 * PictureLoader and checks what comes back. The bytes go in directly, through a device or as a
 * file in the fixture's temporary directory, and a PictureRequest sets the box, the clip and the
 * memory budget. read() returns the image and fills a PictureInfo, whose result tells a usable
 * picture from a refused one; probe() gives a PictureInfo without an image, which playable() then
 * judges. The last test sends requests through the loader, which answers by callback.
 */
#include "desktop/ui/picture_reader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>

#include <cstdlib>

#include "desktop/ui/picture_loader.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/peak_memory.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::bandColour;
using test::bandedPng;

// Compares channel by channel, because lossy coding and scaling shift colours a little: at the
// default tolerance 40 matches 52 but not 53. Alpha is ignored.
bool near(QColor a, QColor b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A buffer that counts the reads made of it.
class CountingBuffer : public QBuffer {
 public:
  using QBuffer::QBuffer;
  int reads = 0;

 protected:
  // QIODevice fetches its data through this virtual, so the count covers the reader's fetches
  // whether it asks by read() or by peek().
  qint64 readData(char* data, qint64 maxSize) override {
    ++reads;
    return QBuffer::readData(data, maxSize);
  }
};

class PictureReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  // Returns the path written, or an empty one on failure. A name used again replaces the earlier
  // file, which the test of changed files relies on.
  QString write(const QString& name, const QByteArray& bytes) const {
    return test::writeBytes(QDir(dir.path()).filePath(name), bytes);
  }
  QTemporaryDir dir;
};

// Every picture a sender or the service may hand over, read for a 128-pixel avatar: each one is
// refused before decoding or decoded no larger than asked.
TEST_F(PictureReaderTest, HostilePicturesAreRefusedOrDecodedWithinTheBound) {
  // A real picture, so that a reader which followed the SVG's reference would have something to
  // show.
  const QString secret = write(QStringLiteral("secret.png"), test::encodedPicture({64, 64}, Qt::red, "PNG"));
  const QByteArray svg = test::svgShowingFile(secret);
  struct Case {
    const char* what;
    QByteArray bytes;
    QString name;
    PictureResult result;
    // Compared just for the cases that end in Ok; the others leave it empty.
    QSize declared;  // the upright size the header declares, when it is read
  };
  // TooLarge is about work as well as pixels: pictures of 16 x 16 are refused for what their data
  // unfolds to. Interlacing alone changes the verdict on 11000 x 11000, because such a picture is
  // decoded whole, at 11000 * 11000 * 4 bytes = 484 MB. Unsupported means that the content is of
  // no accepted format, whatever the name says; Broken is the answer for an empty file, a cut
  // header or a missing width.
  const Case cases[] = {
      {"PNG declaring 11000 x 11000", bandedPng({11000, 11000}), QStringLiteral("huge.png"), PictureResult::Ok,
       {11000, 11000}},
      {"the same, interlaced (decoded whole)", bandedPng({11000, 11000}, 8, true), QStringLiteral("laced.png"),
       PictureResult::TooLarge, {}},
      {"PNG declaring 30000 x 30000", bandedPng({30000, 30000}), QStringLiteral("vast.png"), PictureResult::TooLarge, {}},
      {"PNG of 16 x 16 whose image data inflates to 32 MB", test::pngWithTrailingData({16, 16}, 32),
       QStringLiteral("trailing.png"), PictureResult::TooLarge, {}},
      {"PNG of 16 x 16 with ten comments inflating to 7 MB each", test::pngWithCompressedComments(10, 7),
       QStringLiteral("comments.png"), PictureResult::TooLarge, {}},
      {"PNG of 50 bytes declaring a comment of 256 MB", test::pngWithLongChunk(256u << 20),
       QStringLiteral("long.png"), PictureResult::TooLarge, {}},
      {"PNG with a comment inflating to 1 MB", test::pngWithCompressedComments(1, 1), QStringLiteral("comment.png"),
       PictureResult::Ok, {16, 16}},
      {"SVG pointing at a local file", svg, QStringLiteral("avatar.svg"), PictureResult::Unsupported, {}},
      {"SVG named .png", svg, QStringLiteral("avatar.png"), PictureResult::Unsupported, {}},
      {"JPEG cut inside its header", test::cutJpeg({640, 480}, Qt::blue, 0.05), QStringLiteral("cut.jpg"),
       PictureResult::Broken, {}},
      {"JPEG of 20000 comment segments", test::commentedJpeg(20000, false), QStringLiteral("comments.jpg"),
       PictureResult::TooLarge, {}},
      {"JPEG of 20000 comment segments after its scan", test::commentedJpeg(20000, true),
       QStringLiteral("trailing.jpg"), PictureResult::TooLarge, {}},
      {"progressive JPEG of 1000 scans", test::progressiveJpeg({1000, 1000}, Qt::blue, 1000),
       QStringLiteral("scans.jpg"), PictureResult::TooLarge, {}},
      {"JPEG of separate scans declaring 8192 x 8192", test::separateScansJpeg({8192, 8192}),
       QStringLiteral("separate.jpg"), PictureResult::TooLarge, {}},
      {"progressive JPEG", test::progressiveJpeg({480, 480}, Qt::blue), QStringLiteral("progressive.jpg"),
       PictureResult::Ok, {480, 480}},
      {"GIF whose 100 kB of codes stand for 270 million pixels", test::lzwBombGif({16, 16}, 100'000),
       QStringLiteral("codes.gif"), PictureResult::TooLarge, {}},
      {"GIF of 5000 frames", test::tinyFramesGif(5000), QStringLiteral("frames.gif"), PictureResult::Ok, {1, 1}},
      {"GIF on a 65535 x 65535 screen", test::tinyFramesGif(1, {65535, 65535}), QStringLiteral("screen.gif"),
       PictureResult::TooLarge, {}},
      {"BMP declaring 30000 x 30000", test::bmpHeader({30000, 30000}), QStringLiteral("vast.bmp"),
       PictureResult::TooLarge, {}},
      {"PNG declaring no width", bandedPng({0, 10}), QStringLiteral("empty.png"), PictureResult::Broken, {}},
      {"random bytes named .jpg", QByteArray(4096, '\x5a'), QStringLiteral("noise.jpg"), PictureResult::Unsupported, {}},
      {"an empty file", QByteArray(), QStringLiteral("nothing.png"), PictureResult::Broken, {}},
  };
  // cover() fits the shorter side, so the longer one could pass 128. The cases that end in Ok are
  // all square, which is why both sides can be held to 128 below; a new Ok case has to be square
  // too.
  const PictureRequest avatar = PictureRequest::cover(QSize(128, 128));
  for (const Case& c : cases) {
    const QString path = write(c.name, c.bytes);
    ASSERT_FALSE(path.isEmpty()) << c.what;
    // Taken just before the read, when the bytes built for the whole table are already resident,
    // so that they do not count as growth.
    const qint64 residentKb = test::residentKb();
    PictureInfo info;
    const QImage image = PictureReader::read(path, avatar, &info);
    const qint64 peakKb = test::peakResidentKb();
    EXPECT_EQ(info.result, c.result) << c.what;
    EXPECT_EQ(image.isNull(), c.result != PictureResult::Ok) << c.what;
    EXPECT_LE(image.width(), 128) << c.what;
    EXPECT_LE(image.height(), 128) << c.what;
    // Never decoded whole: the peak stays far below the 484 MB of the 11000-pixel picture.
    EXPECT_LT(peakKb - residentKb, 64 * 1024) << c.what;
    // A refused picture has a null image and no size to compare, so the remaining checks do not
    // apply.
    if (c.result != PictureResult::Ok) continue;
    EXPECT_EQ(info.size, c.declared) << c.what;
    EXPECT_LE(info.decoded.width(), 128) << c.what;
    EXPECT_LE(info.decoded.height(), 128) << c.what;
  }
}

// Headers made of many tiny blocks: the probe reads them in large pieces, so that walking them on
// the GUI thread costs about one read of the file.
TEST_F(PictureReaderTest, AHeaderWalkReadsTheDataInLargePieces) {
  // A JPEG marker may be preceded by any number of 0xFF fill bytes, so this header has to be
  // walked to its end before it proves to hold nothing.
  QByteArray fill("\xFF\xD8", 2);
  fill += QByteArray(256 * 1024, '\xFF');  // fill bytes, then nothing
  QByteArray comments = test::tinyFramesGif(1);
  // Takes off the GIF's closing byte so that a comment block can follow the frame; the 0x3B added
  // after the loop closes the file again.
  comments.chop(1);
  comments += QByteArray("\x21\xFE", 2);
  // Each sub-block is a length of 1 and one byte of text, so 64 K of them make 128 kB and as many
  // steps for the walk.
  for (int i = 0; i < 64 * 1024; ++i) comments += QByteArray("\x01\x41", 2);  // one-byte sub-blocks
  comments += QByteArray("\x00\x3B", 2);
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {{"JPEG of fill bytes", fill}, {"GIF of one-byte comment blocks", comments}};
  for (const auto& c : cases) {
    QByteArray data = c.bytes;
    CountingBuffer device(&data);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    (void)PictureReader::probe(&device);
    // Four reads plus one for each full 16 kB: 20 for the 256 kB JPEG and 12 for the 128 kB GIF,
    // where a read for each sub-block would take more than 65000.
    EXPECT_LE(device.reads, 4 + data.size() / (16 * 1024)) << c.what;
    // The probe has to leave the device at its start, so that a decoder can take over the same
    // device.
    EXPECT_EQ(device.pos(), 0) << c.what;
  }
}

TEST_F(PictureReaderTest, TheHugePngShowsItsBandsAtTheSizeAsked) {
  PictureInfo info;
  const QImage image = PictureReader::read(bandedPng({11000, 11000}), PictureRequest::within(QSize(128, 128)), &info);
  ASSERT_EQ(info.result, PictureResult::Ok);
  EXPECT_TRUE(info.scalesWhileDecoding);
  EXPECT_EQ(image.size(), QSize(128, 128));
  // Rows 2 and 125 are close to the two edges. Finding the first and the last band there shows
  // that the whole height was scaled, not that the first 128 rows were kept.
  EXPECT_TRUE(near(image.pixelColor(64, 2), bandColour(0))) << image.pixelColor(64, 2).name().toStdString();
  EXPECT_TRUE(near(image.pixelColor(64, 125), bandColour(7))) << image.pixelColor(64, 125).name().toStdString();
}

// What an SVG named .png would have shown: the local file. The reader never opens it.
TEST_F(PictureReaderTest, AnSvgNeverReadsTheFileItPointsAt) {
  const QString secret = write(QStringLiteral("secret.png"), test::encodedPicture({64, 64}, Qt::red, "PNG"));
  const QString path = write(QStringLiteral("avatar.png"), test::svgShowingFile(secret));
  QFile::setPermissions(secret, QFileDevice::Permissions());  // would fail the read if it were tried
  PictureInfo info;
  EXPECT_TRUE(PictureReader::read(path, PictureRequest::within(QSize(64, 64)), &info).isNull());
  EXPECT_EQ(info.result, PictureResult::Unsupported);
  // No raster format was recognised, so none may be reported, not even the one the name suggests.
  EXPECT_TRUE(info.format.isEmpty());
  EXPECT_EQ(PictureReader::probe(path).result, PictureResult::Unsupported);
}

TEST_F(PictureReaderTest, AJpegCutInItsDataDecodesNoLargerThanAsked) {
  for (const double keep : {0.3, 0.6, 0.95}) {
    PictureInfo info;
    const QImage image = PictureReader::read(test::cutJpeg({1600, 1200}, Qt::blue, keep), PictureRequest::within(QSize(100, 100)), &info);
    // Either outcome is accepted, since it depends on how much of the data is left. What must hold
    // is that an image stays within the box and that a failure yields none.
    if (info.ok()) {
      EXPECT_LE(image.width(), 100) << keep;
      EXPECT_LE(image.height(), 100) << keep;
    } else {
      EXPECT_TRUE(image.isNull()) << keep;
    }
  }
}

// Every raster format the program takes, decoded within the box and by its content whatever its name.
TEST_F(PictureReaderTest, RasterFormatsDecodeWithinTheBoxByTheirContent) {
  const QColor colour(40, 160, 90);
  for (const char* format : {"PNG", "JPEG", "BMP", "WEBP", "GIF"}) {
    // Qt writes no GIF: that one is coded here.
    const QByteArray bytes = QByteArray(format) == "GIF" ? test::plainGif({400, 300}, colour, colour)
                                                         : test::encodedPicture({400, 300}, colour, format);
    // The name claims SVG for each format in turn, so a reader that went by the suffix would
    // refuse them all.
    const QString path = write(QStringLiteral("picture.svg"), bytes);
    PictureInfo info;
    const QImage within = PictureReader::read(path, PictureRequest::within(QSize(100, 100)), &info);
    ASSERT_EQ(info.result, PictureResult::Ok) << format;
    EXPECT_EQ(info.format, QByteArray(format).toLower()) << format;
    EXPECT_EQ(info.size, QSize(400, 300)) << format;
    // 400 x 300 within 100 x 100 is scaled by 1/4, to 100 x 75.
    EXPECT_EQ(within.size(), QSize(100, 75)) << format;
    EXPECT_TRUE(near(within.pixelColor(50, 37), colour, 20)) << format;
    const QImage cover = PictureReader::read(path, PictureRequest::cover(QSize(100, 100)));
    // Covering the box scales by 1/3 so that the height reaches 100; the width becomes 133 and
    // passes the box.
    EXPECT_EQ(cover.size(), QSize(133, 100)) << format;
    // A request without a box leaves the picture at its full size.
    EXPECT_EQ(PictureReader::read(path, PictureRequest()).size(), QSize(400, 300)) << format;
  }
}

TEST_F(PictureReaderTest, TheBudgetBoundsAWholePictureRead) {
  PictureInfo info;
  PictureRequest whole;
  // 16 MB at 4 bytes a pixel is 4194304 pixels, or 2048 x 2048 for a square picture. The lower
  // bound of 2000 checks that the picture is shrunk to fit the budget and not much further.
  whole.budgetBytes = 16LL << 20;
  const QImage image = PictureReader::read(bandedPng({11000, 11000}), whole, &info);
  ASSERT_EQ(info.result, PictureResult::Ok);
  EXPECT_LE(qint64(image.width()) * image.height() * 4, 16LL << 20);
  EXPECT_GE(image.width(), 2000);
}

// A JPEG turned by its EXIF orientation: the size is upright, and a clip names the upright part.
TEST_F(PictureReaderTest, ClipsOfATurnedJpegAreUpright) {
  QImage stored(400, 800, QImage::Format_RGB32);
  stored.fill(Qt::blue);
  // The painter is a temporary that ends with this statement, so the image is no longer being
  // painted on when it is saved.
  QPainter(&stored).fillRect(0, 0, 400, 400, Qt::red);  // red on top of the stored picture
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  stored.save(&buffer, "JPEG", 95);
  // The length 0x0022 counts itself (2), the tag (6), the TIFF header (8), the entry count (2),
  // the entry (12) and the offset of the next directory (4): 34 bytes. It has to change with the
  // content.
  const QByteArray exif = QByteArray::fromHex(
      "FFE10022457869660000"        // APP1 "Exif\0\0"
      "4D4D002A000000080001"        // big-endian TIFF, one entry
      "01120003000000010006000000000000");  // orientation 6: turn clockwise
  // The segment goes right behind the two-byte start marker, ahead of the segments Qt wrote.
  jpeg = jpeg.left(2) + exif + jpeg.mid(2);
  const PictureInfo probed = [&] {
    QBuffer device(&jpeg);
    device.open(QIODevice::ReadOnly);
    return PictureReader::probe(&device);
  }();
  ASSERT_TRUE(probed.ok());
  EXPECT_EQ(probed.stored, QSize(400, 800));
  EXPECT_EQ(probed.size, QSize(800, 400));
  EXPECT_TRUE(probed.clipsWhileDecoding);
  // Upright, the stored top is on the right.
  struct Part {
    QRect clip;
    QColor colour;
  };
  // The first clip tells the two readings apart: cut from the stored picture, (0, 0, 400, 400)
  // would be red, while upright it is blue. The third is not square, so its result is 100 x 50.
  for (const Part& part : {Part{QRect(0, 0, 400, 400), Qt::blue}, Part{QRect(400, 0, 400, 400), Qt::red},
                           Part{QRect(500, 100, 200, 100), Qt::red}}) {
    PictureInfo info;
    PictureRequest request = PictureRequest::within(QSize(100, 100));
    request.clip = part.clip;
    const QImage image = PictureReader::read(jpeg, request, &info);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(image.size(), part.clip.size().scaled(100, 100, Qt::KeepAspectRatio)) << part.clip.x();
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), part.colour, 40)) << part.clip.x();
  }
}

// The JPEG decoder reduces a clip only when its edges lie on multiples of the reduction: any other
// clip of a large photo, as a zoomed viewer asks for, is still decoded reduced and cut exactly.
TEST_F(PictureReaderTest, AnUnalignedClipOfALargeJpegIsDecodedReduced) {
  QImage stored(4000, 3000, QImage::Format_RGB32);
  stored.fill(Qt::red);
  QPainter(&stored).fillRect(2000, 0, 2000, 3000, Qt::blue);  // blue from x = 2000
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  stored.save(&buffer, "JPEG", 90);
  // Frees the 48 MB of source pixels, which the read does not need.
  stored = QImage();
  // Decoding the clip at full size would take 35 MB.
  const int limit = QImageReader::allocationLimit();
  // The limit is in megabytes and holds for the whole process, so an attempt to decode too much in
  // one piece fails here instead of passing unnoticed.
  QImageReader::setAllocationLimit(16);
  PictureRequest request = PictureRequest::within(QSize(600, 600));
  // Neither 801 nor 1 is a multiple of 4, the reduction that brings 2401 x 1801 to 600 x 450.
  request.clip = QRect(801, 1, 2401, 1801);
  PictureInfo info;
  const QImage image = PictureReader::read(jpeg, request, &info);
  // Restored before the first ASSERT, which would leave the test and hand the small limit to the
  // tests that follow.
  QImageReader::setAllocationLimit(limit);
  ASSERT_EQ(info.result, PictureResult::Ok);
  ASSERT_EQ(image.size(), QSize(600, 450));
  // x = 2000 of the picture is x = (2000 - 801) / 4 here.
  EXPECT_TRUE(near(image.pixelColor(292, 225), Qt::red, 40)) << image.pixelColor(292, 225).name().toStdString();
  // The colours meet at about x = 300. The samples at 292 and 308 stand eight pixels off, beyond
  // the blur of coding and scaling but close enough to show a clip cut in the wrong place.
  EXPECT_TRUE(near(image.pixelColor(308, 225), Qt::blue, 40)) << image.pixelColor(308, 225).name().toStdString();
}

TEST_F(PictureReaderTest, AnimationsArePlayedOnlyWithinBounds) {
  // QBuffer needs an array it may write to, so the bytes are copied. The PictureInfo is returned
  // by value and outlives both.
  const auto probeOf = [](const QByteArray& bytes) {
    QByteArray data = bytes;
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    return PictureReader::probe(&device);
  };
  const PictureInfo few = probeOf(test::tinyFramesGif(3));
  EXPECT_EQ(few.frames, 3);
  EXPECT_TRUE(PictureReader::playable(few));
  const PictureInfo many = probeOf(test::tinyFramesGif(5000));
  EXPECT_EQ(many.frames, 5000);
  EXPECT_FALSE(PictureReader::playable(many));
  // Three frames are few enough, as shown above, so here it is the 4000 x 4000 screen that rules
  // playing out.
  EXPECT_FALSE(PictureReader::playable(probeOf(test::tinyFramesGif(3, {4000, 4000}))));
  EXPECT_FALSE(PictureReader::playable(probeOf(test::encodedPicture({10, 10}, Qt::red, "PNG"))));
  // An animated WebP whose frames hide behind a million empty chunks is not counted short.
  QByteArray webp("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\x02\0\0\0\0\0\0\0\0\0", 30);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  const QByteArray frame("ANMF\0\0\0\0", 8);
  webp += frame + frame;
  // 8 MB of empty chunks stand between the first two frames and the other 3000. A walk that gave
  // up among them would count two frames and take the file for a short animation, so the probe
  // must not answer Ok.
  webp += QByteArray("JUNK\0\0\0\0", 8).repeated(1 << 20);
  for (int i = 0; i < 3000; ++i) webp += frame;
  const PictureInfo hidden = probeOf(webp);
  EXPECT_NE(hidden.result, PictureResult::Ok) << hidden.frames;
  EXPECT_FALSE(PictureReader::playable(hidden));
}

// Both limits count: 1600 x 1000 is too many pixels in a small file, and the last case is an 800 x
// 600 picture that passes alone but not with 5 MB of zeros behind it.
TEST_F(PictureReaderTest, OnlySmallPicturesInSmallFilesDecodeAtOnce) {
  EXPECT_TRUE(PictureReader::decodesQuickly(write(QStringLiteral("small.png"), test::encodedPicture({800, 600}, Qt::red, "PNG"))));
  EXPECT_FALSE(PictureReader::decodesQuickly(write(QStringLiteral("large.png"), test::encodedPicture({1600, 1000}, Qt::red, "PNG"))));
  EXPECT_FALSE(PictureReader::decodesQuickly(write(QStringLiteral("huge.png"), bandedPng({11000, 11000}))));
  EXPECT_FALSE(PictureReader::decodesQuickly(write(QStringLiteral("padded.png"),
                                                   test::encodedPicture({800, 600}, Qt::red, "PNG") + QByteArray(5 << 20, '\0'))));
}

// Probes of a path are kept for each version of the file, never past a change of it.
TEST_F(PictureReaderTest, AProbeOfAPathFollowsTheFile) {
  const QString path = write(QStringLiteral("changing.png"), test::encodedPicture({10, 10}, Qt::red, "PNG"));
  EXPECT_EQ(PictureReader::probe(path).size, QSize(10, 10));
  // The file is unchanged, so this answer may come from the kept probe and has to equal the first.
  EXPECT_EQ(PictureReader::probe(path).size, QSize(10, 10));
  (void)write(QStringLiteral("changing.png"), test::plainGif({30, 20}, Qt::red, Qt::blue));
  const PictureInfo changed = PictureReader::probe(path);
  // Format and size both differ from the first version, so an answer kept from it would show in
  // either check.
  EXPECT_EQ(changed.format, QByteArray("gif"));
  EXPECT_EQ(changed.size, QSize(30, 20));
  ASSERT_TRUE(QFile::remove(path));
  // A kept probe must not answer for a file that is gone.
  EXPECT_EQ(PictureReader::probe(path).result, PictureResult::Unreadable);
}

// The loader decodes on a worker and hands the result only to a caller that still lives.
TEST_F(PictureReaderTest, TheLoaderDeliversOffTheGuiThreadToLiveCallers) {
  const QString path = write(QStringLiteral("huge.png"), bandedPng({11000, 11000}));
  PictureLoader loader;
  QObject kept;
  // Made with new so that it can be deleted while its request is still pending.
  auto* gone = new QObject;
  int keptCalls = 0;
  int goneCalls = 0;
  QImage shown;
  const PictureRequest avatar = PictureRequest::cover(QSize(128, 128));
  loader.request(path, avatar, &kept, [&](const PictureLoader::Loaded& loaded) {
    ++keptCalls;
    shown = loaded.image;
  });
  loader.request(path, avatar, gone, [&](const PictureLoader::Loaded&) { ++goneCalls; });
  // The count is of decodes, not of callers: path and request are the same, so one decode serves
  // both.
  EXPECT_EQ(loader.pendingCount(), 1) << "the second request joins the first";
  delete gone;
  EXPECT_EQ(keptCalls, 0) << "nothing is decoded on the caller's thread";
  // Waits for the delivery as well as for the decoding: the counts below are checked without
  // running events again.
  ASSERT_TRUE(loader.waitForIdle(30'000));
  EXPECT_EQ(keptCalls, 1);
  // The caller that joined and then died is skipped, without costing the other one its result.
  EXPECT_EQ(goneCalls, 0);
  EXPECT_EQ(shown.size(), QSize(128, 128));
  EXPECT_EQ(loader.pendingCount(), 0);
}

}  // namespace
}  // namespace pellumo::desktop
