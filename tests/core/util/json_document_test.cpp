// JsonDocument and JsonRef read the same text as parseJson, without building a tree.
#include "core/util/json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pellumo {
namespace {

// Field by field, doubles by their bits (so -0 and 0 differ).
void expectSameTree(const JsonValue& a, const JsonValue& b)
{
    // A fatal assertion leaves just this call, so a mismatch in one subtree doesn't stop the
    // comparison of its siblings.
    ASSERT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.boolValue, b.boolValue);
    EXPECT_EQ(std::memcmp(&a.realValue, &b.realValue, sizeof(double)), 0) << a.realValue << " vs " << b.realValue;
    EXPECT_EQ(a.intValue, b.intValue);
    EXPECT_EQ(a.stringValue, b.stringValue);
    // Equal sizes must be certain before the loop indexes both vectors.
    ASSERT_EQ(a.items.size(), b.items.size());
    for (std::size_t i = 0; i < a.items.size(); ++i)
        expectSameTree(a.items[i], b.items[i]);
    ASSERT_EQ(a.members.size(), b.members.size());
    // Members are compared by position, so order and duplicate keys count as part of the tree.
    for (std::size_t i = 0; i < a.members.size(); ++i) {
        EXPECT_EQ(a.members[i].first, b.members[i].first);
        expectSameTree(a.members[i].second, b.members[i].second);
    }
}

TEST(JsonDocument, AcceptsWhatParseJsonAcceptsAndGivesTheSameTree)
{
    // No expected result is written down here; parseJson is the reference for both acceptance and
    // content. The bracket runs of 64, 65 and 66 probe the nesting limit, with and without a value
    // inside.
    const std::vector<std::string> texts = {
        "", " ", " 42 ", "1 2", "{}a", "\xEF\xBB\xBF{}", "null", "true", "false", "nul", "[true, false, null]",
        "-0", "-12", "3.99", "-3.99", "1e3", "1E+3", "+5", ".5", "5.", "007", "1.5.3", "--1", "1e400", "1e-400",
        "99999999999999999999", "-99999999999999999999", "123456789012345678", "1e19",
        "\"\\u00e9\\ud83d\\ude00\\u0000\\/\\n\"", "\"\\ud83d\"", "\"\\x\"", "\"a\tb\"", "\"\xff\xfe\"",
        R"({"a":1,"a":2,"b":[1,{"c":[]},"x"],"d":{}})", "{\"a\":1,}", "[1,]", "[,1]", "{ \t\n }",
        std::string(64, '[') + "1" + std::string(64, ']'), std::string(65, '[') + "1" + std::string(65, ']'),
        std::string(65, '[') + std::string(65, ']'), std::string(66, '[') + std::string(66, ']'),
    };
    for (const std::string& text : texts) {
        // The comparison helper doesn't know the input, so the trace adds it to any failure
        // message.
        SCOPED_TRACE(text);
        const auto tree = parseJson(text);
        JsonDocument document;
        ASSERT_EQ(document.parse(text), tree.has_value());
        if (tree)
            expectSameTree(document.toValue(), *tree);
        else
            EXPECT_EQ(document.root().kind(), JsonKind::Null);
    }
}

