/*
 * Exercises how a conversation book merges server lists, local previews and read marks, and which
 * conversations it then lists and counts. Most tests write JSON items, let list() wrap them into
 * the text load() accepts, and start from the book loaded() returns. Loading again into the same
 * book merges by version, so a later item replaces an entry only when its version is higher, while
 * a further read position survives the replacement. Results are read back with find(), or by
 * comparing all entries with a copy taken earlier. The tests share no state, since each builds its
 * own books.
 */
#include "core/models/conversation_book.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pellumo {
namespace {

// The items are pasted in as they are, so the caller supplies JSON values separated by commas. An
// empty string gives an empty list, which still loads.
std::string list(const std::string& items) {
    return R"({"conversations":[)" + items + "]}";
}

// Keeps the order of the entries, so a test of the ordering can compare plain ids.
std::vector<std::string> idsOf(const std::vector<std::pair<std::string, ConvEntry>>& entries) {
    std::vector<std::string> ids;
    for (const auto& [id, e] : entries) ids.push_back(id);
    return ids;
}

// Uses EXPECT because ASSERT needs a function that returns void. A failed load is therefore
// reported, and the calling test goes on with whatever the book holds.
ConversationBook loaded(const std::string& items) {
    ConversationBook book;
    EXPECT_TRUE(book.load(list(items)));
    return book;
}

TEST(ConversationBook, LoadRejectsTextsWithoutAConversationList) {
    ConversationBook book = loaded(R"({"conv_id":"g_1","version":2,"unread":3})");
    const ConversationBook before = book;
    // The texts fail at different depths: no JSON at all, a root that is no object, a member that
    // is no array, and text or a comma left over after a good item. Those naming g_2 would leave
    // it in the entries if load merged items before it had accepted the whole text.
    for (const char* text : {"", "not json", "{}", R"({"conversations":{}})", R"({"conversations":null})",
                             R"([{"conv_id":"g_2"}])", R"({"conversations":[{"conv_id":"g_2"}]} trailing)",
                             R"({"conversations":[{"conv_id":"g_2",}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(book.load(text));
        EXPECT_EQ(book.entries, before.entries);
        EXPECT_EQ(book.maxVersion, before.maxVersion);
    }
    // An empty list is a success and removes nothing, because load merges: conversations the list
    // does not name stay in the book.
    EXPECT_TRUE(book.load(R"({"conversations":[]})"));
    EXPECT_EQ(book.entries, before.entries);
}

// Only entries the merge added or replaced are reported: an item at a version the book has, or
// older, leaves its entry as it was.
TEST(ConversationBook, LoadTellsWhichEntriesItAddedOrReplaced) {
    ConversationBook book = loaded(R"({"conv_id":"s_1","version":3},{"conv_id":"g_2","version":5})");
    std::vector<std::string> changed;
    // s_1 ties at version 3 and is not reported. g_2 comes twice: 4 loses to the held 5, then 6
    // beats it, so its id appears once. c_3 is new, and the item with the empty id is skipped.
    ASSERT_TRUE(book.load(list(R"({"conv_id":"s_1","version":3},{"conv_id":"g_2","version":4},)"
                               R"({"conv_id":"c_3","version":1},{"conv_id":"g_2","version":6},{"conv_id":""})"),
                          &changed));
    EXPECT_EQ(changed, (std::vector<std::string>{"c_3", "g_2"}));
    changed.clear();
    // The book now holds s_1 at 3 and g_2 at 6, so both items tie and nothing is reported.
    ASSERT_TRUE(book.load(list(R"({"conv_id":"s_1","version":3},{"conv_id":"g_2","version":6})"), &changed));
    EXPECT_TRUE(changed.empty());
    EXPECT_FALSE(book.load("{}", &changed));
    EXPECT_TRUE(changed.empty());
}

// A list merged in parts of any size, one after the other, leaves the book and the changes as one
// load does: later items of the list still win over earlier ones of the same conversation.
TEST(ConversationBook, LoadInPartsEndsAsOneLoad) {
    const std::string items = R"({"conv_id":"s_1","version":3},{"conv_id":"g_2","version":5,"removed":true},)"
                              R"({"conv_id":""},{"conv_id":"s_1","version":7,"read_seq":4},)"
                              R"({"conv_id":"c_3","version":1},{"conv_id":"g_2","version":4},{"conv_id":"s_4","version":2})";
    // The read position 9 held here is ahead of the 4 that version 7 of s_1 brings, so every way
    // of splitting the list also has to handle a position that is carried over.
    ConversationBook whole = loaded(R"({"conv_id":"s_1","version":2,"read_seq":9})");
    ConversationBook start = whole;
    std::vector<std::string> wholeChanged;
    ASSERT_TRUE(whole.load(list(items), &wholeChanged));
    const std::string text = list(items);
    JsonDocument document;
    ASSERT_TRUE(document.parse(text));
    // The list has seven items. Parts of 2 and 3 make the last call reach past its end, 7 takes it
    // in one call, and 100 asks for far more than there is.
    for (const size_t part : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(100)}) {
        SCOPED_TRACE(part);
        ConversationBook book = start;
        std::vector<std::string> changed;
        // The parsed document is reused by every call, and changed is not cleared between them.
        // Each part has to add its ids to those already there, or the result would differ from
        // wholeChanged.
        for (size_t from = 0; from < 7; from += part) ASSERT_TRUE(book.loadPart(document, from, part, &changed));
        EXPECT_EQ(book.entries, whole.entries);
        EXPECT_EQ(book.maxVersion, whole.maxVersion);
        EXPECT_EQ(changed, wholeChanged);
    }
    // loadPart checks the shape for itself, since the document was parsed elsewhere: valid JSON
    // without an array of conversations is refused and the book stays as it was.
    JsonDocument noList;
    ASSERT_TRUE(noList.parse(R"({"conversations":{}})"));
    ConversationBook book = start;
    EXPECT_FALSE(book.loadPart(noList, 0, 10));
    EXPECT_EQ(book.entries, start.entries);
}

TEST(ConversationBook, LoadReadsEveryFieldOfAnItem) {
    // Numbers are accepted both bare and in quotes, as max_seq "40" beside read_seq 30 shows. Ids
    // come out as decimal text without leading zeros, so "00123" reads back as "123" and the bare
    // 88 as "88". The chat lock has to be false here, because a locked entry would not show the
    // image preview key.
    const ConversationBook book = loaded(R"({
        "conv_id":"g_7","conv_type":"CONV_GROUP","pinned":true,"muted":true,"archived":true,
        "hidden":true,"marked_unread":true,"chat_lock":false,"removed":true,"removed_reason":"dissolved",
        "removed_by":"00123","background_file_id":"f9","pinned_note_id":88,"max_seq":"40",
        "read_seq":30,"unread":10,"version":"12",
        "last_message":{"type":"MSG_IMAGE","sender_id":"5","send_time_ms":"1000"}})");
    const ConvEntry* e = book.find("g_7");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(e->convType, 2);
    EXPECT_TRUE(e->pinned && e->muted && e->archived && e->hidden && e->markedUnread && e->removed);
    EXPECT_FALSE(e->chatLocked);
    EXPECT_EQ(e->removedReason(), "dissolved");
    EXPECT_EQ(e->removedBy(), "123");
    EXPECT_EQ(e->backgroundFileId(), "f9");
    EXPECT_EQ(e->pinnedNoteId(), "88");
    EXPECT_EQ(e->maxSeq, 40u);
    EXPECT_EQ(e->readSeq, 30u);
    EXPECT_EQ(e->unread, 10u);
    EXPECT_EQ(e->version, 12);
    EXPECT_EQ(e->lastMessage.key, "conv.preview.image");
    EXPECT_EQ(e->lastMessage.senderId, "5");
    EXPECT_EQ(e->lastMessage.sendTimeMs, 1000);
    EXPECT_EQ(book.maxVersion, 12);
}

