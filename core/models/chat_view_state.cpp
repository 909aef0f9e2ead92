/*
 * Tracks two things for a chat list: whether older rows may be requested, and which pixel offset
 * to show. A load starts with beginLoad and ends in pageLoaded, loadFailed or pageDropped;
 * rowsDropped may come in between and marks the page under way stale. In ScrollAnchor,
 * followBottom steers the height changes: when set, the offset is pinned to maxOffset, otherwise
 * the reader's place is kept.
 */
#include "core/models/chat_view_state.h"

#include <algorithm>

namespace pellumo {

namespace {

double nonNegative(double v) { return std::max(v, 0.0); }

}  // namespace

void HistoryState::reset(std::uint64_t oldest) {
    phase = HistoryPhase::Idle;
    pageStale = false;
    oldestSeq = oldest;
    networkError = false;
    errorCode = 0;
}

// Failed passes as well as Idle, so a failed load can be tried again. The old error fields stay
// set meanwhile; textKey looks at networkError only in Failed.
bool HistoryState::beginLoad() {
    if (phase == HistoryPhase::Loading || phase == HistoryPhase::End) return false;
    phase = HistoryPhase::Loading;
    return true;
}

void HistoryState::pageLoaded(std::uint64_t oldest, bool hasMore) {
    // The oldest known sequence never rises.
    if (oldest != 0 && (oldestSeq == 0 || oldestSeq > oldest)) oldestSeq = oldest;
    networkError = false;
    errorCode = 0;
    phase = hasMore ? HistoryPhase::Idle : HistoryPhase::End;
}

void HistoryState::rowsDropped(std::uint64_t oldest) {
    oldestSeq = oldest;
    // The phase stays Loading while a request is out, so beginLoad cannot start a second one
    // beside it.
    if (phase == HistoryPhase::Loading) {
        pageStale = true;
        return;
    }
    phase = HistoryPhase::Idle;
    networkError = false;
    errorCode = 0;
}

void HistoryState::pageDropped() {
    pageStale = false;
    phase = HistoryPhase::Idle;
}

void HistoryState::loadFailed(bool network, int code) {
    pageStale = false;
    phase = HistoryPhase::Failed;
    networkError = network;
    errorCode = network ? 0 : code;
}

const char* HistoryState::textKey() const {
    switch (phase) {
        case HistoryPhase::Loading: return "chat.history_loading";
        case HistoryPhase::End: return "chat.history_end";
        case HistoryPhase::Failed: return networkError ? "common.network_error" : "chat.history_failed";
        case HistoryPhase::Idle: break;
    }
    return "";
}

double ScrollAnchor::maxOffset() const {
    return std::max(nonNegative(contentHeight) - nonNegative(viewportHeight), 0.0);
}

double ScrollAnchor::clampOffset() {
    offset = std::min(maxOffset(), std::max(offset, 0.0));
    return offset;
}

bool ScrollAnchor::applyOffsetRule() {
    if (followBottom)
        offset = maxOffset();
    else
        clampOffset();
    return contentHeight - viewportHeight > 0;
}

bool ScrollAnchor::setViewportHeight(double h) {
    viewportHeight = nonNegative(h);
    return applyOffsetRule();
}

bool ScrollAnchor::setContentHeight(double h) {
    contentHeight = nonNegative(h);
    return applyOffsetRule();
}

void ScrollAnchor::restoreOffset(double x) {
    if (followBottom) return;
    offset = std::min(maxOffset(), nonNegative(x));
}

double ScrollAnchor::userScrolled(double x) {
    offset = std::min(maxOffset(), nonNegative(x));
    const double d = maxOffset() - offset;
    // With content 1000 and viewport 400 the largest offset is 600: scrolling to 580 leaves 20 and
    // following resumes, 570 leaves 30 and ends it.
    followBottom = d <= nearBottomThreshold;
    if (followBottom) unseenCount = 0;
    return d;
}

void ScrollAnchor::appended(double height, int count, bool mine) {
    contentHeight += nonNegative(height);
    if (mine) {
        followBottom = true;
        unseenCount = 0;
        offset = maxOffset();
        return;
    }
    if (followBottom)
        offset = maxOffset();
    else
        unseenCount += std::max(count, 0);
}

double ScrollAnchor::prepended(double height) {
    const double r = nonNegative(height);
    contentHeight += r;
    if (followBottom)
        offset = maxOffset();
    else
        offset += r;  // the rows in view stay in view
    return offset;
}

bool ScrollAnchor::rowResized(double rowTop, double oldHeight, double newHeight) {
    const double delta = nonNegative(newHeight) - nonNegative(oldHeight);
    contentHeight = std::max(contentHeight + delta, 0.0);
    if (followBottom) {
        offset = maxOffset();
    } else {
        // A row that starts above the offset shifts what lies below it: at offset 500, a row at
        // 200 growing from 80 to 120 gives 540. Clamping comes after, because a shrinking row can
        // leave the offset past the new end.
        if (offset > rowTop) offset += delta;
        clampOffset();
    }
    return contentHeight - viewportHeight > 0;
}

double ScrollAnchor::scrollToBottom() {
    followBottom = true;
    unseenCount = 0;
    offset = maxOffset();
    return offset;
}

void ScrollAnchor::reset(double content) {
    contentHeight = nonNegative(content);
    followBottom = true;
    unseenCount = 0;
    offset = maxOffset();
}

}  // namespace pellumo
