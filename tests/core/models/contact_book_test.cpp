/*
 * Feeds friend-list JSON to a contact book and checks what it keeps and how it presents it. Items
 * pass through load, or through a separate book and merge, and are accepted or dropped by
 * comparing versions with the stored entry or its tombstone. The accepted entries are then read
 * through lookups, sorted lists, letter sections, tag groups and search, which share one contact
 * order. Most tests build their book with the helpers below and compare friend ids, so both
 * membership and order are checked.
 */
#include "core/models/contact_book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace pellumo {
namespace {

using Ids = std::vector<std::string>;

// The items are pasted in unparsed, so a caller can pass several separated by commas, or values
// that are not objects at all.
std::string friends(const std::string& items) {
    return R"({"friends":[)" + items + "]}";
}

// Uses EXPECT because the ASSERT macros return without a value, which does not compile in a
// function returning a book. A failed load is reported, and the test goes on with the book as it
// stands.
ContactBook loaded(const std::string& items) {
    ContactBook book;
    EXPECT_TRUE(book.load(friends(items)));
    return book;
}

// Keeps the order of the entries, so comparing two id lists also compares their sorting.
Ids idsOf(const std::vector<ContactEntry>& entries) {
    Ids ids;
    for (const ContactEntry& e : entries) ids.push_back(e.friendId);
    return ids;
}

// A small address book mixing Chinese and Latin names.
const char* kPeople =
    R"({"friend_id":"1","nickname":"张三","initial":"Z","pinyin":"ZhangSan","pinyin_abbr":"ZS","star":true,"tags":["work"]},)"
    R"({"friend_id":"2","nickname":"李四","remark":"老李","initial":"L","pinyin":"laoli","pinyin_abbr":"ll","tags":["family","work"]},)"
    R"({"friend_id":"3","nickname":"Alice","initial":"A","pinyin":"alice","tags":["Work"]},)"
    R"({"friend_id":"4","nickname":"wan xue","initial":"W","pinyin":"wan xue","pinyin_abbr":"wx"},)"
    R"({"friend_id":"5","nickname":"WANXUE","initial":"W","pinyin":"wanxue"},)"
    R"({"friend_id":"6","nickname":"8ball","initial":"#","pinyin":"8ball","star":true},)"
    R"({"friend_id":"7","nickname":"Bob Stone","initial":"B","pinyin":"bob stone","pinyin_abbr":"bs"},)"
    R"({"friend_id":"8","nickname":"Zoë","initial":"Z","pinyin":"zoe"},)"
    R"({"friend_id":"9","nickname":"王 雪","remark":"","initial":"W","pinyin":"wangxue","pinyin_abbr":"wx"})";

TEST(ContactBook, LoadRejectsTextsWithoutAFriendList) {
    ContactBook book = loaded(R"({"friend_id":"1","nickname":"a","version":3})");
    // The reference for the loop: a refused text has to leave the friends and the version exactly
    // as they were.
    const ContactBook before = book;
    // In the last text the member friends appears twice. The later one wins, and as it is an
    // object and not an array, the whole text is refused although the first would have been
    // accepted.
    for (const char* text : {"", "garbage", "{}", "[]", R"([{"friend_id":"2"}])", R"({"friends":{}})",
                             R"({"friends":[{"friend_id":"2"}],"friends":{}})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(book.load(text));
        EXPECT_EQ(book.friends, before.friends);
        EXPECT_EQ(book.version, 3);
    }
    // An empty list is a valid answer that reports no changes, so the friend already held stays.
    EXPECT_TRUE(book.load(R"({"friends":[]})"));
    EXPECT_EQ(book.friends, before.friends);
}

// Covers the conversions as well as the plain copies: numeric ids become strings, pinyin and its
// abbreviation are folded to lower case, and a version written as a string becomes a number.
TEST(ContactBook, LoadReadsEveryFieldOfAnItem) {
    const ContactBook book = loaded(
        R"({"friend_id":42,"remark":"R","nickname":"N","avatar_file_id":9001,"initial":"Q","pinyin":"Qi Ge",)"
        R"("pinyin_abbr":"QG","source":"qr","star":true,"tags":["x","",3,"x",null,"y"],"version":"12"})");
    const ContactEntry* e = book.find("42");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->friendId, "42");
    EXPECT_EQ(e->remark, "R");
    EXPECT_EQ(e->nickname, "N");
    EXPECT_EQ(e->avatarFileId, "9001");
    EXPECT_EQ(e->initial, "Q");
    EXPECT_EQ(e->pinyin, "qi ge");
    EXPECT_EQ(e->pinyinAbbr, "qg");
    EXPECT_EQ(e->source, "qr");
    EXPECT_TRUE(e->starred);
    // Empty strings and values that are not strings are skipped, while the repeated x stays.
    // Repeats are removed later, when byTag builds its groups.
    EXPECT_EQ(e->tags, (Ids{"x", "x", "y"}));
    EXPECT_EQ(e->version, 12);
    EXPECT_EQ(book.version, 12);
}

// A member of the wrong JSON type costs that member alone; the entry is still stored with a
// default in its place. The star needs a literal true, so 1 counts as false, and an unusable
// initial becomes the hash sign.
TEST(ContactBook, MalformedMembersTakeTheirDefaults) {
    const ContactBook book = loaded(
        R"({"friend_id":"1","remark":5,"nickname":null,"avatar_file_id":true,"pinyin":["a"],"source":{},)"
        R"("star":1,"tags":"x","version":"12a"})");
    const ContactEntry* e = book.find("1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->remark, "");
    EXPECT_EQ(e->nickname, "");
    EXPECT_EQ(e->avatarFileId, "");
    EXPECT_EQ(e->initial, "#");
    EXPECT_EQ(e->pinyin, "");
    EXPECT_EQ(e->source, "");
    EXPECT_FALSE(e->starred);
    EXPECT_TRUE(e->tags.empty());
    EXPECT_EQ(e->version, 0);
}

// The item ends up as friend 2, not starred and not deleted. Had the first deleted member counted,
// a tombstone would exist, and had the first id counted, friend 1 would be found.
TEST(ContactBook, LastOfDuplicateMembersWins) {
    const ContactBook book =
        loaded(R"({"friend_id":"1","friend_id":"2","star":true,"star":"yes","deleted":true,"deleted":false,"":1})");
    EXPECT_EQ(book.find("1"), nullptr);
    ASSERT_NE(book.find("2"), nullptr);
    EXPECT_FALSE(book.find("2")->starred);
    EXPECT_TRUE(book.tombstones.empty());
}

TEST(ContactBook, InitialIsOneUpperCaseLetterOrHash) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("A")", "A"}, {R"("Z")", "Z"}, {R"("a")", "#"}, {R"("AB")", "#"}, {R"("张")", "#"},
        {R"("")", "#"},  {R"("#")", "#"}, {"65", "#"},     {"null", "#"},
    };
    for (const auto& [initial, want] : cases) {
        SCOPED_TRACE(initial);
        // The initial is inserted as raw JSON, which lets the table hold 65 and null beside quoted
        // strings.
        const ContactBook book = loaded(std::string(R"({"friend_id":"1","initial":)") + initial + "}");
        EXPECT_EQ(book.find("1")->initial, want);
    }
    // Every row above writes the member, so its absence needs a book of its own.
    const ContactBook missing = loaded(R"({"friend_id":"1"})");
    EXPECT_EQ(missing.find("1")->initial, "#");
}

// A version may be a JSON number or a string, but the string has to be a whole decimal number with
// at most a leading minus. One past the 64-bit maximum gives 0 and is not cut down to the maximum,
// while the 64-bit minimum still fits.
TEST(ContactBook, VersionReading) {
    const std::pair<const char*, int64_t> cases[] = {
        {R"("12")", 12},
        {"12", 12},
        {R"("12a")", 0},
        {R"("+12")", 0},
        {R"(" 12")", 0},
        {R"("-")", 0},
        {R"("")", 0},
        {R"("9223372036854775808")", 0},
        {R"("-9223372036854775808")", INT64_MIN},
        {R"("-5")", -5},
        {"true", 0},
        {"[12]", 0},
    };
    for (const auto& [v, want] : cases) {
        SCOPED_TRACE(v);
        const ContactBook book = loaded(std::string(R"({"friend_id":"1","version":)") + v + "}");
        EXPECT_EQ(book.find("1")->version, want);
    }
}

// Items without a usable id are skipped before their version counts. The skipped ones carry up to
// 70, yet the book ends at 2, the version of friend 7.
TEST(ContactBook, ItemsWithoutIdChangeNothing) {
    const ContactBook book =
        loaded(R"({"nickname":"x","version":50},{"friend_id":"","version":60},{"friend_id":null,"version":70},)"
               R"("str",8,{"friend_id":"7","version":2})");
    EXPECT_EQ(book.friends.size(), 1u);
    EXPECT_TRUE(book.tombstones.empty());
    EXPECT_EQ(book.version, 2);
}

// An item or deletion applies when its version is at least the one held for that id, whether by an
// entry or by a tombstone. With 7 stored, a deletion at 5 is dropped and one at 7 applies; with a
// tombstone at 5, an item at 4 is dropped and one at 5 revives the friend.
TEST(ContactBook, MergeByVersionWithTombstones) {
    // One load and the state expected for friend 1 right after it.
    struct Step {
        const char* items;
        bool present;
        bool tombstone;
        const char* nickname;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"older deletion is dropped",
         {{R"({"friend_id":"1","nickname":"a","version":7})", true, false, "a"},
          {R"({"friend_id":"1","deleted":true,"version":5})", true, false, "a"}}},
        {"equal deletion applies",
         {{R"({"friend_id":"1","nickname":"a","version":7})", true, false, "a"},
          {R"({"friend_id":"1","deleted":true,"version":7})", false, true, ""}}},
        {"older item cannot revive",
         {{R"({"friend_id":"1","deleted":true,"version":5})", false, true, ""},
          {R"({"friend_id":"1","nickname":"b","version":4})", false, true, ""}}},
        {"equal item revives",
         {{R"({"friend_id":"1","deleted":true,"version":5})", false, true, ""},
          {R"({"friend_id":"1","nickname":"b","version":5})", true, false, "b"}}},
        {"newer item replaces every field",
         {{R"({"friend_id":"1","nickname":"a","star":true,"tags":["t"],"version":1})", true, false, "a"},
          {R"({"friend_id":"1","nickname":"c","version":2})", true, false, "c"}}},
        {"older item is dropped",
         {{R"({"friend_id":"1","nickname":"a","version":3})", true, false, "a"},
          {R"({"friend_id":"1","nickname":"old","version":2})", true, false, "a"}}},
        {"deletion of an unknown friend leaves a tombstone",
         {{R"({"friend_id":"1","deleted":true})", false, true, ""}}},
        {"deleted must be the literal true",
         {{R"({"friend_id":"1","nickname":"a","deleted":1})", true, false, "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactBook book;
        for (const Step& s : c.steps) {
            // The steps of a case share one book, so the second meets the entry or tombstone left
            // by the first.
            ASSERT_TRUE(book.load(friends(s.items)));
            const ContactEntry* e = book.find("1");
            EXPECT_EQ(e != nullptr, s.present);
            // Checked apart from the entry, because a friend must not be both listed and
            // tombstoned.
            EXPECT_EQ(book.tombstones.count("1") != 0, s.tombstone);
            if (e) {
                EXPECT_EQ(e->nickname, s.nickname);
            }
        }
    }
}

// An answer read into a book of its own and merged ends as loading it into the book would: a long
// friend list is read away from the thread that shows it.
TEST(ContactBook, MergingAnAnswerReadApartEqualsLoadingIt) {
    // Each run is a series of answers for the same pair of books, so later answers meet state
    // built by earlier ones. The runs cover dropped and applied deletions, refused and successful
    // revivals, answers with several friends, and a repeated answer.
    const std::vector<std::vector<std::string>> runs = {
        {R"({"friend_id":"1","nickname":"a","version":7})", R"({"friend_id":"1","deleted":true,"version":5})"},
        {R"({"friend_id":"1","nickname":"a","version":7})", R"({"friend_id":"1","deleted":true,"version":7})"},
        {R"({"friend_id":"1","deleted":true,"version":5})", R"({"friend_id":"1","nickname":"b","version":4})"},
        {R"({"friend_id":"1","deleted":true,"version":5})", R"({"friend_id":"1","nickname":"b","version":5})"},
        {R"({"friend_id":"1","nickname":"a","star":true,"version":1},{"friend_id":"2","version":2})",
         R"({"friend_id":"1","nickname":"c","version":2},{"friend_id":"2","deleted":true,"version":9})",
         R"({"friend_id":"2","nickname":"back","version":9},{"friend_id":"3","version":1})"},
        {R"({"friend_id":"1","nickname":"a","version":3})", R"({"friend_id":"1","nickname":"a","version":3})"},
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        ContactBook here;
        ContactBook merged;
        for (const std::string& items : runs[i]) {
            // Taken before the load, to work out independently whether this answer changed the
            // friends.
            const ContactBook before = here;
            ASSERT_TRUE(here.load(friends(items)));
            ContactBook apart;
            ASSERT_TRUE(apart.load(friends(items)));
            // The separate book is given up to merge and not read again; the next round builds a
            // new one.
            const bool changed = merged.merge(std::move(apart));
            // The result of merge speaks of the friends alone. The repeated answer in the last run
            // must give false, and so must a deletion that is dropped as too old.
            EXPECT_EQ(changed, !(here.friends == before.friends)) << items;
            EXPECT_TRUE(merged.friends == here.friends) << items;
            EXPECT_EQ(merged.tombstones, here.tombstones) << items;
            EXPECT_EQ(merged.version, here.version) << items;
        }
    }
}

// The order as pointers into the book matches the copies; a bounded sample copies no more than asked.
TEST(ContactBook, OrderByPointerMatchesTheCopiesAndASampleIsBounded) {
    const ContactBook book = loaded(kPeople);
    Ids sorted;
    // These pointers refer to entries inside the book, so they are good only while the book lives
    // and its entries stay in place. Here the book is const.
    for (const ContactEntry* e : book.sortedEntries()) sorted.push_back(e->friendId);
    EXPECT_EQ(sorted, idsOf(book.sorted()));
    Ids found;
    for (const ContactEntry* e : book.searchEntries("wx")) found.push_back(e->friendId);
    EXPECT_EQ(found, idsOf(book.search("wx")));
    // A search bounded to its first matches gives those in the same order, and no more.
    Ids all;
    for (const ContactEntry* e : book.searchEntries("a")) all.push_back(e->friendId);
    // Without more than two matches the limits 1 and 2 would cut nothing off, and the loop would
    // prove little.
    ASSERT_GT(all.size(), 2u);
    for (const size_t limit : {size_t(1), size_t(2), all.size(), all.size() + 5}) {
        Ids first;
        for (const ContactEntry* e : book.searchEntries("a", limit)) first.push_back(e->friendId);
        // The smaller of limit and size keeps the end iterator inside the full list when the limit
        // exceeds the number of matches.
        EXPECT_EQ(first, Ids(all.begin(), all.begin() + std::ptrdiff_t(std::min(limit, all.size())))) << limit;
    }
    EXPECT_EQ(book.sorted(3).size(), 3u);
    EXPECT_EQ(idsOf(book.sorted(100)), idsOf(book.sorted()));
}

// The newer item names neither star nor tags, and both fall back to their defaults. An accepted
// item replaces the entry as a whole; nothing is carried over from the old one.
TEST(ContactBook, NewerItemReplacesTagsAndStar) {
    ContactBook book = loaded(R"({"friend_id":"1","star":true,"tags":["t"],"version":1})");
    ASSERT_TRUE(book.load(friends(R"({"friend_id":"1","version":2})")));
    EXPECT_FALSE(book.find("1")->starred);
    EXPECT_TRUE(book.find("1")->tags.empty());
}

TEST(ContactBook, LoadIsADeltaAndVersionRisesWithEveryItem) {
    ContactBook book = loaded(R"({"friend_id":"1","version":3},{"friend_id":"2","version":4})");
    // The item for friend 1 is older than the stored version 3 and is dropped, which leaves the
    // friend in place. The deletion of friend 2 raises the book's version to 9, and the later item
    // with version 1 does not lower it.
    ASSERT_TRUE(book.load(friends(R"({"friend_id":"2","deleted":true,"version":9},{"friend_id":"1","version":1})")));
    EXPECT_NE(book.find("1"), nullptr);
    EXPECT_EQ(book.find("2"), nullptr);
    EXPECT_EQ(book.tombstones.at("2"), 9);
    EXPECT_EQ(book.version, 9);
    // Tombstones and version go together with the friends, so an earlier deletion cannot hold back
    // what is loaded next.
    book.clear();
    EXPECT_TRUE(book.friends.empty());
    EXPECT_TRUE(book.tombstones.empty());
    EXPECT_EQ(book.version, 0);
}

// Sorting goes by index letter with the hash sign last, then pinyin, then the shown name, then
// friend id. Among the three entries with pinyin ab, the remark Able puts a1 ahead of the two
// named Same, and a2 comes before a3 by id although it was loaded after it. The initials b and 张
// are not upper-case ASCII letters, so those friends join the hash group, where the pinyin order
// is empty, 0, a.
TEST(ContactBook, ContactOrder) {
    const ContactBook book = loaded(
        R"({"friend_id":"h1","initial":"#","pinyin":"a"},)"
        R"({"friend_id":"z1","initial":"Z","pinyin":"zz"},)"
        R"({"friend_id":"a3","initial":"A","pinyin":"ab","nickname":"Same"},)"
        R"({"friend_id":"a2","initial":"A","pinyin":"ab","nickname":"Same"},)"
        R"({"friend_id":"a1","initial":"A","pinyin":"ab","nickname":"Zed","remark":"Able"},)"
        R"({"friend_id":"a0","initial":"A","pinyin":"abc"},)"
        R"({"friend_id":"a4","initial":"A","pinyin":"a"},)"
        R"({"friend_id":"lower","initial":"b","pinyin":"0"},)"
        R"({"friend_id":"cn","initial":"张","pinyin":""})");
    EXPECT_EQ(idsOf(book.sorted()), (Ids{"a4", "a1", "a2", "a3", "a0", "z1", "cn", "lower", "h1"}));
}

// Friend 1 is under Z and friend 6 under the hash sign, which sorts after every letter.
TEST(ContactBook, StarredKeepsContactOrder) {
    ContactBook book = loaded(kPeople);
    EXPECT_EQ(idsOf(book.starred()), (Ids{"1", "6"}));
}

// Letters without friends get no section. Within W the pinyin is compared byte by byte: a blank
// sorts before g and g before x, so wan xue, wangxue, wanxue give 4, 9, 5.
TEST(ContactBook, SectionsByIndexLetterWithHashLast) {
    const ContactBook book = loaded(kPeople);
    const std::vector<ContactGroup> sections = book.sections();
    std::vector<std::pair<std::string, Ids>> got;
    for (const ContactGroup& g : sections) got.emplace_back(g.key, idsOf(g.entries));
    const std::vector<std::pair<std::string, Ids>> want = {
        {"A", {"3"}}, {"B", {"7"}}, {"L", {"2"}}, {"W", {"4", "9", "5"}}, {"Z", {"1", "8"}}, {"#", {"6"}},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(ContactBook{}.sections().empty());
}

// Friend 20 carries A and b twice and still appears once in each group. Tags are compared as
// written, so Work and work are separate groups, and upper case comes first in byte order. Inside
// a group the contact order holds: friend 2 under L precedes friend 1 under Z.
TEST(ContactBook, TagGroupsInByteOrderListEachFriendOnce) {
    ContactBook book = loaded(kPeople);
    ASSERT_TRUE(book.load(friends(R"({"friend_id":"20","initial":"C","tags":["b","A","a","b","A"]})")));
    std::vector<std::pair<std::string, Ids>> got;
    for (const ContactGroup& g : book.byTag()) got.emplace_back(g.key, idsOf(g.entries));
    const std::vector<std::pair<std::string, Ids>> want = {
        {"A", {"20"}}, {"Work", {"3"}}, {"a", {"20"}}, {"b", {"20"}}, {"family", {"2"}}, {"work", {"2", "1"}},
    };
    EXPECT_EQ(got, want);
}

// Matches come back in contact order, not ranked by how well they fit. The query wx finds 4 and 9
// through their abbreviations but not 5, which has none. A query of nothing but blanks is empty
// once normalized and finds nobody, where a plain substring test would match everyone.
TEST(ContactBook, SearchAcrossChineseAndLatinNames) {
    const ContactBook book = loaded(kPeople);
    struct Case {
        const char* query;
        Ids want;
    };
    const Case cases[] = {
        {"张", {"1"}},
        {"zhang", {"1"}},
        {"ZS", {"1"}},
        {"老李", {"2"}},
        {"李四", {"2"}},  // the nickname is searched beside the remark
        {"Wan Xue", {"4", "5"}},
        {"wanxue", {"4", "5"}},
        {"wx", {"4", "9"}},
        {"王雪", {"9"}},
        {"王 雪", {"9"}},
        {"a", {"3", "2", "4", "9", "5", "1", "6"}},
        {"bobst", {"7"}},
        {"bob st", {"7"}},
        {"zoë", {"8"}},
        {"ZOË", {}},  // only ASCII folds
        {"Ａ", {}},    // full-width letters stay as they are
        {"nobody", {}},
        {"", {}},
        {" \t\xc2\xa0\xe3\x80\x80", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(idsOf(book.search(c.query)), c.want);
    }
}

// Each item fills one searched field, so a hit shows which field produced it; the last item fills
// source and tags, which are not searched. Blanks are removed from remark and nickname but not
// from pinyin, so the pinyin wan xue does not contain the normalized query wanxue, while
// liwanxueer does.
TEST(ContactBook, SearchMatchesEachCandidateField) {
    struct Case {
        const char* item;
        bool found;
    };
    const Case cases[] = {
        {R"({"friend_id":"1","remark":"wan xue"})", true},
        {R"({"friend_id":"1","nickname":"WANXUE"})", true},
        {R"({"friend_id":"1","pinyin":"wanxue"})", true},
        {R"({"friend_id":"1","pinyin":"liwanxueer"})", true},
        {R"({"friend_id":"1","pinyin_abbr":"WANXUE"})", true},
        {R"({"friend_id":"1","pinyin":"wan xue"})", false},
        {R"({"friend_id":"1","remark":"wan\u00a0xue"})", true},
        {R"({"friend_id":"1","nickname":"wan\u3000xue"})", true},
        {R"({"friend_id":"1","source":"wanxue","tags":["wanxue"]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const ContactBook book = loaded(c.item);
        EXPECT_EQ(book.search("Wan Xue").size(), c.found ? 1u : 0u);
    }
}

TEST(ContactBook, ViewsAreCopiesOfTheBook) {
    ContactBook book = loaded(kPeople);
    std::vector<ContactEntry> rows = book.sorted();
    // Changes the returned row; the entry inside the book must keep its nickname.
    rows.front().nickname = "changed";
    EXPECT_NE(book.find(rows.front().friendId)->nickname, "changed");
    // The copy owns its entries, so clearing the original leaves all nine in it.
    const ContactBook copy = book;
    book.clear();
    EXPECT_EQ(copy.friends.size(), 9u);
}

}  // namespace
}  // namespace pellumo