TEST(ConversationBook, MalformedMembersTakeTheirDefaults) {
    // A wrong type is not converted: the number 1 and the text "true" are no booleans, and 55 is
    // no file id. Numbers must be whole and in range, so "4x" gives 0 and not 4, and -3 as a
    // sequence gives 0 and not a huge unsigned value.
    const ConversationBook book = loaded(R"({
        "conv_id":"s_1_2","conv_type":"2","pinned":1,"muted":"true","removed_by":"abc",
        "pinned_note_id":-7,"background_file_id":55,"max_seq":-3,"read_seq":"4x","unread":null,
        "version":-3,"last_message":"hello"})");
    const ConvEntry* e = book.find("s_1_2");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->convType, 0);
    EXPECT_FALSE(e->pinned);
    EXPECT_FALSE(e->muted);
    EXPECT_EQ(e->removedBy(), "0");
    EXPECT_EQ(e->pinnedNoteId(), "0");
    EXPECT_EQ(e->backgroundFileId(), "");
    EXPECT_EQ(e->maxSeq, 0u);
    EXPECT_EQ(e->readSeq, 0u);
    EXPECT_EQ(e->unread, 0u);
    // Versions are signed, so the entry keeps -3, while the book's highest version stays at its
    // starting 0.
    EXPECT_EQ(e->version, -3);
    EXPECT_EQ(e->lastMessage, ConvPreview{});
    EXPECT_EQ(book.maxVersion, 0);
}

