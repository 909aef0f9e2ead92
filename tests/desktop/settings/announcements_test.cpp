// The announcements service against the local peer: parsing, superseded lists, the withdrawn
// reload, the language header, the seen mark and the unread flips.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/settings/announcements.h"
#include "tests/support/api_peer_test.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Takes the items as JSON text already separated by commas; empty text gives an empty list.
QByteArray listJson(const QByteArray& items) { return R"({"announcements":[)" + items + "]}"; }

class AnnouncementsTest : public ApiPeerTest {
 protected:
  // Counts requests for the list alone. A detail request goes to a longer path with the id at its
  // end and is not included.
  int listRequests() const { return int(peer.requestsTo("/v1/announcements").size()); }
  void loadAndWait(Announcements& service) {
    // The counter is read before load() so that replies finished earlier are not taken for this
    // one. A failed answer counts as finished too, which lets the failure case below use this
    // helper.
    const int before = finishedReplies;
    service.load();
    ASSERT_TRUE(waitReplies(before + 1));
    // The reply is counted before everything it set off need have run; one more round of events
    // lets the service finish.
    QCoreApplication::processEvents();
  }
  QList<qint64> saved;
};

TEST(AnnouncementParsing, KeepsOnlyUsableIdsAndReadsTimesFromNumbersOrDigits) {
  // Three of the eight entries survive: ids that are missing, null, true or empty are dropped, and
  // so is the entry that is plain text. The number 42 becomes "42" and 17.9 is cut to "17". Times
  // take the same care: "123" reads as 123, 5.7 as 5 and "soon" as 0, while a title that is a
  // number becomes empty.
  const QList<Announcement> list = parseAnnouncementList(listJson(
      R"({"title":"missing"},{"id":null},{"id":true},{"id":""},{"id":42,"title":"n","published_ms":"123"},)"
      R"({"id":17.9,"title":7,"content":"c","published_ms":"soon"},{"id":"a/b","published_ms":5.7},"text")"));
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list.at(0).id, QStringLiteral("42"));
  EXPECT_EQ(list.at(0).published_ms, 123);
  EXPECT_EQ(list.at(1).id, QStringLiteral("17"));
  EXPECT_TRUE(list.at(1).title.isEmpty());
  EXPECT_EQ(list.at(1).published_ms, 0);
  EXPECT_EQ(list.at(2).published_ms, 5);
  EXPECT_TRUE(parseAnnouncementList("[1,2]").isEmpty());
  // A detail without an id is no detail at all. With one, it is read both bare and wrapped in
  // "announcement", as the next two checks show.
  EXPECT_FALSE(parseAnnouncementDetail(R"({"announcement":{"title":"x"}})").has_value());
  ASSERT_TRUE(parseAnnouncementDetail(R"({"id":"9","content":"body"})").has_value());
  EXPECT_EQ(parseAnnouncementDetail(R"({"announcement":{"id":"9","content":"body"}})")->content, QStringLiteral("body"));
}

