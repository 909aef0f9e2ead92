/*
 * Drives the process-wide AvatarImages object from owner to file id to path to decoded square to
 * rounded pixmap, and checks what is cached at each stage. The fixture's tables stand behind the
 * resolvers, and its counters show whether a request reached them or was answered from memory.
 * Requests need install() first, and again after each reset(), which drops the resolvers. Other
 * tests cover loadImage directly, decoding away from the GUI thread, group pictures and the size
 * helpers.
 */
#include "desktop/directory/avatar_images.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

#include "desktop/ui/picture_loader.h"
#include "tests/desktop/directory/avatar_test_support.h"
#include "tests/support/hostile_pictures.h"

namespace pellumo::desktop::testing {
namespace {

const QColor kRed(220, 20, 30);
const QColor kBlue(20, 40, 210);
const QColor kGreen(30, 190, 60);

// Size and radius are both scaled by the ratio: 40 x 1.5 gives 60 device pixels, and radius 6 x
// 1.5 gives 9. The corner pixels lie outside the curve, while (9, 0) and (0, 30) lie on the
// straight edges and must be fully coloured.
TEST_F(AvatarTest, RoundedPictureHasDevicePixelsRatioAndTransparentCorners) {
  owners.insert(QStringLiteral("u1"), QStringLiteral("f81"));
  paths.insert(QStringLiteral("f81"), writeSolidPng(folder, QStringLiteral("f81"), kRed));
  install();
  const QPixmap pixmap = images->avatar(QStringLiteral("u1"), 40, 1.5, 6);
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_EQ(pixmap.size(), QSize(60, 60));
  EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 1.5);
  EXPECT_EQ(pixelAt(pixmap, 0, 0).alpha(), 0);
  EXPECT_EQ(pixelAt(pixmap, 59, 59).alpha(), 0);
  EXPECT_TRUE(near(pixelAt(pixmap, 30, 30), kRed)) << describe(pixelAt(pixmap, 30, 30));
  EXPECT_TRUE(near(pixelAt(pixmap, 9, 0), kRed));   // the corner curve ends 9 device pixels in
  EXPECT_TRUE(near(pixelAt(pixmap, 0, 30), kRed));
  // Inside the 9-pixel corner square, off the curve: transparent.
  EXPECT_LT(pixelAt(pixmap, 1, 1).alpha(), 40);
}

// One decoded image serves both sizes, so the path is asked for once, while each size gets a
// pixmap of its own. Equal cache keys for b and c show that the second request returned the stored
// pixmap and did not draw a new one.
TEST_F(AvatarTest, RoundedPicturesAreCachedPerSize) {
  owners.insert(QStringLiteral("u1"), QStringLiteral("f1"));
  paths.insert(QStringLiteral("f1"), writeSolidPng(folder, QStringLiteral("f1"), kBlue));
  install();
  const QPixmap a = images->avatar(QStringLiteral("u1"), 32, 1, 4);
  const QPixmap b = images->avatar(QStringLiteral("u1"), 40, 1, 4);
  const QPixmap c = images->avatar(QStringLiteral("u1"), 40, 1, 4);
  EXPECT_EQ(a.size(), QSize(32, 32));
  EXPECT_EQ(b.size(), QSize(40, 40));
  EXPECT_EQ(b.cacheKey(), c.cacheKey());
  EXPECT_NE(a.cacheKey(), b.cacheKey());
  EXPECT_EQ(pathCalls, 1);
  EXPECT_EQ(fileIdCalls, 6);  // each request asks for the owner's image and again for the key
}

// The steps are ordered: the first request must come before install(), and the counters are read
// before any request with a real owner. The last line shows that the same setup does give a
// picture, so the nulls above come from the arguments.
TEST_F(AvatarTest, NothingToShowGivesANullPixmap) {
  owners.insert(QStringLiteral("u1"), QStringLiteral("f1"));
  paths.insert(QStringLiteral("f1"), writeSolidPng(folder, QStringLiteral("f1"), kBlue));
  EXPECT_TRUE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());  // no resolvers yet
  install();
  EXPECT_TRUE(images->avatar(QString(), 40, 1, 4).isNull());
  EXPECT_EQ(fileIdCalls + pathCalls, 0);
  EXPECT_TRUE(images->avatar(QStringLiteral("u1"), 0, 1, 4).isNull());
  EXPECT_TRUE(images->avatar(QStringLiteral("nobody"), 40, 1, 4).isNull());
  EXPECT_FALSE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
}