TEST(ConversationBook, LastOfDuplicateMembersWins) {
    // The last member counts even when it is malformed: unread ends at 0 because "x" follows 5,
    // and does not fall back to the 5. The id works the same way, so the item is filed under g_2
    // alone.
    const ConversationBook book = loaded(
        R"({"conv_id":"g_1","conv_id":"g_2","unread":5,"unread":"x","pinned":true,"pinned":false,"muted":false,)"
        R"("muted":true,"":7,"last_message":{"send_time_ms":1},"last_message":{"send_time_ms":2,"send_time_ms":[]}})");
    ASSERT_EQ(book.entries.size(), 1u);
    const ConvEntry* e = book.find("g_2");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->unread, 0u);
    EXPECT_FALSE(e->pinned);
    EXPECT_TRUE(e->muted);
    // The second last_message replaces the first, and within it the array after 2 resets the time
    // to 0.
    EXPECT_EQ(e->lastMessage.sendTimeMs, 0);
}

TEST(ConversationBook, ConvTypeFromName) {
    // Names match exactly, including case, and a number in quotes is just an unknown name. Bare
    // numbers are cut to 32 bits: 4294967298 is 2^32 + 2, which leaves 2.
    const std::pair<const char*, int32_t> cases[] = {
        {R"("CONV_SINGLE")", 1}, {R"("CONV_GROUP")", 2}, {R"("CONV_CHANNEL")", 3}, {R"("CONV_SYSTEM")", 4},
        {R"("conv_group")", 0},  {R"("2")", 0},          {"3", 3},                 {"4294967298", 2},
        {"null", 0},             {"true", 0},            {"{}", 0},
    };
    for (const auto& [json, want] : cases) {
        SCOPED_TRACE(json);
        const auto v = parseJson(json);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(convTypeFromName(*v), want);
    }
}

TEST(ConversationBook, ItemsWithoutAUsableIdAreSkipped) {
    // Skipped items must not raise the highest version either: it ends at 3 although they carry
    // 50, 60 and 70. The 7 and the bare "g_1" are not objects and are passed over without failing
    // the load.
    const ConversationBook book =
        loaded(R"({"version":50},{"conv_id":12,"version":60},{"conv_id":"","version":70},7,"g_1",{"conv_id":"g_2","version":3})");
    EXPECT_EQ(book.entries.size(), 1u);
    EXPECT_NE(book.find("g_2"), nullptr);
    EXPECT_EQ(book.maxVersion, 3);
}

TEST(ConversationBook, MergeByVersion) {
    struct Case {
        const char* name;
        int64_t first;
        int64_t second;
        bool secondWins;
        int64_t maxVersion;
    };
    // The last row shows that the highest version does not follow the entry below zero: -2 beats
    // -5 and replaces it, yet maxVersion stays 0.
    const Case cases[] = {
        {"newer replaces", 3, 5, true, 5},
        {"older is ignored", 5, 3, false, 5},
        {"equal is ignored", 4, 4, false, 4},
        {"negative versions compare signed", -5, -2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationBook book;
        // Each item sets a flag the other lacks, so the entry tells which one it came from. A
        // winner replaces the flags as a whole, and pinned and muted are never both set.
        const std::string first = R"({"conv_id":"g_1","pinned":true,"unread":1,"version":)" +
                                  std::to_string(c.first) + "}";
        const std::string second = R"({"conv_id":"g_1","muted":true,"unread":2,"version":)" +
                                   std::to_string(c.second) + "}";
        // Both items travel in one list, so the version rule has to hold between items of the same
        // load too.
        ASSERT_TRUE(book.load(list(first + "," + second)));
        const ConvEntry* e = book.find("g_1");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->pinned, !c.secondWins);
        EXPECT_EQ(e->muted, c.secondWins);
        EXPECT_EQ(e->unread, c.secondWins ? 2u : 1u);
        EXPECT_EQ(book.maxVersion, c.maxVersion);
    }
}

