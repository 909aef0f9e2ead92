/*
 * Checks how a merged record, a serialized message whose merged content holds other messages, is
 * turned into a view by decodeMerged and cut down by mergedPrefix. Tests build the outer body with
 * inner() and mergedBody(), hand over its bytes and compare title, rows, sender names and the
 * count left out. The size tests measure against kMaxMergedBytes using the serialized sizes of the
 * original messages, so they hold if that constant changes. One body is put together byte by byte,
 * since the generated classes cannot write a broken entry. The tests share no state.
 */
#include "core/engine/merged_view.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/engine/forwarding.h"
#include "core/proto/message.pb.h"

namespace pellumo {
namespace {

// Leaves the content unset; the caller fills it in afterwards. Type and content are therefore
// independent, which lets a test make them disagree.
v1::Message inner(const std::string& sender, int64_t time, v1::MsgType type) {
    v1::Message m;
    m.set_sender_id(sender);
    m.set_send_time_ms(time);
    m.set_type(type);
    return m;
}

// The outer message carries only its type and the merged content, no sender or time. Callers
// compare decoded fields and not these bytes, because protobuf promises no order for the entries
// of a map field.
std::string mergedBody(const std::string& title, const std::vector<v1::Message>& messages,
                       const std::map<std::string, std::string>& names = {}) {
    v1::Message m;
    m.set_type(v1::MSG_MERGED);
    auto* merged = m.mutable_merged();
    merged->set_title(title);
    for (const auto& message : messages) {
        *merged->add_messages() = message;
    }
    for (const auto& [id, name] : names) {
        (*merged->mutable_sender_names())[id] = name;
    }
    return m.SerializeAsString();
}

TEST(DecodeMerged, OtherBodiesGiveNothing) {
    v1::Message text = inner("1", 1, v1::MSG_TEXT);
    text.mutable_text()->set_text("hi");
    EXPECT_FALSE(decodeMerged(text.SerializeAsString()).has_value());
    // Each byte has its high bit set, so the first tag asks for yet another byte and the input
    // ends before the tag does.
    EXPECT_FALSE(decodeMerged("\xFF\xFF\xFF").has_value());
    // The content decides, not the type field.
    v1::Message typedMerged = inner("1", 1, v1::MSG_MERGED);
    EXPECT_FALSE(decodeMerged(typedMerged.SerializeAsString()).has_value());
}

TEST(DecodeMerged, EmptyRecordKeepsItsTitle) {
    // A record without messages still yields a view, so a caller can tell an empty record from a
    // body that is no record at all.
    const auto view = decodeMerged(mergedBody("Chat history", {}));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->title, "Chat history");
    EXPECT_TRUE(view->rows.empty());
    EXPECT_TRUE(view->senderNames.empty());
}

TEST(DecodeMerged, EachContentContributesItsFields) {
    std::vector<v1::Message> messages;
    messages.push_back(inner("1", 10, v1::MSG_TEXT));
    messages.back().mutable_text()->set_text("hello");
    // With an address alone the row shows the address. The next location has both fields, and
    // there the name wins.
    messages.push_back(inner("2", 20, v1::MSG_LOCATION));
    messages.back().mutable_location()->set_address("1 Main St");
    messages.push_back(inner("1", 30, v1::MSG_LOCATION));
    messages.back().mutable_location()->set_name("Cafe");
    messages.back().mutable_location()->set_address("2 Side St");
    messages.push_back(inner("2", 40, v1::MSG_NOTE));
    messages.back().mutable_note()->set_preview("first line");
    // Media fills fileName, fileId and size and leaves the row's text empty, so a reader of rows
    // must not expect the name in text.
    messages.push_back(inner("1", 50, v1::MSG_IMAGE));
    messages.back().mutable_media()->set_name("a.jpg");
    messages.back().mutable_media()->set_file_id("F1");
    messages.back().mutable_media()->set_size(999);
    // Nothing of a card reaches the row but its type: the nickname set here must not turn up in
    // text, fileName or body.
    messages.push_back(inner("3", 60, v1::MSG_CARD));
    messages.back().mutable_card()->set_nickname("Bob");
    messages.push_back(inner("1", 70, v1::MSG_TEXT));  // type says text, content is a location
    messages.back().mutable_location()->set_name("Park");
    // Being recalled neither drops the row nor blanks its text; the record is shown as it was put
    // together.
    messages.push_back(inner("1", 80, v1::MSG_TEXT));
    messages.back().mutable_text()->set_text("recalled too");
    messages.back().set_recalled(true);

    const auto view = decodeMerged(mergedBody("T", messages, {{"1", "Ann"}, {"2", "Ben"}}));
    ASSERT_TRUE(view.has_value());
    // Stops the test here on a wrong count, since the lines below index up to r[7].
    ASSERT_EQ(view->rows.size(), 8u);
    const auto& r = view->rows;
    EXPECT_EQ(r[0].senderId, "1");
    EXPECT_EQ(r[0].sendTimeMs, 10);
    // Row types are the plain numbers of the wire enum: text is 1 here, and the card further down
    // is 7.
    EXPECT_EQ(r[0].type, 1);
    EXPECT_EQ(r[0].text, "hello");
    EXPECT_EQ(r[1].text, "1 Main St");
    EXPECT_EQ(r[2].text, "Cafe");
    EXPECT_EQ(r[3].text, "first line");
    EXPECT_EQ(r[4].text, "");
    EXPECT_EQ(r[4].fileName, "a.jpg");
    EXPECT_EQ(r[4].fileId, "F1");
    EXPECT_EQ(r[4].size, 999u);
    EXPECT_EQ(r[5].type, 7);
    EXPECT_EQ(r[5].text, "");
    EXPECT_EQ(r[5].fileName, "");
    EXPECT_EQ(r[5].body, "");
    EXPECT_EQ(r[6].text, "Park");
    EXPECT_EQ(r[7].text, "recalled too");
    EXPECT_EQ(view->senderNames, (std::map<std::string, std::string>{{"1", "Ann"}, {"2", "Ben"}}));
    // Sender 3 sent the card but has no entry in the record's names. Decoding adds none, so a
    // lookup by sender id has to cope with a missing name.
    EXPECT_EQ(view->senderNames.count("3"), 0u);
}

TEST(DecodeMerged, FileNamesReadAsTheirCharacters) {
    std::vector<v1::Message> messages;
    messages.push_back(inner("1", 10, v1::MSG_FILE));
    // U+202E switches the display to right-to-left, so the name would appear as "exe.jpg" while
    // its characters spell gpj.exe. The decoded name has to come without that mark.
    messages.back().mutable_media()->set_name("\u202Egpj.exe");
    const auto view = decodeMerged(mergedBody("T", messages, {}));
    ASSERT_TRUE(view.has_value());
    ASSERT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->rows[0].fileName, "gpj.exe");
}

