/*
 * Fixes which of five composer tools a conversation offers, given its id and six on/off switches.
 * Named rows feed a single parameterised test that compares the whole visibility struct, so one
 * wrong flag is enough to fail a row. The self chat rule has its own test because it depends on
 * the exact shape of the id and not only on its prefix.
 */
#include <gtest/gtest.h>

#include "desktop/chat/composer/composer_tool_rules.h"

namespace pellumo::desktop {
namespace {

// Equal halves are not enough: both must be digits, so "s_ab_ab" is refused although its halves
// match.
TEST(ComposerToolRules, SelfChatIdNeedsTheSameDigitsTwice) {
  EXPECT_TRUE(isSelfChatId(QStringLiteral("s_42_42")));
  EXPECT_FALSE(isSelfChatId(QStringLiteral("s_42_43")));
  EXPECT_FALSE(isSelfChatId(QStringLiteral("s_ab_ab")));
  EXPECT_FALSE(isSelfChatId(QStringLiteral("g_42")));
  EXPECT_FALSE(isSelfChatId(QString()));
}

struct ToolCase {
  const char* name;
  ComposerToolInputs in;
  ComposerToolVisibility expected;
};

ComposerToolInputs allOn(const char* conv) {
  return {QString::fromLatin1(conv), true, true, true, true, true, true};
}

// GoogleTest finds this overload through the namespace of ToolCase and prints the row's name
// instead of raw bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class ComposerToolTable : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ComposerToolTable, ShowsToolsByConversationKind) {
  const ToolCase& c = GetParam();
  EXPECT_EQ(composerToolVisibility(c.in), c.expected) << c.name;
}

// The switches are positional, so a new or moved field in the input struct shifts each row. A call
// switch counts only for its own kind of chat: the one-to-one row leaves the fifth on, the group
// row the fourth, and both still expect no call buttons.
INSTANTIATE_TEST_SUITE_P(
    Composer, ComposerToolTable,
    ::testing::Values(
        // red packet, transfer, sticker, voice call, video call
        ToolCase{"one-to-one, all on", allOn("s_1_2"), {true, true, true, true, true}},
        ToolCase{"group, video off", {QStringLiteral("g_9"), true, true, true, false, true, false},
                 {true, false, true, true, false}},
        ToolCase{"self chat", allOn("s_7_7"), {false, false, true, false, false}},
        ToolCase{"channel", allOn("c_5"), {false, false, false, false, false}},
        ToolCase{"unknown id", allOn("x_5"), {false, false, false, false, false}},
        ToolCase{"composer hidden", {QStringLiteral("s_1_2"), false, true, true, true, true, true},
                 {false, false, false, false, false}},
        ToolCase{"one-to-one, calls off", {QStringLiteral("s_1_2"), true, false, false, false, true, true},
                 {false, false, false, false, false}},
        ToolCase{"group, group calls off", {QStringLiteral("g_9"), true, false, false, true, false, true},
                 {false, false, false, false, false}},
        ToolCase{"prefix is case-sensitive", allOn("G_9"), {false, false, false, false, false}}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace pellumo::desktop