TEST(ConversationBook, ServerWithoutVersionsKeepsTheFirstItem) {
    // Two items without a version tie, and a tie keeps the entry, so the later count of 9 is
    // dropped.
    ConversationBook book = loaded(R"({"conv_id":"g_1","unread":4})");
    ASSERT_TRUE(book.load(list(R"({"conv_id":"g_1","unread":9})")));
    EXPECT_EQ(book.find("g_1")->unread, 4u);
}

TEST(ConversationBook, MergeAcrossLoadsKeepsFurtherReadPosition) {
    struct Case {
        uint64_t oldRead;
        uint64_t newRead;
        uint64_t newMax;
        uint64_t newUnread;
        uint64_t wantRead;
        uint64_t wantUnread;
    };
    // When the held position is further, unread becomes the smaller of the sent count and the
    // highest sequence minus that position. For 90 this is 100 - 90 = 10, below 30; for 95 it is
    // 5, so the sent 2 stays. A position of 120 gives 0, where a plain unsigned subtraction would
    // wrap. In the last row the sent 30 stays although 100 - 50 is 50.
    const Case cases[] = {
        {90, 50, 100, 30, 90, 10},   // local read position is further: unread shrinks to what is left
        {120, 50, 100, 30, 120, 0},  // read beyond the highest sequence
        {100, 50, 100, 30, 100, 0},  // read exactly up to the highest sequence
        {95, 50, 100, 2, 95, 2},     // the server's own count is smaller: keep it
        {10, 50, 100, 30, 50, 30},   // the server read further: take it as sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldRead);
        ConversationBook book = loaded(R"({"conv_id":"s_1_2","read_seq":)" + std::to_string(c.oldRead) +
                                       R"(,"max_seq":80,"version":1})");
        ASSERT_TRUE(book.load(list(R"({"conv_id":"s_1_2","version":2,"read_seq":)" + std::to_string(c.newRead) +
                                   R"(,"max_seq":)" + std::to_string(c.newMax) + R"(,"unread":)" +
                                   std::to_string(c.newUnread) + "}")));
        const ConvEntry* e = book.find("s_1_2");
        EXPECT_EQ(e->readSeq, c.wantRead);
        EXPECT_EQ(e->unread, c.wantUnread);
        EXPECT_EQ(e->maxSeq, c.newMax);
    }
}

TEST(ConversationBook, RemovalKeepsPreviewHighestSequenceAndReadPosition) {
    ConversationBook book = loaded(
        R"({"conv_id":"g_3","version":1,"max_seq":70,"read_seq":60,"unread":10,"pinned":true,)"
        R"("last_message":{"type":"MSG_TEXT","text":{"text":"bye"},"sender_id":"9","send_time_ms":700}})");
    // The newer item has no last_message and a max_seq of 0, so the preview and the 70 are taken
    // from the old entry, and 60 stays as the further read position. Flags are not carried over:
    // pinned is absent here and falls back to false.
    ASSERT_TRUE(book.load(list(
        R"({"conv_id":"g_3","version":2,"removed":true,"removed_reason":"removed","max_seq":0,)"
        R"("read_seq":20,"unread":3,"muted":true})")));
    const ConvEntry* e = book.find("g_3");
    EXPECT_TRUE(e->removed);
    EXPECT_EQ(e->removedReason(), "removed");
    EXPECT_EQ(e->lastMessage.text, "bye");
    EXPECT_EQ(e->lastMessage.senderId, "9");
    EXPECT_EQ(e->lastMessage.sendTimeMs, 700);
    EXPECT_EQ(e->maxSeq, 70u);
    EXPECT_EQ(e->readSeq, 60u);
    // Against the kept 70, up to 70 - 60 = 10 messages can be unread, so the sent 3 stands.
    // Against the sent max_seq of 0 the count would drop to 0.
    EXPECT_EQ(e->unread, 3u);
    EXPECT_TRUE(e->muted);
    EXPECT_FALSE(e->pinned);
}