// A record inside a record is not flattened. Its row has type 9, no text and a body that
// decodeMerged accepts in turn, so each level is opened by a call of its own.
TEST(DecodeMerged, NestedRecordRowDecodesAgain) {
    v1::Message leaf = inner("5", 1, v1::MSG_TEXT);
    leaf.mutable_text()->set_text("deep");
    v1::Message nested = inner("4", 2, v1::MSG_MERGED);
    v1::Message nestedContent;
    // mergedBody returns bytes, so they are parsed back to get at the merged content, which is
    // then copied into a message that has its own sender and time.
    nestedContent.ParseFromString(mergedBody("Inner", {leaf}, {{"5", "Eve"}}));
    *nested.mutable_merged() = nestedContent.merged();

    const auto outer = decodeMerged(mergedBody("Outer", {nested}));
    ASSERT_TRUE(outer.has_value());
    ASSERT_EQ(outer->rows.size(), 1u);
    EXPECT_EQ(outer->rows[0].type, 9);
    EXPECT_EQ(outer->rows[0].text, "");
    ASSERT_FALSE(outer->rows[0].body.empty());

    const auto innerView = decodeMerged(outer->rows[0].body);
    ASSERT_TRUE(innerView.has_value());
    EXPECT_EQ(innerView->title, "Inner");
    ASSERT_EQ(innerView->rows.size(), 1u);
    EXPECT_EQ(innerView->rows[0].text, "deep");
    EXPECT_EQ(innerView->senderNames.at("5"), "Eve");
}

