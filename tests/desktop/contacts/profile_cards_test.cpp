// The own and the user profile cards offscreen: lines shown and hidden, titles, the gender mark,
// the action button and where the cards pop up.
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

#include "desktop/contacts/my_profile_card.h"
#include "desktop/contacts/user_profile_card.h"
#include "tests/desktop/contacts/contacts_test_support.h"
#include "tests/support/english_texts.h"
#include "tests/support/ink.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

// Describes the fixed user 42, by default a stranger of gender 0 who can be added. Username and
// region are not set here, so a test that wants those lines fills them in afterwards.
UserCardInfo info(const QString& remark, const QString& nickname, int gender = 0, bool isFriend = false,
                  bool canAdd = true) {
  UserCardInfo card;
  card.userId = QStringLiteral("42");
  card.remark = remark;
  card.nickname = nickname;
  card.gender = gender;
  card.isFriend = isFriend;
  card.canAdd = canAdd;
  return card;
}

// The title is the trimmed remark, then the trimmed nickname, then a fixed text. The nickname line
// appears only when both names are present and differ after trimming: " Ann " and "Ann  " count as
// equal. Genders 1 and 2 get a mark, 0 and 3 none. A friend gets Message even when canAdd is
// false; a stranger without canAdd gets no button.
TEST(UserProfileCardTest, TitlesNicknameLineGenderAndButton) {
  UserProfileCard card(english(), nullptr);
  const struct {
    const char* name;
    UserCardInfo info;
    // Holds the exact visible lines from top to bottom with the button last, so a line that should
    // be hidden fails the comparison as surely as a missing one.
    QStringList texts;
  } cases[] = {
      {"remark equals nickname", info(QStringLiteral("Ann"), QStringLiteral("Ann")), {"Ann", "Add"}},
      {"only a nickname", info(QString(), QStringLiteral("Ann")), {"Ann", "Add"}},
      {"remark and nickname", info(QStringLiteral("Boss"), QStringLiteral("Ann"), 1), {"Boss", "♂", "Nickname: Ann", "Add"}},
      {"differ by blanks only", info(QStringLiteral(" Ann "), QStringLiteral("Ann  "), 2), {"Ann", "♀", "Add"}},
      {"no names", info(QStringLiteral(" "), QString(), 3), {"Tessavo User", "Add"}},
      {"friend without add", info(QString(), QStringLiteral("Ann"), 0, true, false), {"Ann", "Message"}},
      {"stranger without add", info(QString(), QStringLiteral("Ann"), 0, false, false), {"Ann"}},
  };
  // One card serves all cases, so each setUser must also hide what the case before it showed, such
  // as the mark and nickname line of "remark and nickname".
  for (const auto& c : cases) {
    card.setUser(c.info);
    EXPECT_EQ(card.visibleTexts(), c.texts) << c.name;
  }
  card.setUser(info(QString(), QString()));
  EXPECT_EQ(card.avatarText(), "T") << "the avatar falls back to the title's first letter";
  // Blanks around username and region are trimmed before the label is put in front: " ann "
  // becomes "Tessavo ID: ann".
  UserCardInfo full = info(QString(), QStringLiteral("Ann"), 1);
  full.username = QStringLiteral(" ann ");
  full.region = QStringLiteral(" Oslo ");
  card.setUser(full);
  EXPECT_EQ(card.visibleTexts(), (QStringList{"Ann", "♂", "Tessavo ID: ann", "Region: Oslo", "Add"}));
  EXPECT_EQ(card.findChild<QLabel*>("genderMark")->property("gender").toInt(), 1);
  card.setUser(info(QString(), QStringLiteral("Ann")));
  EXPECT_EQ(card.visibleTexts(), (QStringList{"Ann", "Add"})) << "nothing of the earlier user remains";
}

// The two users differ in friendship as well as ID, so a card that kept the first would emit
// addRequested with "1" instead of messageRequested with "2".
TEST(UserProfileCardTest, ButtonHidesTheCardAndEmitsTheKeptUser) {
  UserProfileCard card(english(), nullptr);
  QSignalSpy add(&card, &UserProfileCard::addRequested);
  QSignalSpy message(&card, &UserProfileCard::messageRequested);
  UserCardInfo first = info(QString(), QStringLiteral("A"));
  first.userId = QStringLiteral("1");
  UserCardInfo second = info(QString(), QStringLiteral("B"), 0, true);
  second.userId = QStringLiteral("2");
  card.setUser(first);
  card.setUser(second);
  // The card has to be visible before the click, or finding it hidden afterwards would prove
  // nothing.
  card.popupAt(QPoint(10, 10));
  EXPECT_TRUE(card.isVisible());
  card.clickAction();
  EXPECT_FALSE(card.isVisible());
  EXPECT_EQ(add.count(), 0);
  ASSERT_EQ(message.count(), 1);
  EXPECT_EQ(message.first().first().toString(), "2");
}