TEST(ConversationBook, ChatLockHidesPreviewButKeepsItsTime) {
    ConversationBook book = loaded(
        R"({"conv_id":"s_1_2","chat_lock":true,"version":1,)"
        R"("last_message":{"type":"MSG_SYSTEM","system":{"key":"k","args":{"a":"b"}},"sender_id":"2","send_time_ms":100}})");
    const ConvEntry* e = book.find("s_1_2");
    EXPECT_EQ(e->lastMessage.key, "conv.preview.chat_locked");
    EXPECT_EQ(e->lastMessage.text, "");
    EXPECT_EQ(e->lastMessage.senderId, "");
    EXPECT_EQ(e->lastMessage.sendTimeMs, 100);
    // The lock swaps the key and empties the text and the sender, but leaves the arguments and the
    // time alone. The time still matters because the display order sorts by it.
    EXPECT_EQ(e->lastMessage.args.at("a"), "b");

    ConvPreview local;
    local.text = "local text";
    local.senderId = "1";
    local.sendTimeMs = 200;
    local.status = 0;
    // A local preview passes through the same masking: the locked entry takes its time and status,
    // but not its text or sender.
    book.applyPreview("s_1_2", local);
    e = book.find("s_1_2");
    EXPECT_EQ(e->lastMessage.key, "conv.preview.chat_locked");
    EXPECT_EQ(e->lastMessage.text, "");
    EXPECT_EQ(e->lastMessage.sendTimeMs, 200);
    EXPECT_EQ(e->lastMessage.status, 0);
}

TEST(ConversationBook, LockedRemovalDoesNotRevealTheKeptPreview) {
    ConversationBook book = loaded(
        R"({"conv_id":"g_4","version":1,"last_message":{"text":{"text":"private"},"sender_id":"3","send_time_ms":50}})");
    // The removal brings no preview, so the one from version 1 is kept. Masking has to come after
    // that step, or "private" would show in a locked entry. The time of 50 proves that it is the
    // kept preview which was masked.
    ASSERT_TRUE(book.load(list(R"({"conv_id":"g_4","version":2,"removed":true,"chat_lock":true})")));
    const ConvEntry* e = book.find("g_4");
    EXPECT_EQ(e->lastMessage.key, "conv.preview.chat_locked");
    EXPECT_EQ(e->lastMessage.text, "");
    EXPECT_EQ(e->lastMessage.senderId, "");
    EXPECT_EQ(e->lastMessage.sendTimeMs, 50);
}

TEST(ConversationBook, ApplyPreviewNeedsATimeAtLeastAsNew) {
    ConversationBook book = loaded(
        R"({"conv_id":"g_1","last_message":{"text":{"text":"server"},"send_time_ms":500}})");
    ConvPreview p;
    p.text = "older";
    p.sendTimeMs = 499;
    book.applyPreview("g_1", p);
    EXPECT_EQ(book.find("g_1")->lastMessage.text, "server");

    // An equal time is enough to replace the preview, and it is replaced whole, with key,
    // arguments and status.
    p.text = "same time";
    p.key = "conv.preview.file";
    p.args = {{"x", "y"}};
    p.sendTimeMs = 500;
    p.status = 2;
    book.applyPreview("g_1", p);
    EXPECT_EQ(book.find("g_1")->lastMessage, p);

    // A preview for an unknown conversation is dropped and creates no entry.
    book.applyPreview("g_missing", p);
    EXPECT_EQ(book.find("g_missing"), nullptr);
}

