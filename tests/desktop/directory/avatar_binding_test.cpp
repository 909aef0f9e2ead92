/*
 * Checks how an owner's avatar reaches a label or a pixmap, and how the channel badge is added to
 * it. The fixture's owners map leads from an owner to a file ID and its paths map from that ID to
 * a picture on disk; without a picture the bound text or a letter tile is shown. Labels are bound
 * after install() and then follow the shared images object, whose clearCache() and reset() make
 * them render again. The badge comes in two forms, a child label laid over an avatar label and a
 * painting inside the pixmap of conversationAvatar. Pictures are judged by the colour of single
 * pixels.
 */
#include "desktop/directory/avatar_binding.h"

#include <QLabel>

#include "desktop/ui/theme_palette.h"
#include "tests/desktop/directory/avatar_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// The test pictures are filled with this one colour, so any pixel of the photo can stand for it
// and none is mistaken for the white ring.
const QColor kPhoto(200, 30, 40);

using AvatarBinding = AvatarTest;

// Leading blanks are skipped when the letter is picked, but the avatarName property keeps the name
// exactly as given.
TEST_F(AvatarBinding, LabelShowsTheFirstCharacterWithoutAPicture) {
  install();
  QLabel label;
  label.resize(40, 40);
  bindAvatar(&label, QStringLiteral("u1"), QStringLiteral("  Alice"), 6);
  EXPECT_EQ(label.text(), QStringLiteral("A"));
  EXPECT_FALSE(hasAvatarImage(&label));
  EXPECT_EQ(label.property("avatarOwner").toString(), QStringLiteral("u1"));
  EXPECT_EQ(label.property("avatarName").toString(), QStringLiteral("  Alice"));
  EXPECT_EQ(label.property("avatarRadius").toInt(), 6);
  EXPECT_FALSE(label.property("avatarVerbatim").toBool());
  EXPECT_TRUE(label.property("avatarWatching").toBool());

  // Verbatim binding shows the whole text, where bindAvatar would reduce it to one character.
  bindAvatarVerbatim(&label, QStringLiteral("u1"), QStringLiteral("+12"), 6);
  EXPECT_EQ(label.text(), QStringLiteral("+12"));
  // Binding again leaves verbatim mode, and an empty name must clear the earlier "+12".
  bindAvatar(&label, QStringLiteral("u1"), QString(), 6);
  EXPECT_EQ(label.text(), QString());
  bindAvatar(nullptr, QStringLiteral("u1"), QStringLiteral("x"), 6);  // ignored
  EXPECT_FALSE(hasAvatarImage(nullptr));
}

TEST_F(AvatarBinding, LabelShowsThePictureAndFollowsChanges) {
  install();
  QLabel label;
  label.resize(48, 48);
  bindAvatar(&label, QStringLiteral("u1"), QStringLiteral("Bob"), 24);
  EXPECT_EQ(label.text(), QStringLiteral("B"));

  // The file arrives; the next change renders the picture.
  owners.insert(QStringLiteral("u1"), QStringLiteral("f1"));
  // Both map entries must be in place before clearCache(), because that call renders the label at
  // once: the picture is expected on the next line with no event loop in between.
  paths.insert(QStringLiteral("f1"), writeSolidPng(folder, QStringLiteral("f1"), kPhoto));
  images->clearCache();
  ASSERT_TRUE(hasAvatarImage(&label));
  const QPixmap shown = label.pixmap();
  EXPECT_EQ(shown.size(), QSize(48, 48));
  EXPECT_TRUE(near(pixelAt(shown, 24, 24), kPhoto));
  EXPECT_EQ(pixelAt(shown, 1, 1).alpha(), 0);  // radius 24: a circle

  // After the account's teardown the label falls back to its text.
  images->reset();
  // The letter comes back from the name given at binding; nobody binds the label again.
  EXPECT_FALSE(hasAvatarImage(&label));
  EXPECT_EQ(label.text(), QStringLiteral("B"));
}

TEST_F(AvatarBinding, BindingTwiceRendersOncePerChange) {
  install();
  QLabel label;
  label.resize(40, 40);
  bindAvatar(&label, QStringLiteral("u1"), QStringLiteral("Ann"), 4);
  bindAvatar(&label, QStringLiteral("u2"), QStringLiteral("Ben"), 4);
  EXPECT_EQ(label.text(), QStringLiteral("B"));
  // Counted only after both bindings, so lookups made while binding stay out of the difference. A
  // label registered twice would then add 2 for one change instead of 1.
  const int before = fileIdCalls;
  images->clearCache();
  EXPECT_EQ(fileIdCalls - before, 1);
  EXPECT_EQ(label.text(), QStringLiteral("B"));
}

