/*
 * Runs findLinks over short strings and compares the range and address it returns. One test walks
 * a table whose rows each expect a single link or none, and failures carry the row's name. The
 * other puts three links in one string and checks their order.
 */
#include "desktop/chat/text/text_links.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

struct LinkCase {
    const char* name;
    // Decoded from UTF-8 before the call, so start and length count UTF-16 units, not bytes: in
    // the full-width paren row the link starts at 1, after a character of three bytes.
    const char* text;
    int start;     // -1: no link expected
    int length;
    // Can be longer than the range: in the "www gets https" row the range covers 15 units and the
    // address has 23.
    const char* url;
};

TEST(FindLinks, EdgeCases) {
    const LinkCase cases[] = {
        {"full stop trimmed", "see https://a.com/x.", 4, 15, "https://a.com/x"},
        {"full-width paren ends", "看https://a.com/x）好", 1, 15, "https://a.com/x"},
        {"full-width comma ends", "https://a.com，下一句", 0, 13, "https://a.com"},
        {"ellipsis trimmed", "https://a.com/more…", 0, 18, "https://a.com/more"},
        {"balanced paren kept", "https://en.wiki.org/A_(b)", 0, 25, "https://en.wiki.org/A_(b)"},
        {"outer paren trimmed", "(https://en.wiki.org/A_(b))", 1, 25, "https://en.wiki.org/A_(b)"},
        {"www gets https", "go www.example.com now", 3, 15, "https://www.example.com"},
        {"capital WWW keeps case", "WWW.Example.com", 0, 15, "https://WWW.Example.com"},
        {"www inside a word", "abcwww.x.org", 3, 9, "https://www.x.org"},
        {"scheme inside a word", "ahttps://x.org", 1, 13, "https://x.org"},
        {"http only full stop", "http://.", -1, 0, ""},
        {"www only full stop", "www..", -1, 0, ""},
        {"app link", "open pellumo://join/abc", 5, 18, "pellumo://join/abc"},
        {"quote ends", "\"https://a.com\"", 1, 13, "https://a.com"},
        {"angle bracket ends", "<https://a.com>", 1, 13, "https://a.com"},
        {"upper scheme", "HTTPS://A.COM", 0, 13, "HTTPS://A.COM"},
        {"no link", "ftp://a.com and mailto:x", -1, 0, ""},
    };
    for (const LinkCase& c : cases) {
        const QList<TextLink> links = findLinks(QString::fromUtf8(c.text));
        if (c.start < 0) {
            EXPECT_TRUE(links.isEmpty()) << c.name;
            continue;
        }
        // Reading links[0] needs an element, so a wrong count ends the whole test and later rows
        // do not run.
        ASSERT_EQ(links.size(), 1) << c.name;
        EXPECT_EQ(links[0].start, c.start) << c.name;
        EXPECT_EQ(links[0].length, c.length) << c.name;
        EXPECT_EQ(links[0].url, QString::fromUtf8(c.url)) << c.name;
    }
}

TEST(FindLinks, SeveralInOrderWithoutOverlap) {
    const auto links = findLinks(QStringLiteral("a https://x.org, b www.y.org; c http://z.org"));
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0].url, QStringLiteral("https://x.org"));
    EXPECT_EQ(links[1].url, QStringLiteral("https://www.y.org"));
    EXPECT_EQ(links[2].url, QStringLiteral("http://z.org"));
    // The first link ends at 2 + 13 = 15 and the second starts at 19.
    EXPECT_LT(links[0].start + links[0].length, links[1].start);
}

}  // namespace
}  // namespace pellumo::desktop