TEST(ConversationBook, ApplyPreviewsChecksTheWholeShapeFirst) {
    const std::string items = R"({"conv_id":"g_1"},{"conv_id":"g_2"})";
    ConversationBook book = loaded(items);
    const ConversationBook before = book;
    // In the third text g_1 is well formed and only g_2 is not. The entries must still be
    // unchanged, which requires checking every member before the first one is applied.
    for (const char* text : {"nope", "[]", R"({"g_1":{"text":"a","time_ms":5},"g_2":"b"})", R"({"g_1":[]})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(book.applyPreviews(text));
        EXPECT_EQ(book.entries, before.entries);
    }
    // The time may be a quoted number. An argument that is not a string keeps its name with an
    // empty value, so m becomes "". The unknown g_9 is ignored and does not make the call fail.
    ASSERT_TRUE(book.applyPreviews(
        R"({"g_1":{"key":"conv.preview.file","text":"a.txt","sender_id":"3","time_ms":"77","status":2,)"
        R"("args":{"n":"1","m":2}},"g_9":{"text":"unknown"},"g_2":{}})"));
    const ConvPreview& p = book.find("g_1")->lastMessage;
    EXPECT_EQ(p.key, "conv.preview.file");
    EXPECT_EQ(p.text, "a.txt");
    EXPECT_EQ(p.senderId, "3");
    EXPECT_EQ(p.sendTimeMs, 77);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.args, (std::map<std::string, std::string>{{"m", ""}, {"n", "1"}}));
    // An empty object still applies: time 0 equals the entry's, status 0 when absent.
    EXPECT_EQ(book.find("g_2")->lastMessage.status, 0);
    EXPECT_EQ(book.find("g_9"), nullptr);
}