TEST_F(AvatarBinding, ADestroyedLabelIsNoLongerRendered) {
  install();
  auto* label = new QLabel;
  label->resize(40, 40);
  bindAvatar(label, QStringLiteral("u1"), QStringLiteral("Ann"), 4);
  // The label is on the heap so that it can die while images lives on. The clearCache() that
  // follows must neither reach it nor look up its owner.
  delete label;
  const int before = fileIdCalls;
  images->clearCache();
  EXPECT_EQ(fileIdCalls, before);
}

TEST_F(AvatarBinding, BadgePixmapHasRingDiscAndIcon) {
  const QColor brand = themeColor(false).brand;
  // At 100 pixels the ring covers the outer 10 and the icon starts at 20, so a sample at depth 4
  // hits the ring and one at depth 15 the disc. The corner lies outside the circle and stays
  // transparent.
  const QPixmap ringed = channelBadgePixmap(100, 1, true);
  EXPECT_EQ(ringed.size(), QSize(100, 100));
  EXPECT_EQ(pixelAt(ringed, 0, 0).alpha(), 0);
  EXPECT_EQ(pixelAt(ringed, 50, 4), QColor(Qt::white));   // ring: the outer tenth
  EXPECT_EQ(pixelAt(ringed, 50, 15), brand);              // disc, above the 60-pixel icon at (20, 20)
  EXPECT_EQ(pixelAt(ringed, 15, 50), brand);

  // Without the ring the disc reaches further out, so the point that was white is now brand
  // coloured.
  const QPixmap plain = channelBadgePixmap(100, 1, false);
  EXPECT_EQ(pixelAt(plain, 50, 4), brand);

  // The size is in logical pixels: 16 at a ratio of 2 gives 32 device pixels.
  const QPixmap sharp = channelBadgePixmap(16, 2, true);
  EXPECT_EQ(sharp.size(), QSize(32, 32));
  EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2);

  // The badge keeps the light brand colour in the dark theme too.
  images->setDark(true);
  EXPECT_EQ(pixelAt(channelBadgePixmap(100, 1, true), 50, 15), brand);
}