// Lists and texts of any length: the list holds what was asked for (20), a title one bounded line,
// a body a bounded page; a lawful announcement stays whole.
TEST_F(AnnouncementsTest, LongAnswersAreHeldToTheLimitAskedAndTheTextsBounds) {
  const QString megabyte(1 << 20, u'x');
  const QString lines = QStringLiteral("line\n").repeated(5000);
  struct Case {
    int count;
    QString title;
    QString content;
    qsizetype titleShown;
    qsizetype contentShown;
  };
  // The second and third cases sit on the list limit and one past it. In the last case the body is
  // cut by lines and not by length: each "line" with its newline takes 5 characters, and the
  // newline after the last kept line is left out, hence the minus one.
  const Case cases[] = {
      {1, QStringLiteral("News"), QStringLiteral("Body"), 4, 4},
      {kAnnouncementListLimit, QStringLiteral("News"), QStringLiteral("Body"), 4, 4},
      {kAnnouncementListLimit + 1, megabyte, megabyte, kAnnouncementTitleLimit, kAnnouncementContentLimit},
      {10000, QStringLiteral("News"), lines, 4, qsizetype(kAnnouncementContentLines) * 5 - 1},
  };
  for (const Case& c : cases) {
    QJsonArray items;
    // The first carries the case's texts; the others are short, or the answer would pass its bound.
    for (int i = 0; i < c.count; ++i) {
      // Times rise with the index, so the first item is also the oldest. It must still come first
      // below, which shows that the service keeps the server's order and cuts the list from the
      // end.
      items.append(QJsonObject{{"id", QString::number(i + 1)},
                               {"title", i == 0 ? c.title : QStringLiteral("t")},
                               {"content", i == 0 ? c.content : QStringLiteral("c")},
                               {"published_ms", 1700000000000.0 + i}});
    }
    peer.route("GET", "/v1/announcements",
               PeerResponse::envelope(0, QJsonDocument(QJsonObject{{"announcements", items}}).toJson(QJsonDocument::Compact)));
    Announcements service(*api, QStringLiteral("en"), 0, {});
    service.load();
    // A long answer is decoded on a worker thread: its reply comes a little later.
    ASSERT_TRUE(TestPeer::waitFor([&service] { return service.isLoaded(); })) << c.count;
    ASSERT_EQ(service.items().size(), std::min<qsizetype>(c.count, kAnnouncementListLimit)) << c.count;
    EXPECT_EQ(service.items().first().id, QStringLiteral("1"));
    EXPECT_EQ(service.items().first().title.size(), c.titleShown) << c.count;
    EXPECT_EQ(service.items().first().content.size(), c.contentShown) << c.count;
    // A shortened text has to be a plain beginning of the original, with no mark added where it
    // was cut.
    EXPECT_TRUE(c.content.startsWith(service.items().first().content));
  }
  // The detail of one announcement is read the same way.
  const QByteArray detail = QJsonDocument(QJsonObject{{"id", "9"}, {"content", megabyte}}).toJson(QJsonDocument::Compact);
  ASSERT_TRUE(parseAnnouncementDetail(detail).has_value());
  EXPECT_EQ(parseAnnouncementDetail(detail)->content.size(), kAnnouncementContentLimit);
}