// The card opens 8 pixels right of and below the given point and is pulled back where it would
// leave the screen's available area.
TEST(UserProfileCardTest, PopupStaysInsideTheScreen) {
  UserProfileCard card(english(), nullptr);
  card.setUser(info(QStringLiteral("Boss"), QStringLiteral("Ann"), 1));
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  // QRect::right() is the last column inside the rectangle, so the pulled-back card ends one pixel
  // short of the area's last column and row.
  card.popupAt(area.bottomRight());
  EXPECT_EQ(card.geometry().right(), area.right() - 1);
  EXPECT_EQ(card.geometry().bottom(), area.bottom() - 1);
  // There is room here, so only the offset applies: (20, 30) becomes (28, 38).
  card.popupAt(area.topLeft() + QPoint(20, 30));
  EXPECT_EQ(card.pos(), area.topLeft() + QPoint(28, 38));
  // A point far off the screen is not pulled back to one; the plain offset of 8 is all that is
  // added.
  const QPoint nowhere(-100000, -100000);
  card.popupAt(nowhere);
  EXPECT_EQ(card.pos(), nowhere + QPoint(8, 8));
}

TEST(MyProfileCardTest, LinesAndButtons) {
  MyProfileCard card(english(), nullptr);
  // A region of blanks counts as empty and leaves no "Region:" line.
  card.setProfile(QPixmap(), QStringLiteral("Mia"), QString(), QStringLiteral("   "));
  EXPECT_EQ(card.nameText(), "Mia");
  EXPECT_EQ(card.usernameText(), QString());
  EXPECT_EQ(card.regionText(), QString());
  card.setProfile(QPixmap(), QStringLiteral("Mia"), QStringLiteral("mia"), QStringLiteral(" Oslo "));
  EXPECT_EQ(card.usernameText(), "Tessavo ID: mia");
  EXPECT_EQ(card.regionText(), "Region: Oslo");
  QWidget anchor;
  anchor.setGeometry(100, 100, 40, 40);
  anchor.show();
  card.popupNextTo(&anchor);
  // 48 is the anchor's width of 40 plus a gap of 8; the tops are level.
  EXPECT_EQ(card.pos(), anchor.mapToGlobal(QPoint(48, 0)));
  QSignalSpy moments(&card, &MyProfileCard::momentsRequested);
  QSignalSpy profile(&card, &MyProfileCard::profileRequested);
  card.clickMoments();
  EXPECT_FALSE(card.isVisible());
  // The first click has already hidden the card, yet this button must still emit its own signal.
  card.clickProfile();
  EXPECT_EQ(moments.count(), 1);
  EXPECT_EQ(profile.count(), 1);
}

// The card opens from the navigation bar's avatar over the window, whichever side the bar stands on.
TEST(MyProfileCardTest, OpensOverTheWindowInBothReadingDirections) {
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    const char* name = direction == Qt::LeftToRight ? "left to right" : "right to left";
    QWidget window;
    window.setLayoutDirection(direction);
    window.setGeometry(100, 100, 678, 640);
    auto* anchor = new QWidget(&window);
    const bool mirrored = direction == Qt::RightToLeft;
    // The bar's side is imitated by hand: the 36-pixel avatar stands 12 pixels from the left edge,
    // or mirrored at 678 - 12 - 36 = 630.
    anchor->setGeometry(mirrored ? 678 - 12 - 36 : 12, 20, 36, 36);
    window.show();
    MyProfileCard card(english(), &window);
    card.setProfile(QPixmap(), QStringLiteral("Ada"), QStringLiteral("ada"), QString());
    card.popupNextTo(anchor);
    // The card is a window, so its position is already global; the window and the anchor are
    // mapped to global coordinates to be comparable with it.
    const QRect shown(card.pos(), card.size());
    const QRect over(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_TRUE(over.contains(shown)) << name;
    const QRect from(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_FALSE(shown.intersects(from)) << name;
    // The extra 1 makes up for right() being the last column inside. Left to right the avatar
    // covers columns 112 to 147, so a gap of 8 puts the card's left edge at 156.
    EXPECT_EQ(mirrored ? from.left() - shown.right() - 1 : shown.left() - from.right() - 1, 8) << name;
    card.hide();
  }
}

// In a right-to-left card a Latin name starts at the card's right edge, where the Arabic lines under
// it start, not beside the avatar in the middle of the card.
TEST(MyProfileCardTest, ALatinNameStartsAtTheEdgeOfARightToLeftCard) {
  // As the program in Arabic: the card is a window of its own and takes the application's direction.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  QWidget window;
  window.setLayoutDirection(Qt::RightToLeft);
  window.setGeometry(100, 100, 678, 640);
  window.show();
  MyProfileCard card(test::translationTables("ar"), &window);
  card.setProfile(QPixmap(), QStringLiteral("Ada"), QStringLiteral("ada"), QStringLiteral("London"));
  // No anchor is given, since only the text inside the labels is examined, not where the card
  // stands.
  card.popupNextTo(nullptr);
  QCoreApplication::processEvents();
  for (QLabel* label : card.findChildren<QLabel*>()) {
    // A hidden or empty label draws no ink and would fail the check for runs below.
    if (label->isHidden() || label->text().isEmpty()) continue;
    const QList<std::pair<int, int>> runs = test::inkRuns(test::inkColumns(test::pictureOf(*label, false)), 4);
    ASSERT_FALSE(runs.isEmpty()) << label->text().toStdString();
    // The end of the last run is the rightmost ink. A label 120 pixels wide must have ink reaching
    // column 114 or beyond, which text starting at the left would miss if it is short.
    EXPECT_GE(runs.last().second, label->width() - 6) << "\"" << label->text().toStdString() << "\" drawn from " << runs.first().first
                                                      << " to " << runs.last().second << " of " << label->width();
  }
  card.hide();
  // The direction belongs to the whole application and outlives the card, so it is set back for
  // the tests that follow.
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace pellumo::desktop
