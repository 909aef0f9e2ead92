// Validation, matching and ordering of folder rules.
#include "desktop/main/conversation_item.h"
#include "desktop/main/folder_rules.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Checks the rules that decide which conversations a folder holds, in four steps: whether a name
// and its rules may be saved, whether a single row matches, in which order the matching rows are
// listed, and how rules are written to JSON and read back. Rows are built with just the fields the
// rules look at, and their chat type follows from the id prefix: g_ for group, s_ for single, c_
// for channel. Generated id lists sit exactly on the limit of 100 and one past it.
QStringList ids(int count, const char* prefix = "g_") {
  QStringList out;
  for (int i = 0; i < count; ++i) out.append(QLatin1String(prefix) + QString::number(i));
  return out;
}

ConversationItem item(const char* id, quint64 unread = 0, bool muted = false, bool archived = false, bool markedUnread = false) {
  ConversationItem row;
  row.id = QLatin1String(id);
  row.unread = unread;
  row.muted = muted;
  row.archived = archived;
  row.marked_unread = markedUnread;
  return row;
}

TEST(FolderRules, Validation) {
  // One character to a reader but two UTF-16 units, so 20 of them have a size of 40 and still must
  // pass the limit of 20.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  FolderRules groups;
  groups.include_types = {QStringLiteral("group")};
  struct Case {
    const char* name;
    QString folderName;
    FolderRules rules;
    const char* key;
  };
  FolderRules hundred = groups;
  hundred.include_conv_ids = ids(100);
  FolderRules tooManyIncluded = groups;
  tooManyIncluded.include_conv_ids = ids(101);
  FolderRules tooManyExcluded = groups;
  tooManyExcluded.exclude_conv_ids = ids(101);
  FolderRules tooManyPinned = groups;
  tooManyPinned.pinned_conv_ids = ids(101);
  // Neither an excluded nor a pinned chat counts as including something, so these rules are
  // refused as empty.
  FolderRules onlyExcluded;
  onlyExcluded.exclude_conv_ids = {QStringLiteral("g_1")};
  onlyExcluded.pinned_conv_ids = {QStringLiteral("g_2")};
  // The conflict is that g_1 is pinned and excluded at once; including all groups doesn't settle
  // it.
  FolderRules pinnedNotIncluded = groups;
  pinnedNotIncluded.exclude_conv_ids = {QStringLiteral("g_1")};
  pinnedNotIncluded.pinned_conv_ids = {QStringLiteral("g_1")};
  // Copied from the case above, so g_1 now stands in all three lists.
  FolderRules bothWays = pinnedNotIncluded;
  bothWays.include_conv_ids = {QStringLiteral("g_1")};
  const QList<Case> cases = {
      {"valid", QStringLiteral("Work"), groups, ""},
      {"20 emoji", emoji.repeated(20), groups, ""},
      {"21 emoji", emoji.repeated(21), groups, "folder.name_invalid"},
      {"spaces only", QStringLiteral("   "), groups, "folder.name_invalid"},
      {"trimmed to 20", QStringLiteral("  ") + QString(20, u'a') + QStringLiteral(" "), groups, ""},
      {"100 included", QStringLiteral("A"), hundred, ""},
      {"101 included", QStringLiteral("A"), tooManyIncluded, "folder.too_many_chats"},
      {"101 excluded", QStringLiteral("A"), tooManyExcluded, "folder.too_many_chats"},
      {"101 pinned", QStringLiteral("A"), tooManyPinned, "folder.too_many_chats"},
      {"nothing included", QStringLiteral("A"), onlyExcluded, "folder.empty_rules"},
      {"pinned not included", QStringLiteral("A"), pinnedNotIncluded, "folder.conflict"},
      {"included and excluded", QStringLiteral("A"), bothWays, "folder.conflict"},
  };
  // An empty key means the folder is valid; otherwise the key names the message to show.
  for (const Case& c : cases) EXPECT_EQ(validateFolder(c.folderName, c.rules), QLatin1String(c.key)) << c.name;
}