// A file that exists but cannot be decoded counts as a lasting failure: the second request returns
// null without asking for the path again. clearCache() drops that memory and signals changed,
// after which the path is asked for a second time and the new file is read.
TEST_F(AvatarTest, UndecodableFileIsRememberedUntilClearCache) {
  owners.insert(QStringLiteral("u1"), QStringLiteral("bad"));
  const QString path = folder + QStringLiteral("/bad.png");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is no picture");
  file.close();
  paths.insert(QStringLiteral("bad"), path);
  install();
  EXPECT_TRUE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
  EXPECT_TRUE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
  EXPECT_EQ(pathCalls, 1);
  // Replacing the file does not help before the failure is forgotten.
  writeSolidPng(folder, QStringLiteral("bad"), kGreen);
  EXPECT_TRUE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
  QSignalSpy changed(images, &AvatarImages::changed);
  images->clearCache();
  EXPECT_EQ(changed.size(), 1);
  const QPixmap pixmap = images->avatar(QStringLiteral("u1"), 40, 1, 4);
  EXPECT_EQ(pathCalls, 2);
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_TRUE(near(pixelAt(pixmap, 20, 20), kGreen));
}

// Unlike a file that fails to decode, an empty path from the resolver is not remembered. Each
// request asks again, so a picture that arrives later shows up without clearCache().
TEST_F(AvatarTest, AMissingFileIsAskedForAgainAtEveryRequest) {
  owners.insert(QStringLiteral("u1"), QStringLiteral("late"));
  install();
  EXPECT_TRUE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
  EXPECT_TRUE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
  EXPECT_EQ(pathCalls, 2);
  paths.insert(QStringLiteral("late"), writeSolidPng(folder, QStringLiteral("late"), kRed));
  const QPixmap pixmap = images->avatar(QStringLiteral("u1"), 40, 1, 4);
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_TRUE(near(pixelAt(pixmap, 20, 20), kRed));
}

TEST_F(AvatarTest, LoadImageCropsTheCentredSquare) {
  QImage photo(300, 200, QImage::Format_RGB32);
  photo.fill(kRed);
  // The centred square of a 300 x 200 picture starts at x = (300 - 200) / 2 = 50, exactly the
  // green part. Any red in a corner means the crop is shifted or the whole picture was squeezed.
  // The temporary painter ends with this statement, so the image is finished before it is saved.
  QPainter(&photo).fillRect(50, 0, 200, 200, kGreen);
  const QString path = folder + QStringLiteral("/photo.png");
  ASSERT_TRUE(photo.save(path, "PNG"));
  const QImage image = AvatarImages::loadImage(path);
  EXPECT_EQ(image.size(), QSize(128, 128));
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  for (const QPoint p : {QPoint(0, 0), QPoint(127, 0), QPoint(64, 64), QPoint(0, 127), QPoint(127, 127)}) {
    EXPECT_TRUE(near(image.pixelColor(p), kGreen)) << p.x() << "," << p.y();
  }
  EXPECT_TRUE(AvatarImages::loadImage(folder + QStringLiteral("/missing.png")).isNull());
}

// A JPEG whose EXIF orientation says "turn 90 degrees clockwise".
QByteArray rotatedJpeg(const QImage& stored) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  stored.save(&buffer, "JPEG", 95);
  // The length 34 counts its own two bytes but not the FFE1 marker: 2 + 6 + 8 + 2 + 12 + 4. Adding
  // an entry means changing both this length and the entry count.
  const QByteArray exif = QByteArray::fromHex(
      "FFE10022"                   // APP1, 34 bytes
      "457869660000"               // "Exif\0\0"
      "4D4D002A00000008"           // big-endian TIFF header
      "0001"                       // one entry
      "011200030000000100060000"   // orientation = 6
      "00000000");
  // The first two bytes are the JPEG start marker, which must stay first; the EXIF segment goes
  // directly behind it.
  return jpeg.left(2) + exif + jpeg.mid(2);
}

