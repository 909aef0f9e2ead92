// The pure permission rules of group messages, and the text forms used in menus.
#include <gtest/gtest.h>

#include "desktop/chat/actions/menu_action.h"
#include "desktop/chat/actions/message_permissions.h"

namespace pellumo::desktop {
namespace {

// Checks the functions that decide who may act on a group message, and those that turn menu
// actions into text keys, sections and labels. They are called with plain values and need no
// widget or fixture.
TEST(MessagePermissions, ManagerActsOnlyOnLowerRoles) {
  struct Case { bool inGroup, isMine; int myRole, senderRole; bool expected; };
  // A manager needs a role of at least 1 and a sender below it. Role 0 fails even against -5, so
  // comparing the two roles is not enough.
  const Case cases[] = {
      {true, false, 1, 0, true},  {true, false, 1, 1, false}, {true, false, 1, -1, true},
      {true, true, 2, 0, false},  {false, false, 2, 0, false}, {true, false, 0, -5, false},
      {true, false, 3, 2, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(canManageMessage(c.inGroup, c.isMine, c.myRole, c.senderRole), c.expected)
        << c.inGroup << c.isMine << c.myRole << c.senderRole;
}

TEST(MessagePermissions, GroupSettingBindsOnlyPlainMembers) {
  EXPECT_TRUE(groupPermits(false, 0, false));
  EXPECT_FALSE(groupPermits(true, 0, false));
  // Once the restriction is on, either role 1 or the last argument is enough to lift it.
  EXPECT_TRUE(groupPermits(true, 1, false));
  EXPECT_TRUE(groupPermits(true, 0, true));
}

TEST(MenuTexts, KeysSectionsAndUnknownValues) {
  EXPECT_STREQ(menuActionKey(MenuAction::Copy), "chat.copy");
  EXPECT_STREQ(menuActionKey(MenuAction::Report), "report.entry");
  // 22 is the first value after Report. Unknown actions get an empty key and, below, the middle
  // section 1.
  EXPECT_STREQ(menuActionKey(static_cast<MenuAction>(22)), "");
  EXPECT_EQ(menuSection(MenuAction::Translate), 0);
  EXPECT_EQ(menuSection(MenuAction::DeleteForBoth), 2);
  EXPECT_EQ(menuSection(static_cast<MenuAction>(99)), 1);
}

TEST(MenuTexts, AmpersandIsShownAsWritten) {
  // Qt menus take a single ampersand as a shortcut mark, so it has to be doubled to be seen.
  EXPECT_EQ(escapeMenuText(QStringLiteral("R&D")), QStringLiteral("R&&D"));
}

TEST(MenuTexts, ShorteningNeverSplitsASurrogatePair) {
  const QString forty(40, QLatin1Char('a'));
  EXPECT_EQ(shortenText(forty, 40), forty);
  EXPECT_EQ(shortenText(forty + QLatin1Char('b'), 40), forty + QChar(0x2026));
  // 39 letters and an emoji (two code units) straddling the cut.
  const QString straddle = QString(39, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("xyz");
  // A plain cut at 40 would keep the first half of the emoji. The cut moves back to 39 letters
  // before the ellipsis is added.
  const QString cut = shortenText(straddle, 40);
  EXPECT_EQ(cut, QString(39, QLatin1Char('a')) + QChar(0x2026));
  EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
}

}  // namespace
}  // namespace pellumo::desktop
