/*
 * Checks how a message in JSON becomes the short preview of a conversation: a text key, the
 * message's own text, arguments for the key, the sender and the send time. The type name selects
 * the key, a recall overrides everything the type would give, and unusable input yields a default
 * preview. The lookups by type number and by type name and the decimal parser are also tested on
 * their own.
 */
#include "core/models/conv_preview.h"

#include <gtest/gtest.h>

#include <string>

namespace pellumo {
namespace {

ConvPreview previewOf(const std::string& json) {
    return convPreviewFromJson(json);
}

// Key and text are independent: a file gives both its key and its name, plain text gives no key,
// and an image gives no text even when its media has a name.
struct KeyCase {
    const char* message;
    const char* key;
    const char* text;
};

// A type that is missing or not a string is read as plain text, so the number 2 is not looked up
// here. A string that is not a known name, including one in lower case, gives the unsupported key
// and hides the text. A system notice uses its own key when that is not empty and the general one
// otherwise. Of repeated members the last counts, which turns the file that is also a note into a
// note titled b.
TEST(ConvPreview, KeyAndTextPerMessageType) {
    const KeyCase cases[] = {
        {R"({"type":"MSG_TEXT","text":{"text":"hello"}})", "", "hello"},
        {R"({"text":{"text":"no type"}})", "", "no type"},
        {R"({"type":2,"text":{"text":"numeric type"}})", "", "numeric type"},
        {R"({"type":"MSG_TEXT"})", "", ""},
        {R"({"type":"MSG_TEXT","text":"flat"})", "", ""},
        {R"({"type":"MSG_IMAGE","media":{"name":"a.png"}})", "conv.preview.image", ""},
        {R"({"type":"MSG_GIF"})", "conv.preview.gif", ""},
        {R"({"type":"MSG_VIDEO"})", "conv.preview.video", ""},
        {R"({"type":"MSG_VOICE"})", "conv.preview.voice", ""},
        {R"({"type":"MSG_FILE","media":{"name":"report.pdf"}})", "conv.preview.file", "report.pdf"},
        {R"({"type":"MSG_FILE","media":{"name":7}})", "conv.preview.file", ""},
        // A file's name reads as its characters: no right-to-left override turns it round.
        {R"({"type":"MSG_FILE","media":{"name":"\u202egpj.exe"}})", "conv.preview.file", "gpj.exe"},
        {R"({"type":"MSG_CARD"})", "conv.preview.card", ""},
        {R"({"type":"MSG_LINK"})", "conv.preview.link", ""},
        {R"({"type":"MSG_MERGED"})", "conv.preview.merged", ""},
        {R"({"type":"MSG_NOTE","note":{"title":"Plan"}})", "conv.preview.note", "Plan"},
        {R"({"type":"MSG_LOCATION"})", "conv.preview.location", ""},
        {R"({"type":"MSG_RED_PACKET"})", "conv.preview.red_packet", ""},
        {R"({"type":"MSG_TRANSFER"})", "conv.preview.transfer", ""},
        {R"({"type":"MSG_CALL"})", "conv.preview.call", ""},
        {R"({"type":"MSG_SYSTEM","system":{"text":"joined"}})", "conv.preview.system", "joined"},
        {R"({"type":"MSG_SYSTEM","system":{"key":""}})", "conv.preview.system", ""},
        {R"({"type":"MSG_SYSTEM","system":{"key":"group.sys.joined"}})", "group.sys.joined", ""},
        {R"({"type":"MSG_OP","text":{"text":"x"}})", "conv.preview.unsupported", ""},
        {R"({"type":"MSG_FOO","text":{"text":"x"}})", "conv.preview.unsupported", ""},
        {R"({"type":"msg_image"})", "conv.preview.unsupported", ""},
        {R"({"type":"MSG_FILE","type":"MSG_NOTE","note":{"title":"a"},"note":{"title":"b"}})", "conv.preview.note", "b"},
        {R"({"type":"MSG_TEXT","type":null,"text":{"text":"x"}})", "", "x"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.message);
        const ConvPreview p = previewOf(c.message);
        EXPECT_EQ(p.key, c.key);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.status, 1);
    }
}

// The recall wins over each type listed, and even works without one. The recalling user becomes an
// argument only as a non-empty string other than 0, so the number 42 is left out.
TEST(ConvPreview, RecalledMessageHidesContentAndNamesWhoRecalled) {
    struct Case {
        const char* message;
        bool hasArg;
        const char* by;
    };
    const Case cases[] = {
        {R"({"type":"MSG_TEXT","text":{"text":"secret"},"recalled":true,"recalled_by":"42"})", true, "42"},
        {R"({"type":"MSG_SYSTEM","system":{"text":"t","key":"k"},"recalled":true})", false, ""},
        {R"({"type":"MSG_FILE","media":{"name":"f"},"recalled":true,"recalled_by":"0"})", false, ""},
        {R"({"recalled":true,"recalled_by":""})", false, ""},
        {R"({"recalled":true,"recalled_by":42})", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ConvPreview p = previewOf(c.message);
        EXPECT_EQ(p.key, "conv.preview.recalled");
        EXPECT_EQ(p.text, "");
        EXPECT_EQ(p.args.count("recalled_by"), c.hasArg ? 1u : 0u);
        // The check comes first because at throws when the argument is absent.
        if (c.hasArg) {
            EXPECT_EQ(p.args.at("recalled_by"), c.by);
        }
        // Also makes sure that no other argument slips in beside the recalling user.
        EXPECT_EQ(p.args.size(), c.hasArg ? 1u : 0u);
    }
}

// The number 1 and the string true do not count, and the message shows its text as usual.
TEST(ConvPreview, RecalledOnlyByTheLiteralTrue) {
    for (const char* json : {R"({"type":"MSG_TEXT","text":{"text":"hi"},"recalled":1})",
                             R"({"type":"MSG_TEXT","text":{"text":"hi"},"recalled":"true"})"}) {
        SCOPED_TRACE(json);
        const ConvPreview p = previewOf(json);
        EXPECT_EQ(p.key, "");
        EXPECT_EQ(p.text, "hi");
    }
}

// An argument that is not a string keeps its name with an empty value, so count appears as empty
// and not as 5. The repeated who takes its last value.
TEST(ConvPreview, SystemNoticeArgumentsAreStringsOrEmpty) {
    const ConvPreview p = previewOf(
        R"({"type":"MSG_SYSTEM","system":{"text":"t","key":"group.sys.joined",)"
        R"("args":{"name":"Ann","count":5,"who":"x","who":"y","obj":{}}}})");
    EXPECT_EQ(p.key, "group.sys.joined");
    EXPECT_EQ(p.text, "t");
    const std::map<std::string, std::string> want = {{"count", ""}, {"name", "Ann"}, {"obj", ""}, {"who", "y"}};
    EXPECT_EQ(p.args, want);
}

// The array is ignored as a whole; its elements do not become arguments.
TEST(ConvPreview, SystemNoticeIgnoresArgsThatAreNotAnObject) {
    const ConvPreview p = previewOf(R"({"type":"MSG_SYSTEM","system":{"args":["a","b"]}})");
    EXPECT_TRUE(p.args.empty());
}

// The two members differ in strictness. A sender has to be a string, so 42 gives an empty sender,
// while a time may be a number or a string of decimal digits. A string with an exponent, a blank
// or a plus sign gives 0, and a negative number is kept.
TEST(ConvPreview, SenderAndTimeReading) {
    struct Case {
        const char* message;
        const char* sender;
        int64_t time;
    };
    const Case cases[] = {
        {R"({"sender_id":"7","send_time_ms":500})", "7", 500},
        {R"({"sender_id":42,"send_time_ms":"500"})", "", 500},
        {R"({"send_time_ms":"5e2"})", "", 0},
        {R"({"send_time_ms":" 500"})", "", 0},
        {R"({"send_time_ms":"+500"})", "", 0},
        {R"({"send_time_ms":true})", "", 0},
        {R"({"send_time_ms":"1700000000123"})", "", 1700000000123},
        {R"({"send_time_ms":-5})", "", -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ConvPreview p = previewOf(c.message);
        EXPECT_EQ(p.senderId, c.sender);
        EXPECT_EQ(p.sendTimeMs, c.time);
    }
}

// Text after a complete object spoils the whole input, so its valid first part is not used. An
// empty object parses but sets nothing, and therefore equals the default too.
TEST(ConvPreview, TextThatIsNotAMessageGivesTheDefault) {
    const ConvPreview def;
    for (const char* json : {"", "not json", "[]", "{}", "42", R"({"a":1} x)"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(previewOf(json), def);
    }
    // The loop compares against whatever the default is; these two lines fix its actual values.
    EXPECT_EQ(def.status, 1);
    EXPECT_EQ(def.sendTimeMs, 0);
}

// Numbers between the known ones, such as 12 and 98, and those below 1 give the unsupported key.
// Text gives an empty string and not a null pointer, which the assertion in the loop insists on.
TEST(ConvPreview, KeyForTypeNumber) {
    const std::pair<int, const char*> cases[] = {
        {1, ""},
        {2, "conv.preview.image"},
        {3, "conv.preview.gif"},
        {4, "conv.preview.video"},
        {5, "conv.preview.voice"},
        {6, "conv.preview.file"},
        {7, "conv.preview.card"},
        {8, "conv.preview.link"},
        {9, "conv.preview.merged"},
        {10, "conv.preview.note"},
        {11, "conv.preview.location"},
        {20, "conv.preview.red_packet"},
        {21, "conv.preview.transfer"},
        {30, "conv.preview.call"},
        {99, "conv.preview.system"},
        {0, "conv.preview.unsupported"},
        {12, "conv.preview.unsupported"},
        {98, "conv.preview.unsupported"},
        {-1, "conv.preview.unsupported"},
    };
    for (const auto& [type, key] : cases) {
        SCOPED_TRACE(type);
        const char* got = previewKeyForType(type);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, key);
    }
}

// Here text and unknown names both give an empty key, so a caller cannot tell them apart by the
// result. The unsupported key that a full message of type MSG_OP receives is therefore not
// produced by this lookup.
TEST(ConvPreview, KeyForTypeNameLeavesTextAndUnknownNamesEmpty) {
    EXPECT_EQ(previewKeyForTypeName("MSG_TEXT"), "");
    EXPECT_EQ(previewKeyForTypeName("MSG_OP"), "");
    EXPECT_EQ(previewKeyForTypeName(""), "");
    EXPECT_EQ(previewKeyForTypeName("MSG_IMAGE"), "conv.preview.image");
    EXPECT_EQ(previewKeyForTypeName("MSG_SYSTEM"), "conv.preview.system");
}

// Accepts a JSON string holding an optional minus and digits, with leading zeros allowed. Values
// one past either 64-bit limit give 0 and are not clamped, so a result of 0 can mean zero,
// malformed or out of range. A JSON number is refused here, although send times and contact
// versions may be numbers.
TEST(ConvPreview, ParseDecimalInt64) {
    const std::pair<const char*, int64_t> cases[] = {
        {R"("")", 0},
        {R"("-")", 0},
        {R"("12a")", 0},
        {R"("-12")", -12},
        {R"("007")", 7},
        {R"("+12")", 0},
        {R"(" 12")", 0},
        {R"("12 ")", 0},
        {R"("1.5")", 0},
        {R"("9223372036854775807")", INT64_MAX},
        {R"("9223372036854775808")", 0},
        {R"("-9223372036854775808")", INT64_MIN},
        {R"("-9223372036854775809")", 0},
        {R"("99999999999999999999999")", 0},
        {"12", 0},  // a number is not a string
        {"null", 0},
    };
    for (const auto& [json, want] : cases) {
        SCOPED_TRACE(json);
        const auto v = parseJson(json);
        // Stops before an empty optional is read, and shows that a 0 below comes from the
        // conversion and not from failed parsing.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(parseDecimalInt64(*v), want);
    }
}

}  // namespace
}  // namespace pellumo
