// The server's discover links: reading, sorting, dropping, and the refresh generations.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "desktop/channels/discover/discover_links.h"
#include "tests/desktop/channels/invite/invite_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Checks how the server's JSON becomes a filtered, ordered list of links, and how the object that
// fetches it treats late, failed and repeated replies. The parsing tests hand text straight to
// parseDiscoverLinks. The fixture tests set a route on the local peer, call refresh(), wait for
// the reply and run the event loop before they look at links() and count the changed signals. The
// number given to waitReplies is a running total for the test, so a further refresh needs a number
// one higher.
QStringList ids(const QList<DiscoverLink>& links) {
  QStringList out;
  for (const DiscoverLink& link : links) out << link.id;
  return out;
}

// Only entry 5 survives. Title and address are trimmed before they are judged, so a title of three
// spaces counts as missing, and QUrl lowers the scheme, so HTTPS passes. An element that is no
// object is skipped without failing the whole list.
TEST(DiscoverLinkParsing, DropsLinksThatAreNotHttpsWithHostAndTitle) {
  const auto links = parseDiscoverLinks(
      R"({"links":[{"id":"1","title":"Plain","url":"http://pellumo.com/a"},)"
      R"({"id":"2","title":"No host","url":"https:/path"},)"
      R"({"id":"3","title":"   ","url":"https://pellumo.com/c"},)"
      R"({"id":"4","title":"Space","url":"https://pellumo.com/a b"},)"
      R"({"id":"5","title":" Kept ","url":" HTTPS://Pellumo.com/news "},)"
      R"({"id":"6","title":"Script","url":"javascript:void"},)"
      R"("not an object"]})");
  ASSERT_TRUE(links.has_value());
  ASSERT_EQ(links->size(), 1);
  EXPECT_EQ(links->at(0).id, "5");
  EXPECT_EQ(links->at(0).title, "Kept");
  EXPECT_EQ(links->at(0).url.scheme(), "https");
}

// Equal sort values fall back to the id read as a number, so 9 comes before 10 although "10" is
// smaller as text. Ids b and a without a sort tie and stay in arrival order. A numeric id 42 is
// read as text, and a missing id becomes "0", which sorts first.
TEST(DiscoverLinkParsing, SortsBySortThenNumericIdKeepingTies) {
  struct Case {
    const char* json;
    QStringList order;
  };
  const Case cases[] = {
      {R"({"links":[{"id":"a","sort":2,"title":"t","url":"https://x.example"},)"
       R"({"id":"10","sort":1,"title":"t","url":"https://x.example"},)"
       R"({"id":"9","sort":1,"title":"t","url":"https://x.example"}]})",
       {"9", "10", "a"}},
      {R"({"links":[{"id":"b","title":"t","url":"https://x.example"},{"id":"a","title":"t","url":"https://x.example"}]})",
       {"b", "a"}},
      {R"({"links":[{"id":42,"title":"t","url":"https://x.example"},{"title":"t","url":"https://x.example"}]})",
       {"0", "42"}},
  };
  for (const Case& c : cases) {
    const auto links = parseDiscoverLinks(c.json);
    ASSERT_TRUE(links.has_value()) << c.json;
    EXPECT_EQ(ids(*links), c.order) << c.json;
  }
}

// Arrival order is the reverse of the sort order: the last entry, i = 4999, has id 5000 and sort
// 1. Cutting the list before sorting would keep the ids from 1 up and fail here. With a limit of
// 100, for example, the kept ids would run from 5000 down to 4901.
TEST(DiscoverLinkParsing, ThousandsOfLinksKeepTheFirstByTheirOrder) {
  QByteArray list = R"({"links":[)";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) list += ',';
    list += R"({"id":")" + QByteArray::number(i + 1) + R"(","title":"Portal","url":"https://example.com/","sort":)" +
            QByteArray::number(5000 - i) + "}";
  }
  const auto links = parseDiscoverLinks(list + "]}");
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), kMaxDiscoverLinks);
  EXPECT_EQ(links->first().id, QStringLiteral("5000"));
  EXPECT_EQ(links->last().id, QString::number(5000 - kMaxDiscoverLinks + 1));
}