// An id past 2^53 sent as a number opens that announcement, not its rounded neighbour.
TEST_F(AnnouncementsTest, ANumericIdPastTwoToTheFiftyThirdOpensItsOwnAnnouncement) {
  // 2^53 is 9007199254740992, and the next odd number cannot be held in a double: it would round
  // to that neighbour. The id therefore has to be read without passing through a double, and the
  // detail route exists only for the exact digits.
  peer.route("GET", "/v1/announcements",
             PeerResponse::envelope(0, listJson(R"({"id":9007199254740993,"title":"t","published_ms":1})")));
  peer.route("GET", "/v1/announcements/9007199254740993",
             PeerResponse::envelope(0, R"({"announcement":{"id":9007199254740993,"content":"the right one"}})"));
  Announcements service(*api, QString(), 0, {});
  loadAndWait(service);
  ASSERT_EQ(service.items().size(), 1);
  EXPECT_EQ(service.items().at(0).id, QStringLiteral("9007199254740993"));
  QObject context;
  // No answer in these tests has the code -2, so it marks a callback that has not run yet.
  int code = -2;
  Announcement detail;
  service.fetchDetail(service.items().at(0).id, &context, [&](int c, const Announcement& a) {
    code = c;
    detail = a;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -2; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(detail.content, QStringLiteral("the right one"));
  EXPECT_EQ(detail.id, QStringLiteral("9007199254740993"));
}

TEST_F(AnnouncementsTest, OfTwoLoadsOnlyTheLaterAppliesEvenWhenItIsAnsweredFirst) {
  int served = 0;
  peer.setHandler([&served](const PeerRequest&) {
    PeerResponse response = ++served == 1 ? PeerResponse::envelope(0, listJson(R"({"id":"old","published_ms":1})"))
                                          : PeerResponse::envelope(0, listJson(R"({"id":"new","published_ms":2})"));
    // Only the first request is held back, by 300 ms, so the later load is answered first and the
    // older list comes in after it.
    if (served == 1) response.delayMs = 300;
    return response;
  });
  Announcements service(*api, QStringLiteral("zh-CN"), 0, {});
  QSignalSpy changed(&service, &Announcements::changed);
  service.load();
  service.load();
  // Both replies are awaited so that the late, older one has had its chance to overwrite the newer
  // list. A single changed signal shows that it was ignored.
  ASSERT_TRUE(waitReplies(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.size(), 1);
  ASSERT_EQ(service.items().size(), 1);
  EXPECT_EQ(service.items().at(0).id, QStringLiteral("new"));
  for (const PeerRequest& request : peer.requests()) {
    // The language given to the constructor must go out with every request, the superseded one
    // included.
    EXPECT_EQ(request.header("accept-language"), QByteArray("zh-CN"));
    EXPECT_EQ(request.query, QByteArray("limit=20"));
  }
}

TEST_F(AnnouncementsTest, AWithdrawnDetailReloadsTheListOnceAndEncodesTheId) {
  peer.route("GET", "/v1/announcements", PeerResponse::envelope(0, listJson(R"({"id":"keep","published_ms":1})")));
  // The slash in the id is sent as %2F; left as it is, it would split the id into two path
  // segments and miss this route.
  peer.route("GET", "/v1/announcements/a%2Fb", PeerResponse::envelope(1005));
  Announcements service(*api, QString(), 0, {});
  QObject context;
  int code = -2;
  int calls = 0;
  service.fetchDetail(QStringLiteral("a/b"), &context, [&](int c, const Announcement&) {
    code = c;
    ++calls;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -2; }));
  // The test never calls load(), so the list can only become loaded through the reload that code
  // 1005 sets off.
  ASSERT_TRUE(TestPeer::waitFor([&] { return service.isLoaded(); }));
  // Settling first gives a second reload or a second callback time to appear before the counts are
  // checked.
  settle();
  EXPECT_EQ(code, 1005);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(listRequests(), 1);
}

TEST_F(AnnouncementsTest, TheSeenMarkIsSavedOnEveryCallAndTheBadgeFlipsOnlyOnChange) {
  // The service starts with everything up to 50 marked as seen, and each mark it saves is appended
  // to the fixture's list.
  Announcements service(*api, QStringLiteral("en"), 50, [this](qint64 ms) { saved.append(ms); });
  QSignalSpy badge(&service, &Announcements::badgeChanged);
  service.markAllSeen();  // empty list: saved unchanged, nothing flips
  EXPECT_EQ(saved, QList<qint64>{50});
  EXPECT_EQ(badge.size(), 0);

  // 100 is newer than the mark of 50, so the badge turns on. markAllSeen() then moves the mark to
  // the newest time, 100, and turns it off again, which makes two flips.
  peer.route("GET", "/v1/announcements", PeerResponse::envelope(0, listJson(R"({"id":"1","published_ms":100})")));
  loadAndWait(service);
  EXPECT_TRUE(service.hasUnread());
  EXPECT_EQ(badge.size(), 1);
  service.markAllSeen();
  EXPECT_FALSE(service.hasUnread());
  EXPECT_EQ(badge.size(), 2);
  EXPECT_EQ(saved.last(), 100);

  // The spy is attached only now, so it counts this load alone: the list reports a change even
  // though the badge stays as it was.
  QSignalSpy changed(&service, &Announcements::changed);
  loadAndWait(service);  // nothing newer
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(badge.size(), 2);
  peer.route("GET", "/v1/announcements",
             PeerResponse::envelope(0, listJson(R"({"id":"2","published_ms":200},{"id":"1","published_ms":100})")));
  // 200 is above the saved mark of 100, so the badge turns on for the third flip.
  loadAndWait(service);
  EXPECT_EQ(badge.size(), 3);
  EXPECT_TRUE(service.hasUnread());

  // A failure keeps the list; times at or below zero never show a dot.
  peer.route("GET", "/v1/announcements", PeerResponse::envelope(5000));
  loadAndWait(service);
  EXPECT_EQ(service.items().size(), 2);
  EXPECT_EQ(service.lastCode(), 5000);
  // A new service starts without the mark and the items gathered above, so only the time of -5
  // decides its badge.
  Announcements fresh(*api, QString(), 0, {});
  peer.route("GET", "/v1/announcements", PeerResponse::envelope(0, listJson(R"({"id":"z","published_ms":-5})")));
  loadAndWait(fresh);
  EXPECT_FALSE(fresh.hasUnread());
}

TEST_F(AnnouncementsTest, OnlyTheAnnouncementsPushReloads) {
  peer.route("GET", "/v1/announcements", PeerResponse::envelope(0, listJson("")));
  Announcements service(*api, QString(), 0, {});
  service.onPush(QStringLiteral("friend_request"));
  // The push name has to match in full; one that merely begins with the right name must not cause
  // a reload.
  service.onPush(QStringLiteral("announcements_changed_x"));
  settle();
  EXPECT_EQ(listRequests(), 0);
  service.onPush(QStringLiteral("announcements_changed"));
  // An empty list still counts as loaded, so the wait ends although there is nothing to show.
  ASSERT_TRUE(TestPeer::waitFor([&] { return service.isLoaded(); }));
  EXPECT_EQ(listRequests(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