TEST_F(AvatarBinding, ChannelBadgeSitsInTheTrailingBottomCorner) {
  struct Case {
    int side;
    Qt::LayoutDirection direction;
    QRect badge;
  };
  // The side is a third of the avatar rounded up, (side + 2) / 3, but a small avatar gets a larger
  // one: 48 gives 16 and 40 gives 14, while 24 would give 8 and gets 10. Left to right the badge
  // starts at side minus badge, 24 - 10 = 14; right to left it starts at 0.
  const Case cases[] = {
      {48, Qt::LeftToRight, QRect(32, 32, 16, 16)},
      {48, Qt::RightToLeft, QRect(0, 32, 16, 16)},
      {24, Qt::LeftToRight, QRect(14, 14, 10, 10)},
      {40, Qt::LeftToRight, QRect(26, 26, 14, 14)},
  };
  for (const Case& c : cases) {
    QLabel avatar;
    avatar.setLayoutDirection(c.direction);
    avatar.resize(c.side, c.side);
    setChannelBadge(&avatar, true);
    const auto badges = avatar.findChildren<QLabel*>(QStringLiteral("channelBadge"), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(badges.size(), 1);
    QLabel* badge = badges.first();
    EXPECT_EQ(badge->geometry(), c.badge) << c.side;
    // The badge covers part of the avatar, so mouse events have to pass through it to what lies
    // beneath.
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(badge->styleSheet(), QStringLiteral("background: transparent;"));
    EXPECT_FALSE(badge->isHidden());

    // Placed anew after a resize, still one child.
    avatar.resize(c.side * 2, c.side * 2);
    setChannelBadge(&avatar, true);
    EXPECT_EQ(avatar.findChildren<QLabel*>(QStringLiteral("channelBadge")).size(), 1);
    // Read through the pointer from the first call, which relies on the existing child being
    // resized rather than replaced. The doubled sides 96, 48 and 80 give 32, 16 and 27.
    EXPECT_EQ(badge->width(), (c.side * 2 + 2) / 3);

    setChannelBadge(&avatar, false);
    // The child must be gone when the call returns; one merely queued with deleteLater() would
    // still be found here.
    EXPECT_TRUE(avatar.findChildren<QLabel*>(QStringLiteral("channelBadge")).isEmpty());
    setChannelBadge(&avatar, false);  // nothing to remove
  }
  setChannelBadge(nullptr, true);
}

TEST_F(AvatarBinding, ConversationAvatarFallsBackToALetterTile) {
  install();
  const QColor brand = themeColor(false).brand;
  const QPixmap tile = conversationAvatar(QStringLiteral("s_1_2"), QStringLiteral("Zed"), 40, 1, 0, Qt::LeftToRight);
  ASSERT_EQ(tile.size(), QSize(40, 40));
  EXPECT_EQ(pixelAt(tile, 1, 1), brand);
  EXPECT_EQ(pixelAt(tile, 38, 38), brand);  // no badge outside channels
  // The letter is white in the middle of the tile.
  bool whiteFound = false;
  const QImage image = tile.toImage();
  // The letter's shape depends on the font, so the middle 20 by 20 pixels are searched for pure
  // white instead of testing one fixed point.
  for (int y = 10; y < 30 && !whiteFound; ++y) {
    for (int x = 10; x < 30; ++x) whiteFound = whiteFound || image.pixelColor(x, y) == QColor(Qt::white);
  }
  EXPECT_TRUE(whiteFound);
  // A size of 0 yields a null pixmap rather than an empty tile.
  EXPECT_TRUE(conversationAvatar(QStringLiteral("s_1_2"), QStringLiteral("Zed"), 0, 1, 0, Qt::LeftToRight).isNull());
}

TEST_F(AvatarBinding, ChannelAvatarsCarryAPaintedBadge) {
  owners.insert(QStringLiteral("c_5"), QStringLiteral("cpic"));
  paths.insert(QStringLiteral("cpic"), writeSolidPng(folder, QStringLiteral("cpic"), kPhoto));
  install();
  const QColor brand = themeColor(false).brand;
  struct Case {
    int size;
    Qt::LayoutDirection direction;
    QPoint badge;  // top left of the badge square
    int side;
  };
  // A third of 20 rounded up is 7, yet the painted badge is 8 pixels wide there.
  const Case cases[] = {
      {40, Qt::LeftToRight, {26, 26}, 14},
      {40, Qt::RightToLeft, {0, 26}, 14},
      {20, Qt::LeftToRight, {12, 12}, 8},
  };
  for (const Case& c : cases) {
    const QPixmap pixmap = conversationAvatar(QStringLiteral("c_5"), QStringLiteral("News"), c.size, 1, 0, c.direction);
    // The middle of the badge's top edge, 26 + 7 = 33 in the first case. White there and photo one
    // pixel higher fix the badge's upper edge; the ring is only about 1.4 pixels thick, hence the
    // wide tolerance.
    const int mid = c.badge.x() + c.side / 2;
    EXPECT_TRUE(near(pixelAt(pixmap, mid, c.badge.y()), QColor(Qt::white), 40))
        << c.size << ": ring " << describe(pixelAt(pixmap, mid, c.badge.y()));
    EXPECT_TRUE(near(pixelAt(pixmap, mid, c.badge.y() - 1), kPhoto)) << c.size;
    // At 14 pixels the ring ends near 1.4 and the icon starts near 2.8, so row 2 is mostly disc.
    // At 8 pixels the band between them is thinner than a pixel and cannot be sampled.
    if (c.side == 14) {  // the disc between the ring and the icon
      EXPECT_TRUE(near(pixelAt(pixmap, c.badge.x() + 7, c.badge.y() + 2), brand, 20))
          << c.size << ": disc " << describe(pixelAt(pixmap, c.badge.x() + 7, c.badge.y() + 2));
    }
    // Looks at the bottom corner on the side away from the badge, which must still show the photo.
    const int farX = c.direction == Qt::RightToLeft ? c.size - 2 : 1;
    EXPECT_TRUE(near(pixelAt(pixmap, farX, c.size - 2), kPhoto)) << c.size;
  }
  // The cached picture itself stays unbadged.
  const QPixmap cached = images->avatar(QStringLiteral("c_5"), 40, 1, 0);
  // This is the ring's position in the first case, so a badge painted into the shared picture
  // would show up as white.
  EXPECT_TRUE(near(pixelAt(cached, 33, 26), kPhoto));
}

}  // namespace
}  // namespace pellumo::desktop::testing
