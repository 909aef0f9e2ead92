/*
 * Checks how preferences kept on this computer are turned into behaviour: the send key, the
 * display of member names in a group and the lock shortcut. The tests write raw values through
 * QSettings and read them back through the preference functions, then go the other way, so both
 * the stored form and the fallback for odd values are fixed. The fixture empties the settings
 * around each test, but member name choices are also remembered in memory once read, so tests on
 * them must not share account and group ids carelessly. The last test pins identifiers whose exact
 * text matters outside the code.
 */
#include "desktop/settings/local_preferences.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "desktop/directory/reserved_ids.h"
#include "desktop/main/archive_row_ids.h"
#include "desktop/settings/settings_keys.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class LocalPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    QSettings().clear();
  }
  void TearDown() override { QSettings().clear(); }
};

TEST_F(LocalPreferencesTest, SendKeyTable) {
  EXPECT_EQ(sendKeyLabel(kSendWithEnter, QStringLiteral("Enter")), "Enter");
  EXPECT_EQ(sendKeyLabel(kSendWithCtrlEnter, QStringLiteral("Enter")), "Ctrl + Enter");
  // An unknown mode is labelled as the Ctrl form, and the key name passed in is used as it stands.
  // Storing goes the other way: setSendKeyMode(5) below writes "enter".
  EXPECT_EQ(sendKeyLabel(7, QStringLiteral("Eingabe")), "Ctrl + Eingabe");

  struct Case {
    QVariant stored;  // invalid: absent
    bool ctrlEnter;
  };
  // Only the exact text "modified" turns Ctrl+Enter on. An absent value, another spelling or case,
  // or a number falls back to plain Enter.
  const Case cases[] = {{{}, false},
                        {QStringLiteral("enter"), false},
                        {QStringLiteral("modified"), true},
                        {QStringLiteral("Modified"), false},
                        {QStringLiteral("ctrl"), false},
                        {1, false}};
  for (const Case& c : cases) {
    QSettings settings;
    settings.remove(kSendKeyKey);
    if (c.stored.isValid()) settings.setValue(kSendKeyKey, c.stored);
    EXPECT_EQ(sendWithCtrlEnter(), c.ctrlEnter) << c.stored.toString().toStdString();
  }

  setSendKeyMode(kSendWithCtrlEnter);
  EXPECT_EQ(QSettings().value(kSendKeyKey).toString(), "modified");
  setSendKeyMode(5);
  EXPECT_EQ(QSettings().value(kSendKeyKey).toString(), "enter");
}

TEST_F(LocalPreferencesTest, GroupMemberNamesAreKeptPerAccountAndGroup) {
  // An account id that looks like a placeholder must survive. Filling a pattern such as "%1/%2" in
  // two separate steps would put "g1" into both places and give "g1/g1" instead of "%2/g1".
  EXPECT_EQ(groupMemberNamesKey(QStringLiteral("%2"), QStringLiteral("g1")), "group/member_names/%2/g1");
  EXPECT_TRUE(showGroupMemberNames(QStringLiteral("u1"), QStringLiteral("g1")));

  setShowGroupMemberNames(QStringLiteral("u1"), QStringLiteral("g1"), false);
  EXPECT_FALSE(showGroupMemberNames(QStringLiteral("u1"), QStringLiteral("g1")));
  EXPECT_TRUE(showGroupMemberNames(QStringLiteral("u2"), QStringLiteral("g1")));
  EXPECT_EQ(QSettings().value(QStringLiteral("group/member_names/u1/g1")), QVariant(false));

  // Showing names is the default, so switching it back on removes the key instead of storing true.
  // Only groups that differ from the default take up an entry.
  setShowGroupMemberNames(QStringLiteral("u1"), QStringLiteral("g1"), true);
  EXPECT_TRUE(showGroupMemberNames(QStringLiteral("u1"), QStringLiteral("g1")));
  EXPECT_FALSE(QSettings().contains(QStringLiteral("group/member_names/u1/g1")));
}

TEST_F(LocalPreferencesTest, GroupMemberNamesAreReadOncePerKey) {
  // This first read is what fixes the answer for u3 and g9. Clearing QSettings does not undo it,
  // so this test uses ids that no other test here reads, and g10 is written before its first read.
  EXPECT_TRUE(showGroupMemberNames(QStringLiteral("u3"), QStringLiteral("g9")));
  // A change made outside the program is not seen for a key already read.
  QSettings().setValue(QStringLiteral("group/member_names/u3/g9"), false);
  EXPECT_TRUE(showGroupMemberNames(QStringLiteral("u3"), QStringLiteral("g9")));
  QSettings().setValue(QStringLiteral("group/member_names/u3/g10"), false);
  EXPECT_FALSE(showGroupMemberNames(QStringLiteral("u3"), QStringLiteral("g10")));
}

TEST_F(LocalPreferencesTest, LockShortcutTable) {
  struct Case {
    const char* name;
    QVariant stored;  // invalid: absent
    QKeySequence expected;
  };
  // An absent value and an empty one mean different things: absent gives the default Ctrl+L, while
  // an empty string means that the user wants no shortcut. Text that can't be read as a key
  // sequence counts as absent, not as cleared.
  const Case cases[] = {
      {"absent", {}, QKeySequence(Qt::CTRL | Qt::Key_L)},
      {"cleared", QString(), QKeySequence()},
      {"custom", QStringLiteral("Ctrl+Shift+K"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
      {"unparsable", QStringLiteral("Ctrl+Nonsense"), QKeySequence(Qt::CTRL | Qt::Key_L)},
      {"garbage", QStringLiteral("@@@###"), QKeySequence(Qt::CTRL | Qt::Key_L)},
  };
  for (const Case& c : cases) {
    QSettings settings;
    settings.remove(kLockShortcutKey);
    // A QVariant holding a null QString is still valid, so the "cleared" case is really written
    // and only "absent" leaves the key out.
    if (c.stored.isValid()) settings.setValue(kLockShortcutKey, c.stored);
    EXPECT_EQ(lockShortcut(), c.expected) << c.name;
  }

  setLockShortcut(QKeySequence(Qt::ALT | Qt::Key_F9));
  EXPECT_EQ(QSettings().value(kLockShortcutKey).toString(), "Alt+F9");
  EXPECT_EQ(lockShortcut(), QKeySequence(Qt::ALT | Qt::Key_F9));
  setLockShortcut(QKeySequence());
  EXPECT_TRUE(lockShortcut().isEmpty());
  // Resetting removes the key, which brings back Ctrl+L. Setting an empty sequence, as above,
  // keeps the shortcut switched off.
  resetLockShortcut();
  EXPECT_FALSE(QSettings().contains(kLockShortcutKey));
  EXPECT_EQ(lockShortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
}

TEST(AppConstants, ValuesAsTheServerAndStoredFilesKnowThem) {
  // The texts are spelled out so that a changed constant fails here instead of silently no longer
  // matching ids that already exist elsewhere.
  EXPECT_EQ(kMentionAllId, "all");
  EXPECT_EQ(kArchiveRowId, "#archive");
  EXPECT_EQ(kArchiveBackRowId, "#archive-back");
  EXPECT_EQ(kNewFriendsId, "new_friends");
  EXPECT_EQ(kSystemAccountId, "9000000000000");
}

}  // namespace
}  // namespace pellumo::desktop