// A record from outside of 100,000 messages (a few megabytes, as the wire allows): only the first
// messages within the bound of a record this program sends are read, with their senders' names.
TEST(DecodeMerged, ARecordOfAnyLengthIsReadWithinTheSendingBound) {
    constexpr int kMessages = 100000;
    std::vector<v1::Message> messages;
    std::map<std::string, std::string> names;
    for (int i = 0; i < kMessages; ++i) {
        // Starting at 1000000 gives each message a distinct seven-digit sender. One name per
        // message is what allows the name count to be compared with the row count below.
        messages.push_back(inner(std::to_string(1000000 + i), i, v1::MSG_TEXT));
        messages.back().mutable_text()->set_text("message " + std::to_string(i));
        names[std::to_string(1000000 + i)] = "Sender " + std::to_string(i);
    }
    const std::string body = mergedBody("Everything", messages, names);
    // Makes sure the input is far over the bound; otherwise the checks on what was left out would
    // prove nothing.
    ASSERT_GT(body.size(), 4 * kMaxMergedBytes);
    const auto view = decodeMerged(body);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->title, "Everything");
    size_t read = 0;
    // Rows must be the leading messages in their order. The sum uses the size of each message
    // alone, without the tag and length bytes in front of it in the record.
    for (size_t i = 0; i < view->rows.size(); ++i) {
        ASSERT_EQ(view->rows[i].text, "message " + std::to_string(i));
        read += messages[i].ByteSizeLong();
    }
    EXPECT_LE(read, kMaxMergedBytes);
    // Shows that something was left out, and keeps the index into messages on the next line within
    // range.
    ASSERT_LT(view->rows.size(), size_t(kMessages));
    // The first message left out would have gone over the bound, so the cut is as late as it can
    // be and not merely somewhere below the limit.
    EXPECT_GT(read + messages[view->rows.size()].ByteSizeLong(), kMaxMergedBytes) << "no more fits";
    EXPECT_EQ(view->leftOut, kMessages - view->rows.size());
    // Names are kept only for senders of kept rows, so the last sender's name must be gone.
    EXPECT_EQ(view->senderNames.size(), view->rows.size());
    EXPECT_EQ(view->senderNames.count(std::to_string(1000000 + kMessages - 1)), 0u);

    // A record as this program sends it is read whole.
    messages.resize(99);
    const auto own = decodeMerged(mergedBody("Own", messages));
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->rows.size(), 99u);
    EXPECT_EQ(own->leftOut, 0u);
}

// The messages past the bound are skipped over unread: one that would not parse does not spoil
// the ones kept, and every message is still counted.
TEST(DecodeMerged, MessagesPastTheBoundAreNotRead) {
    // Writes protobuf's base-128 form: seven bits a byte, lowest first, with the high bit set on
    // all but the last byte. For example 300 becomes 0xAC 0x02.
    const auto varint = [](uint64_t value) {
        std::string out;
        for (; value >= 0x80; value >>= 7) out.push_back(char((value & 0x7F) | 0x80));
        out.push_back(char(value));
        return out;
    };
    // Holds the three good messages. Only its merged part is serialized, so that a broken entry
    // can be appended to the raw bytes before the outer field is wrapped around them.
    v1::Message shell;
    shell.set_type(v1::MSG_MERGED);
    shell.mutable_merged()->set_title("Kept");
    for (int i = 0; i < 3; ++i) {
        v1::Message message = inner(std::to_string(1000000 + i), i, v1::MSG_TEXT);
        message.mutable_text()->set_text("message " + std::to_string(i));
        *shell.mutable_merged()->add_messages() = message;
    }
    std::string record;
    ASSERT_TRUE(shell.merged().SerializeToString(&record));
    // A last message, past the bound, whose bytes are no message.
    const std::string junk(kMaxMergedBytes + 16, char(0xFF));
    // A tag byte is the field number times eight plus the wire type, 2 for length-delimited: field
    // 2 gives 0x12, and field 14 below gives 0x72. The entry alone is 16 bytes over the bound, so
    // it cannot fit whatever was kept before it.
    record += char(0x12) + varint(junk.size()) + junk;  // messages (2), length-delimited
    v1::Message typeOnly;
    typeOnly.set_type(v1::MSG_MERGED);
    const std::string body = typeOnly.SerializeAsString() + char(0x72) + varint(record.size()) + record;  // merged (14)
    v1::Message whole;
    // Proves the premise: an ordinary parse of the whole body fails, so the view below can only
    // come from skipping the last entry.
    ASSERT_FALSE(whole.ParseFromString(body)) << "the last message must not parse";

    const auto view = decodeMerged(body);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->title, "Kept");
    ASSERT_EQ(view->rows.size(), 3u);
    EXPECT_EQ(view->rows[2].text, "message 2");
    EXPECT_EQ(view->leftOut, 1u);
}