TEST(JsonDocument, ReadsValuesWithoutConvertingKinds)
{
    const std::string text = R"({"s":"a\"b\u00e9","n":-7,"f":2.5,"t":true,"z":null,"digits":"12"})";
    JsonDocument document;
    ASSERT_TRUE(document.parse(text));
    const JsonRef root = document.root();
    EXPECT_EQ(root.kind(), JsonKind::Object);
    EXPECT_EQ(root.size(), 6u);
    EXPECT_EQ(root.get("s").text(), "a\"b\xC3\xA9");
    EXPECT_EQ(root.get("n").intOr(0), -7);
    // The fraction is cut off, so 2.5 reads as 2.
    EXPECT_EQ(root.get("f").intOr(0), 2);
    EXPECT_TRUE(root.get("t").boolOr(false));
    EXPECT_EQ(root.get("z").kind(), JsonKind::Null);
    // A string of digits is not a number, so the fallback comes back. The same goes for text and
    // bool reads of a number below.
    EXPECT_EQ(root.get("digits").intOr(5), 5);
    EXPECT_EQ(root.get("n").text(), "");
    EXPECT_FALSE(root.get("n").boolOr(false));
    EXPECT_EQ(root.get("missing").kind(), JsonKind::Null);
    // Looking up a key in something that isn't an object gives a Null value, as a missing key
    // does, so lookups can be chained without a check at each step.
    EXPECT_EQ(root.get("s").get("s").kind(), JsonKind::Null);
}

TEST(JsonDocument, WalksNestedContainersInDocumentOrder)
{
    // Nested containers sit before later siblings on purpose: a walk that stepped into a subtree
    // instead of over it would report wrong kinds, sizes or keys.
    const std::string text = R"([{"a":[1,[2,3],{"b":4}],"a":"last"},[],5,"six",{"k":{"deep":[[[7]]]},"after":8}])";
    JsonDocument document;
    ASSERT_TRUE(document.parse(text));
    const JsonRef root = document.root();
    ASSERT_EQ(root.size(), 5u);
    std::vector<JsonKind> kinds;
    for (const JsonRef item : root.items())
        kinds.push_back(item.kind());
    EXPECT_EQ(kinds, (std::vector<JsonKind>{JsonKind::Object, JsonKind::Array, JsonKind::Number, JsonKind::String,
                                            JsonKind::Object}));

    std::vector<JsonRef> items;
    for (const JsonRef item : root.items())
        items.push_back(item);
    // Duplicate keys stay; get finds the last one, past the first one's subtree.
    std::vector<std::string> keys;
    for (const auto& [key, value] : items[0].members())
        keys.emplace_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "a"}));
    // The first value under this key holds an array and an object of its own; the lookup has to
    // pass both to reach "last".
    EXPECT_EQ(items[0].get("a").text(), "last");
    EXPECT_EQ(items[1].size(), 0u);
    EXPECT_EQ(items[1].items().begin(), items[1].items().end());
    EXPECT_EQ(items[2].intOr(0), 5);
    // Reaching this key means skipping an object with three nested arrays.
    EXPECT_EQ(items[4].get("after").intOr(0), 8);
    // Scalars and arrays have no members, objects and scalars no items.
    EXPECT_EQ(items[2].members().begin(), items[2].members().end());
    EXPECT_EQ(items[4].items().begin(), items[4].items().end());
}

TEST(JsonDocument, RefusedTextLeavesAnEmptyDocument)
{
    JsonDocument document;
    // A successful parse comes first, so the checks below show that a failed one also clears the
    // earlier content.
    ASSERT_TRUE(document.parse("[1,2]"));
    EXPECT_FALSE(document.parse("[1,2"));
    EXPECT_EQ(document.root().kind(), JsonKind::Null);
    EXPECT_EQ(document.toValue().kind, JsonKind::Null);
}

TEST(JsonDocument, ValuesStayValidWhenTheDocumentMoves)
{
    const std::string text = R"({"plain":"abc","escaped":"x\ny"})";
    JsonDocument first;
    ASSERT_TRUE(first.parse(text));
    // The reference is taken before the move and used after it, so it must not depend on the
    // address of the document object. One string can be read as written and the other needs its
    // escape decoded, so both kinds are checked. The source text outlives both documents.
    const JsonRef root = first.root();
    JsonDocument second = std::move(first);
    EXPECT_EQ(root.get("plain").text(), "abc");
    EXPECT_EQ(root.get("escaped").text(), "x\ny");
    EXPECT_EQ(second.root().get("escaped").text(), "x\ny");
}

}  // namespace
}  // namespace pellumo