// The blank German title and the number under "x" are dropped, which leaves two. A lookup needs
// the exact language key: "zh" does not find "zh-CN" and gets the plain title.
TEST(DiscoverLinkParsing, TitlesPerLanguageWithoutFallback) {
  const auto links = parseDiscoverLinks(
      R"({"links":[{"id":"1","title":"News","titles":{"en":"  Hello  ","de":"   ","zh-CN":"新闻","x":5},)"
      R"("url":"https://x.example"}]})");
  ASSERT_TRUE(links.has_value());
  const DiscoverLink& link = links->at(0);
  EXPECT_EQ(link.titles.size(), 2);
  EXPECT_EQ(link.titleFor("en"), "Hello");
  EXPECT_EQ(link.titleFor("de"), "News");
  EXPECT_EQ(link.titleFor("fr"), "News");
  EXPECT_EQ(link.titleFor("zh"), "News");
  EXPECT_EQ(link.titleFor("zh-CN"), "新闻");
}

// An unusable body gives no value, while an empty array gives an empty list. The refresh relies on
// this difference: the first keeps the old links, the second removes them.
TEST(DiscoverLinkParsing, NeedsAnObjectWithALinksArray) {
  EXPECT_FALSE(parseDiscoverLinks(R"([])").has_value());
  EXPECT_FALSE(parseDiscoverLinks(R"({"links":{}})").has_value());
  EXPECT_FALSE(parseDiscoverLinks("").has_value());
  EXPECT_TRUE(parseDiscoverLinks(R"({"links":[]})").has_value());
}

using DiscoverLinksTest = InvitePeerTest;

const QByteArray kTwoLinks =
    R"({"links":[{"id":"1","title":"A","url":"https://a.example","sort":1},{"id":"2","title":"B","url":"https://b.example","sort":2}]})";

TEST_F(DiscoverLinksTest, OnlyTheNewestRefreshCountsAndEqualListsStayQuiet) {
  DiscoverLinks links(*api);
  QSignalSpy changed(&links, &DiscoverLinks::changed);
  peer.route("GET", "/v1/discover/links", delayed(ok(R"({"links":[{"id":"9","title":"Old","url":"https://o.example"}]})"), 60));
  links.refresh();
  // The first request must have reached the peer before the route is replaced, or it would get the
  // new answer and no stale reply would exist.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requests().size() == 1; }));
  peer.route("GET", "/v1/discover/links", ok(kTwoLinks));
  links.refresh();
  // Both replies have to be in, so that the slow old one has had its chance to overwrite the newer
  // list.
  ASSERT_TRUE(waitReplies(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(ids(links.links()), QStringList({"1", "2"}));
  EXPECT_EQ(changed.size(), 1);
  // The same links with other sort values: nothing changes.
  peer.route("GET", "/v1/discover/links",
             ok(R"({"links":[{"id":"1","title":"A","url":"https://a.example","sort":5},{"id":"2","title":"B","url":"https://b.example","sort":6}]})"));
  links.refresh();
  ASSERT_TRUE(waitReplies(3));
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.size(), 1);
  // The stored link keeps its old sort of 1, because a list that counts as equal is not taken
  // over.
  EXPECT_EQ(links.links().at(0).sort, 1);
}

TEST_F(DiscoverLinksTest, FailuresKeepTheListAndAnEmptyListEmptiesIt) {
  DiscoverLinks links(*api);
  QSignalSpy changed(&links, &DiscoverLinks::changed);
  peer.route("GET", "/v1/discover/links", ok(kTwoLinks));
  links.refresh();
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  int replies = 1;
  // A lost connection, an error code, a body that is no object and links that are no array must
  // all leave the two links alone.
  for (const PeerResponse& failure : {dropped(), PeerResponse::envelope(5000), ok("[]"), ok(R"({"links":{}})")}) {
    peer.route("GET", "/v1/discover/links", failure);
    links.refresh();
    ASSERT_TRUE(waitReplies(++replies));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(links.links().size(), 2);
  EXPECT_EQ(changed.size(), 1);
  peer.route("GET", "/v1/discover/links", ok(R"({"links":[]})"));
  links.refresh();
  ASSERT_TRUE(waitReplies(++replies));
  QCoreApplication::processEvents();
  EXPECT_TRUE(links.links().isEmpty());
  EXPECT_EQ(changed.size(), 2);
  // Emptying a list that is already empty is no change, so the signal count stays at 2.
  links.refresh();
  ASSERT_TRUE(waitReplies(++replies));
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.size(), 2);
}

TEST_F(DiscoverLinksTest, ClearMakesPendingRepliesStale) {
  DiscoverLinks links(*api);
  QSignalSpy changed(&links, &DiscoverLinks::changed);
  peer.route("GET", "/v1/discover/links", delayed(ok(kTwoLinks), 40));
  links.refresh();
  // The list is still empty here, so clearing it sends no signal. It does outdate the request
  // under way, whose reply arrives later and is ignored.
  links.clear();
  EXPECT_EQ(changed.size(), 0);
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  EXPECT_TRUE(links.links().isEmpty());
  EXPECT_EQ(changed.size(), 0);
}

}  // namespace
}  // namespace pellumo::desktop::testing