// A pin is decided first, then the exclusions, and these beat both ways of being included: g_out
// is a group and s_muted is listed by id, yet both are dropped. s_2 has unread messages but is
// neither a group nor listed, and x_1 has a prefix without a chat type.
TEST(FolderRules, Matching) {
  FolderRules rules;
  rules.include_types = {QStringLiteral("group")};
  rules.include_conv_ids = {QStringLiteral("s_1"), QStringLiteral("s_muted")};
  rules.exclude_conv_ids = {QStringLiteral("g_out")};
  rules.pinned_conv_ids = {QStringLiteral("s_pin")};
  rules.exclude_muted = true;
  rules.exclude_read = true;
  rules.exclude_archived = true;
  struct Case {
    ConversationItem row;
    bool expected;
  };
  const QList<Case> cases = {
      {item("s_pin", 0, true, true), true},  // pinned wins over every other rule
      {item("g_1", 2), true},
      {item("g_out", 2), false},
      {item("s_muted", 2, true), false},
      {item("s_1", 0, false, false, true), false},  // marked unread with nothing unread counts as read
      {item("s_1", 1, false, true), false},
      {item("s_2", 5), false},
      {item("c_1", 5), false},
      {item("x_1", 5), false},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.matches(c.row), c.expected) << c.row.id.toStdString();
  // The prefix is compared with case, so a capital S gives no type.
  EXPECT_EQ(folderChatType(QStringLiteral("S_1")), QString());
  EXPECT_EQ(folderChatType(QStringLiteral("c_1")), QStringLiteral("channel"));
}

// Pins come in the order of the pin list, not of the rows: s_b leads although it is the last row.
// The pinned id s_gone has no row and is passed over, s_x isn't included, and the groups follow in
// row order. A chat both pinned and included is listed once.
TEST(FolderRules, ConversationsPinnedFirstInPinOrder) {
  FolderRules rules;
  rules.include_types = {QStringLiteral("group")};
  rules.include_conv_ids = {QStringLiteral("s_a"), QStringLiteral("s_b")};
  rules.pinned_conv_ids = {QStringLiteral("s_b"), QStringLiteral("s_a"), QStringLiteral("s_gone")};
  const QList<ConversationItem> rows = {item("g_1"), item("s_a"), item("s_x"), item("g_2"), item("s_b")};
  QStringList order;
  for (const ConversationItem& row : folderConversations(rows, rules)) order.append(row.id);
  EXPECT_EQ(order, (QStringList{"s_b", "s_a", "g_1", "g_2"}));
}

TEST(FolderRules, JsonRoundTripWritesEveryKey) {
  FolderRules rules;
  rules.include_types = {QStringLiteral("single")};
  rules.exclude_archived = true;
  const QJsonObject json = rules.toJson();
  // Two fields were set, yet all seven keys are written, empty lists and false flags among them.
  EXPECT_EQ(json.keys().size(), 7);
  EXPECT_TRUE(json.value(QStringLiteral("pinned_conv_ids")).isArray());
  EXPECT_EQ(FolderRules::fromJson(json), rules);
  // Values of the wrong JSON type are not converted: a string in place of a list reads as an empty
  // list, and the number 1 does not count as true. A null inside a list stays as an empty string,
  // so the entries after it keep their places.
  const FolderRules odd = FolderRules::fromJson(
      QJsonDocument::fromJson(R"({"include_types":"group","exclude_muted":1,"include_conv_ids":[null,"s_1"]})").object());
  EXPECT_TRUE(odd.include_types.isEmpty());
  EXPECT_FALSE(odd.exclude_muted);
  EXPECT_EQ(odd.include_conv_ids, (QStringList{"", "s_1"}));
}

}  // namespace
}  // namespace pellumo::desktop::testing
