// What the chat panel and its message list decide on: older-history loading and the scroll position.
#pragma once

#include <cstdint>

namespace pellumo {

enum class HistoryPhase : std::int32_t { Idle = 0, Loading = 1, End = 2, Failed = 3 };

// Loading of older history for one chat panel.
struct HistoryState {
    HistoryPhase phase = HistoryPhase::Idle;
    // Oldest loaded sequence, 0 while none is known: the before-sequence of the next request.
    std::uint64_t oldestSeq = 0;
    // The rows at the top were dropped or replaced while a page was out: that page no longer joins them.
    bool pageStale = false;
    bool networkError = false;
    // The server's code of the last failure; 0 for network failures.
    std::int32_t errorCode = 0;

    void reset(std::uint64_t oldest);
    // False while a request is out or nothing older exists.
    [[nodiscard]] bool beginLoad();
    void pageLoaded(std::uint64_t oldest, bool hasMore);
    void loadFailed(bool network, int code);
    // The list dropped its oldest rows (or took another stretch): the next page goes on from the
    // oldest row held, also when the server had said nothing older exists.
    void rowsDropped(std::uint64_t oldest);
    // A stale page was not taken.
    void pageDropped();
    // The i18n key of the history bar; empty while idle.
    [[nodiscard]] const char* textKey() const;
};

// The message list's scroll position, in pixels from the top of the content.
struct ScrollAnchor {
    static constexpr double nearBottomThreshold = 24.0;

    double contentHeight = 0;
    double viewportHeight = 0;
    double offset = 0;
    bool followBottom = true;
    // Rows appended while the view did not follow the bottom.
    std::int32_t unseenCount = 0;

    // Both return whether the content can scroll.
    bool setViewportHeight(double h);
    bool setContentHeight(double h);
    void restoreOffset(double x);
    // Returns the distance from the bottom.
    double userScrolled(double x);
    void appended(double height, int count, bool mine);
    // Returns the new offset.
    double prepended(double height);
    bool rowResized(double rowTop, double oldHeight, double newHeight);
    double scrollToBottom();
    void reset(double content);
    [[nodiscard]] double maxOffset() const;
    double clampOffset();

private:
    bool applyOffsetRule();
};

}  // namespace pellumo
