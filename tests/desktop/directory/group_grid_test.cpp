/*
 * Checks the picture drawn for a group without one of its own, first as plain geometry and then as
 * pixels. groupGridLayout gives the tile rectangles, firstGrapheme picks the letter, and avatar()
 * on a g_ owner paints the members' pictures or letters into the tiles. The pixel tests sample
 * points worked out from the layout numbers, so a change to gap or tile size moves those points
 * too.
 */
#include "desktop/directory/group_grid.h"

#include "desktop/ui/theme_palette.h"
#include "tests/desktop/directory/avatar_test_support.h"

namespace pellumo::desktop::testing {
namespace {

const QColor kGridLight(0xDD, 0xDE, 0xE0);
const QColor kGridDark(0x3A, 0x3A, 0x3C);
const QColor kPhoto(30, 190, 60);

constexpr double kThird = 26.0 + 2.0 / 3.0;  // tile side of three columns at 96

// Corners are listed in the order the layout returns tiles, row by row from the top.
struct LayoutCase {
  int members;
  double tile;
  std::vector<QPointF> corners;
};

// The gap is 96 / 24 = 4. Up to four members use the two-column tile, (96 - 3 * 4) / 2 = 42, and
// from five on the three-column tile, (96 - 4 * 4) / 3. An incomplete row comes first and is
// centred, and so is the whole block: five members fill two rows of height 2 * 26.67 + 4 = 57.33,
// starting at (96 - 57.33) / 2 = 19.33. Twelve members give the same tiles as nine.
TEST(GroupGridLayout, TilesOfASquareOf96) {
  const double a = 4, b = 34.0 + 2.0 / 3.0, c = 65.0 + 1.0 / 3.0;  // three-column positions
  const LayoutCase cases[] = {
      {1, 42, {{27, 27}}},
      {2, 42, {{4, 27}, {50, 27}}},
      {3, 42, {{27, 4}, {4, 50}, {50, 50}}},
      {4, 42, {{4, 4}, {50, 4}, {4, 50}, {50, 50}}},
      {5, kThird, {{19.0 + 1.0 / 3.0, 19.0 + 1.0 / 3.0}, {50, 19.0 + 1.0 / 3.0}, {a, 50}, {b, 50}, {c, 50}}},
      {6, kThird, {{a, 19.0 + 1.0 / 3.0}, {b, 19.0 + 1.0 / 3.0}, {c, 19.0 + 1.0 / 3.0}, {a, 50}, {b, 50}, {c, 50}}},
      {7, kThird, {{b, a}, {a, b}, {b, b}, {c, b}, {a, c}, {b, c}, {c, c}}},
      {8, kThird, {{19.0 + 1.0 / 3.0, a}, {50, a}, {a, b}, {b, b}, {c, b}, {a, c}, {b, c}, {c, c}}},
      {9, kThird, {{a, a}, {b, a}, {c, a}, {a, b}, {b, b}, {c, b}, {a, c}, {b, c}, {c, c}}},
      {12, kThird, {{a, a}, {b, a}, {c, a}, {a, b}, {b, b}, {c, b}, {a, c}, {b, c}, {c, c}}},
  };
  for (const LayoutCase& lc : cases) {
    const QList<QRectF> tiles = groupGridLayout(lc.members, 96);
    // The size check must be an ASSERT, since the loop below indexes the tiles by the expected
    // corners.
    ASSERT_EQ(tiles.size(), qsizetype(lc.corners.size())) << lc.members << " members";
    for (size_t i = 0; i < lc.corners.size(); ++i) {
      const QRectF& t = tiles.at(qsizetype(i));
      EXPECT_NEAR(t.x(), lc.corners[i].x(), 1e-9) << lc.members << " members, tile " << i;
      EXPECT_NEAR(t.y(), lc.corners[i].y(), 1e-9) << lc.members << " members, tile " << i;
      EXPECT_NEAR(t.width(), lc.tile, 1e-9);
      EXPECT_NEAR(t.height(), lc.tile, 1e-9);
    }
  }
}

TEST(GroupGridLayout, NothingForNoMembersOrNoRoom) {
  EXPECT_TRUE(groupGridLayout(0, 96).isEmpty());
  EXPECT_TRUE(groupGridLayout(-3, 96).isEmpty());
  EXPECT_TRUE(groupGridLayout(3, 0).isEmpty());
  EXPECT_TRUE(groupGridLayout(3, -1).isEmpty());
}

// A cluster can span several UTF-16 units: the flag takes four, so cutting after the first QChar
// would leave half a surrogate pair. Letter case is kept, and blank text gives an empty string.
TEST(FirstGrapheme, TakesTheFirstClusterOfTheTrimmedText) {
  struct Case {
    QString text;
    QString first;
  };
  const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");               // a flag: two regional indicators
  const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");              // thumbs up, skin tone
  const QString accented = QStringLiteral("e\u0301");                        // e with a combining accent
  const Case cases[] = {
      {QString(), QString()},
      {QStringLiteral("   \t "), QString()},
      {QStringLiteral(" Zoe"), QStringLiteral("Z")},
      {QStringLiteral("  alice"), QStringLiteral("a")},
      {QStringLiteral("\u5F20\u4E09"), QStringLiteral("\u5F20")},
      {flag + QStringLiteral("Berlin"), flag},
      {thumb + QStringLiteral("ok"), thumb},
      {accented + QStringLiteral("mile"), accented},
      {QStringLiteral("Q"), QStringLiteral("Q")},
  };
  for (const Case& c : cases) EXPECT_EQ(firstGrapheme(c.text), c.first) << c.text.toStdString();
}

// Adds a member list whose entries have hasFileId set and an empty file id, so they show as letter
// tiles. A test that wants the owner resolver asked for a member clears hasFileId.
class GroupGridAvatar : public AvatarTest {
 protected:
  QList<GridMember> members(int count) {
    QList<GridMember> list;
    for (int i = 0; i < count; ++i) {
      list.append(GridMember{QStringLiteral("u%1").arg(i), QStringLiteral("Name %1").arg(i), QString(), true});
    }
    return list;
  }
};

TEST_F(GroupGridAvatar, OneLetterTileOnTheThemeBackground) {
  install();
  QList<GridMember> one = members(1);
  images->setGroupMembersResolver([&one](const QString&) { return one; });
  const QPixmap light = images->avatar(QStringLiteral("g_1"), 96, 1, 0);
  ASSERT_EQ(light.size(), QSize(96, 96));
  EXPECT_EQ(pixelAt(light, 10, 48), kGridLight) << describe(pixelAt(light, 10, 48));
  EXPECT_EQ(pixelAt(light, 28, 28), themeColor(false).brand);  // tile (27, 27, 42, 42), away from the letter
  // The tile covers columns 27 to 68, so 26 and 69 are the background columns right next to it.
  EXPECT_EQ(pixelAt(light, 26, 48), kGridLight);
  EXPECT_EQ(pixelAt(light, 69, 48), kGridLight);

  images->setDark(true);
  const QPixmap dark = images->avatar(QStringLiteral("g_1"), 96, 1, 0);
  EXPECT_NE(dark.cacheKey(), light.cacheKey());
  EXPECT_EQ(pixelAt(dark, 10, 48), kGridDark);
  EXPECT_EQ(pixelAt(dark, 28, 28), themeColor(true).brand);
}

TEST_F(GroupGridAvatar, TwelveMembersDrawAFullThreeByThreeGrid) {
  install();
  images->setGroupMembersResolver([this](const QString&) { return members(12); });
  const QPixmap grid = images->avatar(QStringLiteral("g_1"), 96, 1, 0);
  const QColor brand = themeColor(false).brand;
  // Tiles start at 4, 34.67 and 65.33, so these are points just inside each tile's corner, away
  // from the letter in the middle.
  for (const int x : {5, 35, 66}) {
    for (const int y : {5, 35, 66}) EXPECT_EQ(pixelAt(grid, x, y), brand) << x << "," << y;
  }
  // Gaps between the tiles show the background.
  EXPECT_EQ(pixelAt(grid, 32, 10), kGridLight);
  EXPECT_EQ(pixelAt(grid, 10, 32), kGridLight);
  EXPECT_EQ(pixelAt(grid, 1, 1), kGridLight);
}

// While the path is unknown the member gets a letter tile, and the grid is still cached. Once the
// file can be loaded, the next request must build a different pixmap without clearCache(), and
// only the second member's tile may change.
TEST_F(GroupGridAvatar, MemberPicturesFillTheirTilesAndArriveWithoutAClear) {
  owners.insert(QStringLiteral("u1"), QStringLiteral("p1"));  // the second member's file comes from the resolver
  install();
  QList<GridMember> two = members(2);
  two[1].hasFileId = false;
  images->setGroupMembersResolver([&two](const QString&) { return two; });
  const QPixmap before = images->avatar(QStringLiteral("g_1"), 96, 1, 0);
  EXPECT_EQ(pixelAt(before, 52, 29), themeColor(false).brand);  // tile (50, 27): a letter tile
  EXPECT_TRUE(pathAsked.contains(QStringLiteral("p1")));

  paths.insert(QStringLiteral("p1"), writeSolidPng(folder, QStringLiteral("p1"), kPhoto));
  const QPixmap after = images->avatar(QStringLiteral("g_1"), 96, 1, 0);
  EXPECT_NE(after.cacheKey(), before.cacheKey());
  EXPECT_TRUE(near(pixelAt(after, 52, 29), kPhoto)) << describe(pixelAt(after, 52, 29));
  // The second tile spans (50, 27) to (92, 69); this point near its far corner shows that the
  // picture fills the tile.
  EXPECT_TRUE(near(pixelAt(after, 90, 66), kPhoto));
  EXPECT_EQ(pixelAt(after, 6, 29), themeColor(false).brand);
  // Same key again: the cached grid comes back.
  EXPECT_EQ(images->avatar(QStringLiteral("g_1"), 96, 1, 0).cacheKey(), after.cacheKey());
}

TEST_F(GroupGridAvatar, SizeAndRatioGiveDevicePixels) {
  install();
  images->setGroupMembersResolver([this](const QString&) { return members(5); });
  const QPixmap grid = images->avatar(QStringLiteral("g_1"), 40, 2, 8);
  EXPECT_EQ(grid.size(), QSize(80, 80));
  EXPECT_DOUBLE_EQ(grid.devicePixelRatio(), 2);
  EXPECT_EQ(pixelAt(grid, 0, 0).alpha(), 0);  // rounded outer corner, radius 16 device pixels
  // First tile of five in 80: gap 10/3, tile (80 - 40/3) / 3 = 22.2; x0 = (80 - (2 * 22.2 + 3.33)) / 2.
  const QList<QRectF> tiles = groupGridLayout(5, 80);
  EXPECT_NEAR(tiles.first().width(), (80 - 4 * 80 / 24.0) / 3, 1e-9);
  // The corner lies at about 16.11 and rounds to 16, a pixel only partly covered by the tile. Two
  // pixels further in, the colour is solid.
  const QPoint inside = tiles.first().topLeft().toPoint() + QPoint(2, 2);
  EXPECT_EQ(pixelAt(grid, inside.x(), inside.y()), themeColor(false).brand);
}

TEST_F(GroupGridAvatar, UnsafeFileIdsNeverReachThePathResolver) {
  install();
  QList<GridMember> list;
  for (const char* id : {"../x", "/etc/passwd", "..", ".", "a\\b", "C:\\evil", "x/../../y"}) {
    list.append(GridMember{QStringLiteral("u"), QStringLiteral("N"), QString::fromLatin1(id), true});
  }
  // The seven ids fit within the nine tiles, so no member is left out by the limit and each id is
  // really tried.
  images->setGroupMembersResolver([&list](const QString&) { return list.mid(0, 9); });
  EXPECT_FALSE(images->avatar(QStringLiteral("g_1"), 48, 1, 0).isNull());
  // The same rule must hold for an id that comes from the owner resolver and not from the member
  // list. Refused ids leave the grid drawable, but give a single owner no picture.
  owners.insert(QStringLiteral("u9"), QStringLiteral("../../outside"));
  EXPECT_TRUE(images->avatar(QStringLiteral("u9"), 48, 1, 0).isNull());
  EXPECT_TRUE(pathAsked.isEmpty()) << pathAsked.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
}  // namespace pellumo::desktop::testing