TEST(ConversationBook, MarkReadOnlyMovesForward) {
    struct Case {
        uint64_t to;
        uint64_t wantRead;
        uint64_t wantUnread;
    };
    // Unread becomes the smaller of the old count and 100 minus the new position: 90 gives 10,
    // while 45 leaves 55 and so keeps 20. Going back to 30 changes nothing, and 150 is stored as
    // given with nothing unread.
    const Case cases[] = {{40, 40, 20}, {30, 40, 20}, {90, 90, 10}, {100, 100, 0}, {150, 150, 0}, {45, 45, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        ConversationBook book =
            loaded(R"({"conv_id":"g_1","max_seq":100,"read_seq":40,"unread":20,"marked_unread":true})");
        book.markRead("g_1", c.to);
        const ConvEntry* e = book.find("g_1");
        EXPECT_EQ(e->readSeq, c.wantRead);
        EXPECT_EQ(e->unread, c.wantUnread);
        EXPECT_EQ(e->maxSeq, 100u);
        // The marked_unread flag is separate from the read position and survives even when
        // everything is read.
        EXPECT_TRUE(e->markedUnread);
    }
    ConversationBook book;
    book.markRead("g_1", 5);
    EXPECT_TRUE(book.entries.empty());
}

TEST(ConversationBook, ALockSetHereHidesThePreviewUntilTheListSaysMore) {
    ConversationBook book = loaded(
        R"({"conv_id":"s_1_2","version":3,"last_message":{"sender_id":"2","send_time_ms":50,"text":{"text":"secret"}}})");
    // Locking masks the preview already held, without waiting for a load.
    book.setChatLocked("s_1_2", true);
    const ConvEntry* e = book.find("s_1_2");
    EXPECT_TRUE(e->chatLocked);
    EXPECT_EQ(e->lastMessage.key, "conv.preview.chat_locked");
    EXPECT_TRUE(e->lastMessage.text.empty());
    EXPECT_TRUE(e->lastMessage.senderId.empty());
    EXPECT_EQ(e->lastMessage.sendTimeMs, 50);
    // A local change does not touch the version, so an item at version 4 would still replace this
    // entry.
    EXPECT_EQ(e->version, 3);
    book.setChatLocked("s_1_2", false);
    EXPECT_FALSE(book.find("s_1_2")->chatLocked);
    book.setChatLocked("g_9", true);
    EXPECT_EQ(book.find("g_9"), nullptr);
}

TEST(ConversationBook, UnreadTotalLeavesOutMutedArchivedHiddenAndRemoved) {
    // Only g_1 and s_1_2 count, 3 + 11 = 14, the latter with its count in quotes. g_6 is marked
    // unread but adds nothing, because the total sums message counts.
    const ConversationBook book = loaded(
        R"({"conv_id":"g_1","unread":3},{"conv_id":"g_2","unread":4,"muted":true},)"
        R"({"conv_id":"g_3","unread":5,"archived":true},{"conv_id":"g_4","unread":6,"hidden":true},)"
        R"({"conv_id":"g_5","unread":7,"removed":true,"removed_reason":"dissolved"},)"
        R"({"conv_id":"g_6","unread":0,"marked_unread":true},{"conv_id":"s_1_2","unread":"11"})");
    EXPECT_EQ(book.unreadTotal(), 14u);
}

TEST(ConversationBook, ListingOfHiddenAndRemovedConversations) {
    struct Case {
        const char* item;
        bool listedWhenAllowed;
    };
    // With listRemoved set, a removed conversation is listed only for the exact reasons "removed"
    // and "dissolved". Hidden outranks this, and a missing or differently cased reason does not
    // qualify.
    const Case cases[] = {
        {R"({"conv_id":"g_1"})", true},
        {R"({"conv_id":"g_1","hidden":true})", false},
        {R"({"conv_id":"g_1","hidden":true,"removed":true,"removed_reason":"removed"})", false},
        {R"({"conv_id":"g_1","removed":true,"removed_reason":"removed"})", true},
        {R"({"conv_id":"g_1","removed":true,"removed_reason":"dissolved"})", true},
        {R"({"conv_id":"g_1","removed":true,"removed_reason":"kicked"})", false},
        {R"({"conv_id":"g_1","removed":true,"removed_reason":"Removed"})", false},
        {R"({"conv_id":"g_1","removed":true})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ConversationBook book = loaded(c.item);
        const ConvEntry& e = *book.find("g_1");
        const bool plain = !e.hidden && !e.removed;
        EXPECT_EQ(book.isListed(e), plain);
        EXPECT_EQ(book.orderedDefault().size(), plain ? 1u : 0u);
        // The setting is consulted on each query, so switching it takes effect on loaded entries
        // without another load.
        book.listRemoved = true;
        EXPECT_EQ(book.isListed(e), c.listedWhenAllowed);
        EXPECT_EQ(book.orderedDefault().size(), c.listedWhenAllowed ? 1u : 0u);
    }
}

TEST(ConversationBook, DisplayOrder) {
    // Pinned entries come first, then later times, then ids compared as text, which puts g_10
    // before g_9 although it was loaded after it. g_1x has no preview and counts as time 0, ahead
    // of g_neg at -1. Archived entries appear only in the other list, where pinned g_b leads
    // despite its older time, and hidden g_h is in neither.
    const ConversationBook book = loaded(
        R"({"conv_id":"g_9","last_message":{"send_time_ms":300}},)"
        R"({"conv_id":"g_10","last_message":{"send_time_ms":300}},)"
        R"({"conv_id":"g_1","last_message":{"send_time_ms":900}},)"
        R"({"conv_id":"g_old","pinned":true,"last_message":{"send_time_ms":5}},)"
        R"({"conv_id":"g_pin","pinned":true,"last_message":{"send_time_ms":50}},)"
        R"({"conv_id":"g_neg","last_message":{"send_time_ms":-1}},)"
        R"({"conv_id":"g_a","archived":true,"last_message":{"send_time_ms":1}},)"
        R"({"conv_id":"g_b","archived":true,"pinned":true,"last_message":{"send_time_ms":0}},)"
        R"({"conv_id":"g_h","hidden":true,"last_message":{"send_time_ms":9999}},)"
        R"({"conv_id":"g_1x"})");
    EXPECT_EQ(idsOf(book.orderedDefault()),
              (std::vector<std::string>{"g_pin", "g_old", "g_1", "g_10", "g_9", "g_1x", "g_neg"}));
    EXPECT_EQ(idsOf(book.orderedAlt()), (std::vector<std::string>{"g_b", "g_a"}));
    EXPECT_EQ(idsOf(book.ordered(true)), idsOf(book.orderedAlt()));
}

TEST(ConversationBook, ClearKeepsListRemoved) {
    ConversationBook book = loaded(R"({"conv_id":"g_1","version":9})");
    book.listRemoved = true;
    // Clearing drops what was loaded, including the highest version, but listRemoved is a setting
    // and stays.
    book.clear();
    EXPECT_TRUE(book.entries.empty());
    EXPECT_EQ(book.maxVersion, 0);
    EXPECT_TRUE(book.listRemoved);
}

TEST(ConversationBook, CopiesAreIndependent) {
    const ConversationBook book = loaded(R"({"conv_id":"g_1","last_message":{"send_time_ms":1}})");
    ConversationBook overlay = book;
    ConvPreview p;
    p.text = "local";
    p.sendTimeMs = 2;
    // Time 2 is later than the held 1, so the preview is accepted in the copy and the original
    // would show it if the two shared an entry.
    overlay.applyPreview("g_1", p);
    EXPECT_EQ(overlay.find("g_1")->lastMessage.text, "local");
    EXPECT_EQ(book.find("g_1")->lastMessage.text, "");
}

// The removal, background and pinned note that most entries lack belong to each copy alone.
TEST(ConversationBook, CopiesKeepTheirOwnRemovalBackgroundAndNote) {
    const ConversationBook before = loaded(R"({"conv_id":"g_1","version":1,"removed":true,
        "removed_reason":"removed","removed_by":"5","background_file_id":"f1","pinned_note_id":"7"})");
    ConversationBook after = before;
    EXPECT_EQ(after.entries, before.entries);
    // Version 2 replaces the entry and names none of the four values, so they fall back to
    // defaults and are not carried over.
    ASSERT_TRUE(after.load(list(R"({"conv_id":"g_1","version":2})")));
    const ConvEntry* now = after.find("g_1");
    EXPECT_EQ(now->removedReason(), "");
    EXPECT_EQ(now->removedBy(), "0");
    EXPECT_EQ(now->backgroundFileId(), "");
    EXPECT_EQ(now->pinnedNoteId(), "0");
    const ConvEntry* was = before.find("g_1");
    EXPECT_EQ(was->removedReason(), "removed");
    EXPECT_EQ(was->removedBy(), "5");
    EXPECT_EQ(was->backgroundFileId(), "f1");
    EXPECT_EQ(was->pinnedNoteId(), "7");
    EXPECT_NE(after.entries, before.entries);
}

// The type and flags share the tail padding of the preview before them: writing a preview, whole
// or through the book, leaves them as they were, and copies compare by every field.
TEST(ConversationBook, APreviewWrittenOverLeavesTheTypeAndFlagsBesideIt) {
    ConversationBook book = loaded(R"({"conv_id":"g_1","conv_type":2,"version":3,"pinned":true,"muted":true,
        "archived":true,"marked_unread":true,"max_seq":9,"read_seq":4,"unread":5,
        "last_message":{"text":{"text":"hi"},"sender_id":"7","send_time_ms":10}})");
    // Has to be a copy and not a reference, since the entry in the book is changed below and this
    // one is the yardstick.
    const ConvEntry kept = *book.find("g_1");
    const auto unchangedBesideThePreview = [&kept](const ConvEntry& e) {
        EXPECT_EQ(e.convType, 2);
        EXPECT_TRUE(e.pinned && e.muted && e.archived && e.markedUnread);
        EXPECT_FALSE(e.hidden || e.chatLocked || e.removed);
        EXPECT_EQ(e.maxSeq, kept.maxSeq);
        EXPECT_EQ(e.readSeq, kept.readSeq);
        EXPECT_EQ(e.unread, kept.unread);
        EXPECT_EQ(e.version, 3);
    };
    ConvPreview p;
    p.key = "conv.preview.image";
    p.sendTimeMs = 20;
    p.status = 2;
    p.args = {{"n", "1"}};
    book.applyPreview("g_1", p);
    unchangedBesideThePreview(*book.find("g_1"));
    EXPECT_EQ(book.find("g_1")->lastMessage, p);

    ConvEntry copy = kept;
    // Assigning to the member is the risky case: a copy of sizeof(ConvPreview) bytes would also
    // write over the fields placed in its tail padding.
    copy.lastMessage = p;
    unchangedBesideThePreview(copy);
    EXPECT_EQ(copy, *book.find("g_1"));
    copy.lastMessage = ConvPreview();
    unchangedBesideThePreview(copy);
    EXPECT_NE(copy, kept);
    // Putting the old preview back must restore full equality, which a flag damaged by the earlier
    // writes would prevent.
    copy.lastMessage = kept.lastMessage;
    EXPECT_EQ(copy, kept);
    copy.convType = 1;
    EXPECT_NE(copy, kept);
}

}  // namespace
}  // namespace pellumo