// A prefix keeps the first messages within both bounds and every other field; bytes that are no
// message give nothing.
TEST(DecodeMerged, PrefixKeepsTheFirstMessagesWithinBothBounds) {
    std::vector<v1::Message> messages;
    for (int i = 0; i < 10; ++i) {
        messages.push_back(inner(std::to_string(1000000 + i), i, v1::MSG_TEXT));
        messages.back().mutable_text()->set_text("message " + std::to_string(i));
    }
    const std::string body = mergedBody("Ten", messages, {{"1000000", "Ann"}});
    const size_t two = messages[0].ByteSizeLong() + messages[1].ByteSizeLong();
    // Both limits are inclusive and the tighter one decides. A byte limit of exactly the first two
    // sizes keeps 2, and one byte short of the third still keeps 2. Zero rows still gives a valid
    // record with its title and names.
    const struct {
        size_t rows;
        size_t bytes;
        int kept;
    } cases[] = {{3, SIZE_MAX, 3}, {SIZE_MAX, two, 2}, {0, SIZE_MAX, 0}, {SIZE_MAX, SIZE_MAX, 10}, {20, two + messages[2].ByteSizeLong() - 1, 2}};
    for (const auto& c : cases) {
        const auto prefix = mergedPrefix(body, c.rows, c.bytes);
        ASSERT_TRUE(prefix.has_value());
        // This is the number of messages in the whole record, not the number kept, so it stays 10
        // in every case.
        EXPECT_EQ(prefix->messages, 10u);
        v1::Message cut;
        ASSERT_TRUE(cut.ParseFromString(prefix->body));
        EXPECT_EQ(cut.type(), v1::MSG_MERGED);
        EXPECT_EQ(cut.merged().title(), "Ten");
        EXPECT_EQ(cut.merged().sender_names().at("1000000"), "Ann");
        ASSERT_EQ(cut.merged().messages_size(), c.kept) << c.rows << " " << c.bytes;
        for (int i = 0; i < c.kept; ++i) EXPECT_EQ(cut.merged().messages(i).text().text(), "message " + std::to_string(i));
    }
    EXPECT_FALSE(mergedPrefix("\xFF\xFF\xFF", SIZE_MAX, SIZE_MAX).has_value());
    // With three bytes gone, a length in the body promises more than is there. That is refused
    // even though neither limit would cut anything.
    EXPECT_FALSE(mergedPrefix(body.substr(0, body.size() - 3), SIZE_MAX, SIZE_MAX).has_value());
}

// Each pass wraps the message in two more nested protobuf messages, so 200 passes go far beyond
// the 100 levels that protobuf's parser accepts by default. Decoding must answer with nothing and
// not recurse until the stack runs out.
TEST(DecodeMerged, AbsurdlyDeepNestingIsRefusedNotACrash) {
    v1::Message m;
    m.set_type(v1::MSG_TEXT);
    m.mutable_text()->set_text("leaf");
    for (int i = 0; i < 200; ++i) {
        v1::Message outer;
        outer.set_type(v1::MSG_MERGED);
        *outer.mutable_merged()->add_messages() = m;
        m = outer;
    }
    std::string bytes;
    ASSERT_TRUE(m.SerializeToString(&bytes));
    EXPECT_FALSE(decodeMerged(bytes).has_value());
}

}  // namespace
}  // namespace pellumo
