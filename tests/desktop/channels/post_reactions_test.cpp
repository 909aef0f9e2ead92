/*
 * Checks the fixed list of reaction emoji and the summary line built from a post's stored counts.
 */
#include "desktop/channels/post_reactions.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

TEST(PostReactions, AllowedEmojiInDisplayOrder) {
    const QStringList& list = allowedReactionEmoji();
    ASSERT_EQ(list.size(), 12);
    EXPECT_EQ(list[0], QString::fromUtf8("👍"));
    // The heart carries the variation selector U+FE0F; the bare U+2764 is a different string and
    // must not be in the list.
    EXPECT_EQ(list[2], QString::fromUtf8("\u2764\uFE0F"));
    EXPECT_FALSE(list.contains(QString::fromUtf8("\u2764")));
    EXPECT_EQ(list[11], QString::fromUtf8("💯"));
    // Equal addresses prove that calls share one list.
    EXPECT_EQ(&allowedReactionEmoji(), &list);
}

TEST(PostReactions, SummaryJoinsCountsInStoredOrder) {
    PostReactions r;
    EXPECT_TRUE(reactionSummaryText(r).isEmpty());
    r.mine = QString::fromUtf8("👍");
    EXPECT_TRUE(reactionSummaryText(r).isEmpty()) << "mine plays no part";
    r.counts = {{QString::fromUtf8("👏"), 5}, {QString::fromUtf8("👍"), 2}};
    EXPECT_EQ(reactionSummaryText(r), QString::fromUtf8("👏 5 · 👍 2"));
}

}  // namespace
}  // namespace pellumo::desktop