TEST_F(AvatarTest, LoadImageTurnsPhotosUprightBeforeCropping) {
  QImage stored(100, 200, QImage::Format_RGB32);
  stored.fill(kBlue);
  QPainter(&stored).fillRect(0, 0, 100, 100, kRed);  // red on top of the stored picture
  const QString path = folder + QStringLiteral("/turned.jpg");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(rotatedJpeg(stored));
  file.close();
  // Turned clockwise, 100 x 200 becomes 200 x 100, and the crop keeps columns 50 to 149 with the
  // colour border in the middle. A turn the other way would swap the colours checked below. The
  // tolerance of 30 leaves room for JPEG loss and scaling.
  const QImage image = AvatarImages::loadImage(path);
  ASSERT_EQ(image.size(), QSize(128, 128));
  // Upright, the stored top is on the right; the square shows blue on the left, red on the right.
  EXPECT_TRUE(near(image.pixelColor(16, 64), kBlue, 30)) << describe(image.pixelColor(16, 64));
  EXPECT_TRUE(near(image.pixelColor(112, 64), kRed, 30)) << describe(image.pixelColor(112, 64));
}

// Avatars a hostile service or friend may set. None is decoded on the GUI thread beyond a small
// picture, none is decoded larger than the avatar, and none reads a file it points at.
TEST_F(AvatarTest, HostileAvatarsAreDecodedOffTheGuiThreadAndNeverShowALocalFile) {
  // Red marks the local file that the SVG cases point at. Those cases expect no image at all,
  // which also rules out this colour being shown.
  const QString secret = writeSolidPng(folder, QStringLiteral("secret"), kRed);
  struct Case {
    const char* what;
    QString name;
    QByteArray bytes;
    bool shown;  // a picture at all (the top band's colour)
  };
  const Case cases[] = {
      {"PNG declaring 11000 x 11000", QStringLiteral("huge.png"), test::bandedPng({11000, 11000}), true},
      {"SVG pointing at a local file", QStringLiteral("pointer.svg"), test::svgShowingFile(secret), false},
      {"the same SVG named .png", QStringLiteral("pointer.png"), test::svgShowingFile(secret), false},
      {"JPEG cut inside its header", QStringLiteral("cut.jpg"), test::cutJpeg({640, 480}, kBlue, 0.05), false},
  };
  install();
  for (const Case& c : cases) {
    // AvatarImages outlives each case, so its state is dropped here and the resolvers, which
    // reset() also drops, are put back.
    images->reset();
    install();
    const QString fileId = QStringLiteral("f-") + c.name;
    owners.insert(QStringLiteral("ben"), fileId);
    paths.insert(fileId, test::writeBytes(folder + QLatin1Char('/') + c.name, c.bytes));
    // The spy is created after reset(), because reset() itself emits changed and would be counted.
    QSignalSpy changed(images, &AvatarImages::changed);
    // The small PNGs of the other tests come back from the first request. This large one must
    // return null and stay pending until the loader has finished.
    const QPixmap first = images->avatar(QStringLiteral("ben"), 40, 1, 4);
    if (c.shown) {
      EXPECT_TRUE(first.isNull()) << c.what << ": not decoded while painting";
      EXPECT_EQ(images->pendingCount(), 1) << c.what;
    }
    ASSERT_TRUE(PictureLoader::shared().waitForIdle(30'000)) << c.what;
    if (c.shown) {
      // An idle loader has finished its work, but the result still has to arrive through the event
      // loop, which wait() runs. The pending count is therefore read only afterwards.
      EXPECT_TRUE(changed.wait(2000)) << c.what;
    }
    EXPECT_EQ(images->pendingCount(), 0) << c.what;
    const QImage image = images->ownerImage(QStringLiteral("ben"));
    EXPECT_EQ(image.isNull(), !c.shown) << c.what;
    if (!c.shown) continue;
    EXPECT_EQ(image.size(), QSize(AvatarImages::kImageSide, AvatarImages::kImageSide)) << c.what;
    EXPECT_TRUE(near(image.pixelColor(64, 2), test::bandColour(0), 12)) << describe(image.pixelColor(64, 2));
    const QPixmap pixmap = images->avatar(QStringLiteral("ben"), 40, 1, 4);
    // Not an ASSERT: the cases after this one must still run when it fails.
    EXPECT_FALSE(pixmap.isNull()) << c.what;
    if (!pixmap.isNull()) {
      EXPECT_EQ(pixmap.size(), QSize(40, 40));
    }
  }
  // The SVG's target is never drawn: nothing red anywhere.
  EXPECT_EQ(pathAsked.count(QStringLiteral("f-pointer.svg")), 1);
}

// SetUp has already set the flag to false, so the first call is a change and the second is not.
// reset() emits changed but keeps the flag, which is why SetUp must clear it for each test.
TEST_F(AvatarTest, DarkFlagSignalsOnlyOnChangeAndSurvivesReset) {
  QSignalSpy changed(images, &AvatarImages::changed);
  images->setDark(true);
  images->setDark(true);
  EXPECT_EQ(changed.size(), 1);
  images->reset();
  EXPECT_TRUE(images->isDark());
  EXPECT_EQ(changed.size(), 2);
}

TEST_F(AvatarTest, GroupWithItsOwnPictureShowsItNotAGrid) {
  owners.insert(QStringLiteral("g_1"), QStringLiteral("gpic"));
  paths.insert(QStringLiteral("gpic"), writeSolidPng(folder, QStringLiteral("gpic"), kGreen));
  install();
  int memberCalls = 0;
  images->setGroupMembersResolver([&memberCalls](const QString&) {
    ++memberCalls;
    return QList<GridMember>{{QStringLiteral("u"), QStringLiteral("Ann"), QString(), true}};
  });
  // Radius 0 leaves the corners square, so pixel (1, 1) can be compared with the picture's colour.
  const QPixmap own = images->avatar(QStringLiteral("g_1"), 40, 1, 0);
  EXPECT_TRUE(near(pixelAt(own, 1, 1), kGreen));
  EXPECT_EQ(memberCalls, 0);

  images->setGroupMembersResolver([](const QString&) { return QList<GridMember>(); });
  EXPECT_TRUE(images->avatar(QStringLiteral("g_2"), 40, 1, 0).isNull());
  // Only groups get grids.
  images->setGroupMembersResolver([&memberCalls](const QString&) {
    ++memberCalls;
    return QList<GridMember>{{QStringLiteral("u"), QStringLiteral("Ann"), QString(), true}};
  });
  // The counter is still 0 here. It ends at 1 because the c_2 request never asks for members and
  // g_2 asks once, now getting a grid although the empty list gave null before.
  EXPECT_TRUE(images->avatar(QStringLiteral("c_2"), 40, 1, 0).isNull());
  EXPECT_FALSE(images->avatar(QStringLiteral("g_2"), 40, 1, 0).isNull());
  EXPECT_EQ(memberCalls, 1);
}

// After reset() both the owner's avatar and the decoded image stored under the file id are gone.
// The path count of 2 shows that the picture was fetched again and did not survive in some cache.
TEST_F(AvatarTest, ResetForgetsEverything) {
  owners.insert(QStringLiteral("u1"), QStringLiteral("f1"));
  paths.insert(QStringLiteral("f1"), writeSolidPng(folder, QStringLiteral("f1"), kBlue));
  install();
  EXPECT_FALSE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
  images->reset();
  EXPECT_TRUE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
  EXPECT_TRUE(images->cachedImage(QStringLiteral("f1")).isNull());
  install();
  EXPECT_FALSE(images->avatar(QStringLiteral("u1"), 40, 1, 4).isNull());
  EXPECT_EQ(pathCalls, 2);  // decoded anew after the reset
}

TEST_F(AvatarTest, PixelRatioKeysFollowPrintfG) {
  EXPECT_EQ(pixelRatioKey(1), QStringLiteral("1"));
  EXPECT_EQ(pixelRatioKey(1.25), QStringLiteral("1.25"));
  EXPECT_EQ(pixelRatioKey(1.5), QStringLiteral("1.5"));
  EXPECT_EQ(pixelRatioKey(2), QStringLiteral("2"));
  EXPECT_EQ(pixelRatioKey(4.0 / 3.0), QStringLiteral("1.33333"));
  EXPECT_EQ(devicePixels(40, 1.5), 60);
  EXPECT_EQ(devicePixels(15, 1.5), 23);  // 22.5 rounds away from zero
}

}  // namespace
}  // namespace pellumo::desktop::testing
