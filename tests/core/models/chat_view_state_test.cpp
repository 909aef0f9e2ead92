/*
 * Drives two state holders behind a chat view through call sequences and reads their public fields
 * after each step. HistoryState lets one request for older messages run at a time: beginLoad opens
 * it, and pageLoaded, loadFailed or pageDropped closes it. ScrollAnchor turns viewport height,
 * content height and user scrolling into a clamped offset, and followBottom decides whether new
 * content pulls the view down. Heights have to be set before an offset means anything, so the
 * scroll tests start with both setters.
 */
#include "core/models/chat_view_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pellumo {
namespace {

TEST(HistoryState, PhasesAndKeys) {
    HistoryState h;
    h.reset(50);
    EXPECT_EQ(h.phase, HistoryPhase::Idle);
    EXPECT_STREQ(h.textKey(), "");
    EXPECT_TRUE(h.beginLoad());
    EXPECT_STREQ(h.textKey(), "chat.history_loading");
    EXPECT_FALSE(h.beginLoad()) << "one request at a time";
    // The code 1003 is passed in but not kept, because the first argument marks a network failure.
    // The same code is stored a few lines below, where that argument is false.
    h.loadFailed(true, 1003);
    EXPECT_EQ(h.errorCode, 0) << "network failures carry no code";
    EXPECT_STREQ(h.textKey(), "common.network_error");
    EXPECT_TRUE(h.beginLoad()) << "a failed load may be retried";
    h.loadFailed(false, 1003);
    EXPECT_EQ(h.errorCode, 1003);
    EXPECT_STREQ(h.textKey(), "chat.history_failed");
    EXPECT_TRUE(h.beginLoad());
    // Success wipes the error left by the failed load before it. The false says that no older page
    // exists, so the phase becomes End and beginLoad refuses from then on.
    h.pageLoaded(20, false);
    EXPECT_EQ(h.phase, HistoryPhase::End);
    EXPECT_FALSE(h.networkError);
    EXPECT_EQ(h.errorCode, 0);
    EXPECT_STREQ(h.textKey(), "chat.history_end");
    EXPECT_FALSE(h.beginLoad()) << "nothing older exists";
    h.reset(7);
    EXPECT_EQ(h.oldestSeq, 7u);
    EXPECT_EQ(h.phase, HistoryPhase::Idle);
}

// Rows dropped from the top are read again from the oldest row held, also after the server said
// nothing older exists; a page that was out meanwhile belongs to rows no longer held.
TEST(HistoryState, DroppedRowsAreReadAgainAndAPageOutMeanwhileIsStale) {
    HistoryState h;
    h.reset(40);
    ASSERT_TRUE(h.beginLoad());
    h.pageLoaded(1, false);
    ASSERT_EQ(h.phase, HistoryPhase::End);
    // Dropping rows raises oldestSeq from 1 to 300, which pageLoaded would not do, and reopens End
    // as Idle because older rows can be fetched again.
    h.rowsDropped(300);
    EXPECT_EQ(h.oldestSeq, 300u);
    EXPECT_EQ(h.phase, HistoryPhase::Idle);
    EXPECT_FALSE(h.pageStale);
    EXPECT_TRUE(h.beginLoad());

    // With a request out, the drop cannot go back to Idle or a second request could start. It
    // marks the page stale instead.
    h.rowsDropped(500);
    EXPECT_EQ(h.oldestSeq, 500u);
    EXPECT_EQ(h.phase, HistoryPhase::Loading) << "one request at a time still";
    EXPECT_TRUE(h.pageStale);
    EXPECT_FALSE(h.beginLoad());
    // Closes the request without using its page, so oldestSeq stays at the 500 set by the drop.
    h.pageDropped();
    EXPECT_FALSE(h.pageStale);
    EXPECT_EQ(h.phase, HistoryPhase::Idle);
    EXPECT_EQ(h.oldestSeq, 500u);

    ASSERT_TRUE(h.beginLoad());
    h.rowsDropped(600);
    h.loadFailed(true, 0);
    EXPECT_FALSE(h.pageStale) << "the failed page joins nothing";
    // A drop after a failure also clears the network error, since the next load starts from
    // another row.
    h.rowsDropped(700);
    EXPECT_EQ(h.phase, HistoryPhase::Idle);
    EXPECT_FALSE(h.networkError);
}

// pageLoaded keeps the smaller of the stored and given sequence, with zero meaning unknown on
// either side: 40 and 60 give 40, 40 and 10 give 10, 0 and 60 give 60.
TEST(HistoryState, OldestSequenceNeverRises) {
    struct Case {
        const char* name;
        std::uint64_t stored;
        std::uint64_t given;
        bool hasMore;
        std::uint64_t want;
        HistoryPhase phase;
    };
    const Case cases[] = {
        {"zero keeps stored", 40, 0, true, 40, HistoryPhase::Idle},
        {"higher keeps stored", 40, 60, true, 40, HistoryPhase::Idle},
        {"lower replaces", 40, 10, false, 10, HistoryPhase::End},
        {"unknown takes given", 0, 60, true, 60, HistoryPhase::Idle},
    };
    for (const Case& c : cases) {
        HistoryState h;
        h.reset(c.stored);
        h.pageLoaded(c.given, c.hasMore);
        EXPECT_EQ(h.oldestSeq, c.want) << c.name;
        EXPECT_EQ(h.phase, c.phase) << c.name;
    }
}

// The furthest offset is 1500 - 500 = 1000. At 976 the distance is 24 and the view follows; at 975
// it is 25 and it does not. Values outside 0 to 1000 are clamped before the distance is taken, so
// 5000 gives 0 and -40 gives 1000.
TEST(ScrollAnchor, UserScrolledFollowsWithinThreshold) {
    struct Case {
        double value;
        bool follows;
        double distance;
    };
    const Case cases[] = {{1000 - 24, true, 24}, {1000 - 25, false, 25}, {0, false, 1000},
                          {5000, true, 0}, {-40, false, 1000}};
    for (const Case& c : cases) {
        ScrollAnchor a;
        a.setViewportHeight(500);
        a.setContentHeight(1500);
        a.unseenCount = 3;
        // Starts from the opposite state, so a true result can come only from userScrolled.
        a.followBottom = false;
        EXPECT_DOUBLE_EQ(a.userScrolled(c.value), c.distance) << c.value;
        EXPECT_EQ(a.followBottom, c.follows) << c.value;
        EXPECT_EQ(a.unseenCount, c.follows ? 0 : 3) << c.value;
    }
}

TEST(ScrollAnchor, AppendedCountsUnseenOnlyWhenScrolledUp) {
    struct Case {
        const char* name;
        bool follow;
        bool mine;
        int count;
        double wantOffset;
        int wantUnseen;
        bool wantFollow;
    };
    // Content 1000, viewport 400, offset 100 when scrolled up; the append adds 200 px.
    const Case cases[] = {
        {"mine jumps to bottom", false, true, 2, 800, 0, true},
        {"at bottom stays at bottom", true, false, 2, 800, 0, true},
        {"scrolled up counts", false, false, 2, 100, 2, false},
        {"negative count ignored", false, false, -3, 100, 0, false},
    };
    for (const Case& c : cases) {
        ScrollAnchor a;
        a.setViewportHeight(400);
        a.setContentHeight(1000);
        // A fresh anchor follows the bottom. Scrolling to 100, which is 500 short of the bottom at
        // 600, ends that.
        if (!c.follow) a.userScrolled(100);
        a.appended(200, c.count, c.mine);
        EXPECT_DOUBLE_EQ(a.offset, c.wantOffset) << c.name;
        EXPECT_EQ(a.unseenCount, c.wantUnseen) << c.name;
        EXPECT_EQ(a.followBottom, c.wantFollow) << c.name;
    }
}

// A height change above the viewport shifts the offset by the same amount, so the visible rows
// stay put: 300 + (80 - 50) = 330. An old height of -5 counts as 0, which gives 310 and not 315.
TEST(ScrollAnchor, RowResizedAboveViewportMovesOffset) {
    struct Case {
        const char* name;
        double rowTop;
        double oldH;
        double newH;
        double wantOffset;
    };
    const Case cases[] = {
        {"above grows", 100, 50, 80, 330},
        {"above shrinks", 100, 80, 50, 270},
        {"below stays", 600, 50, 80, 300},
        {"negative heights count as zero", 100, -5, 10, 310},
    };
    for (const Case& c : cases) {
        ScrollAnchor a;
        a.setViewportHeight(400);
        a.setContentHeight(2000);
        a.userScrolled(300);
        a.rowResized(c.rowTop, c.oldH, c.newH);
        EXPECT_DOUBLE_EQ(a.offset, c.wantOffset) << c.name;
    }
}

TEST(ScrollAnchor, ShortContentClampsToZero) {
    ScrollAnchor a;
    EXPECT_FALSE(a.setViewportHeight(500));
    EXPECT_FALSE(a.setContentHeight(300));
    EXPECT_DOUBLE_EQ(a.maxOffset(), 0);
    // restoreOffset does nothing while following, so following is switched off to let the clamp
    // show.
    a.followBottom = false;
    a.restoreOffset(120);
    EXPECT_DOUBLE_EQ(a.offset, 0);
    EXPECT_DOUBLE_EQ(a.userScrolled(90), 0);
    EXPECT_TRUE(a.followBottom);
    // Writing the field directly skips the clamp; clampOffset brings it back into range.
    a.offset = 40;
    EXPECT_DOUBLE_EQ(a.clampOffset(), 0);
}

TEST(ScrollAnchor, PrependKeepsRowsInViewAndResetFollows) {
    ScrollAnchor a;
    a.setViewportHeight(400);
    a.setContentHeight(1000);
    a.userScrolled(200);
    // The offset moves by the full prepended height, 200 + 300, so the same rows stay in view. The
    // range grows to 1300 - 400 = 900.
    EXPECT_DOUBLE_EQ(a.prepended(300), 500);
    EXPECT_DOUBLE_EQ(a.contentHeight, 1300);
    a.restoreOffset(5000);
    EXPECT_DOUBLE_EQ(a.offset, 900);
    a.restoreOffset(-1);
    EXPECT_DOUBLE_EQ(a.offset, 0);
    a.unseenCount = 4;
    EXPECT_DOUBLE_EQ(a.scrollToBottom(), 900);
    EXPECT_EQ(a.unseenCount, 0);
    a.restoreOffset(10);
    EXPECT_DOUBLE_EQ(a.offset, 900) << "ignored while following";
    a.followBottom = false;
    // A negative height counts as zero, and following is switched on again.
    a.reset(-50);
    EXPECT_DOUBLE_EQ(a.contentHeight, 0);
    EXPECT_TRUE(a.followBottom);
    EXPECT_DOUBLE_EQ(a.prepended(100), 0) << "following keeps the bottom";
}

}  // namespace
}  // namespace pellumo
