/*
 * Covers the parts of reporting that need no dialog: parsing the rules, building the body,
 * validating the input, mapping results to text keys, and the two requests. The first four are
 * plain functions checked with tables of cases. The requests run against a local peer and deliver
 * their answer through a callback bound to a context object. Whatever a reply lacks or gets wrong
 * ends in default rules or an error code, never in a half-read value.
 */
#include "desktop/chat/dialogs/report_requests.h"

#include <QJsonDocument>
#include <QObject>

#include <gtest/gtest.h>

#include "desktop/host/api_client.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// The order counts, because the lists are compared as a whole.
const QStringList kDefaultReasons{QStringLiteral("harass"),  QStringLiteral("fraud"),    QStringLiteral("porn"),
                                  QStringLiteral("gambling"), QStringLiteral("illegal"), QStringLiteral("hacked"),
                                  QStringLiteral("infringe"), QStringLiteral("minor"),   QStringLiteral("other")};

TEST(ReportRules, ParsedFromTheServerWithDefaultsKept) {
  struct Case {
    const char* data;
    QStringList reasons;
    int evidence, messages, desc;
  };
  // Reasons are trimmed, and repeats, empty strings and non-strings are dropped; an empty result
  // means the defaults. A limit must be a positive whole number: 0, -3, 9.5 and "12" each leave
  // the default of their own field, while 50 and 1 are taken.
  const Case cases[] = {
      {R"({"reasons":[" fraud ","fraud","",7,"spam"]})", {QStringLiteral("fraud"), QStringLiteral("spam")}, 9, 20, 500},
      {R"({"reasons":[]})", kDefaultReasons, 9, 20, 500},
      {R"({})", kDefaultReasons, 9, 20, 500},
      {R"({"max_evidence":0,"max_messages":-3,"max_desc":9.5})", kDefaultReasons, 9, 20, 500},
      {R"({"max_evidence":"12","max_messages":50,"max_desc":1})", kDefaultReasons, 9, 50, 1},
      {"not json", kDefaultReasons, 9, 20, 500},
  };
  for (const Case& c : cases) {
    const ReportRules r = parseReportRules(c.data);
    EXPECT_EQ(r.reasons, c.reasons) << c.data;
    EXPECT_EQ(r.maxEvidence, c.evidence) << c.data;
    EXPECT_EQ(r.maxMessages, c.messages) << c.data;
    EXPECT_EQ(r.maxDesc, c.desc) << c.data;
  }
}

// A list of reasons without end: the dialog's rows are the first ones, each once.
TEST(ReportRules, AReasonListOfAnyLengthKeepsItsFirstReasons) {
  // "spam" is there twice so that the repeat must not use up a place.
  QByteArray data = R"({"reasons":["spam","spam")";
  for (int i = 0; i < 100000; ++i) data += ",\"r" + QByteArray::number(i) + '"';
  const ReportRules rules = parseReportRules(data + "]}");
  ASSERT_EQ(rules.reasons.size(), kMostReportReasons);
  EXPECT_EQ(rules.reasons.first(), QStringLiteral("spam"));
  EXPECT_EQ(rules.reasons.at(1), QStringLiteral("r0"));
  // "spam" has index 0 and r0 index 1, so index n holds r(n-1) and the last index, the limit minus
  // one, holds r(limit-2).
  EXPECT_EQ(rules.reasons.last(), QStringLiteral("r%1").arg(kMostReportReasons - 2));
}

TEST(ReportBody, FieldsPresentOnlyWhenTheyCarrySomething) {
  struct Case {
    ReportTarget target;
    const char* reason;
    const char* description;
    QStringList files;
    const char* body;
  };
  // QJsonObject writes its keys in alphabetical order, so whole bodies can be compared as text. A
  // message report has message_seqs even when empty, while a user report leaves them out even when
  // given. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must be written as an
  // integer.
  const Case cases[] = {
      {{QStringLiteral("message"), QStringLiteral("g_1"), {}}, "spam", "   ", {},
       R"({"message_seqs":[],"reason":"spam","target_id":"g_1","target_type":"message"})"},
      {{QStringLiteral("message"), QStringLiteral("g_1"), {5, 9007199254740993ULL}}, "other", " why ", {QStringLiteral("f1")},
       R"({"description":"why","evidence_file_ids":["f1"],"message_seqs":[5,9007199254740993],"reason":"other","target_id":"g_1","target_type":"message"})"},
      {{QStringLiteral("user"), QStringLiteral("42"), {1, 2}}, "fraud", "", {QStringLiteral("a"), QStringLiteral("b")},
       R"({"evidence_file_ids":["a","b"],"reason":"fraud","target_id":"42","target_type":"user"})"},
  };
  for (const Case& c : cases) {
    const QByteArray body = buildReportBody(c.target, QString::fromUtf8(c.reason), QString::fromUtf8(c.description), c.files);
    EXPECT_EQ(body, QByteArray(c.body));
  }
}

TEST(ReportValidation, FirstProblemWins) {
  ReportRules rules;
  const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
  struct Case {
    QString reason;
    QString description;
    int images;
    const char* key;
  };
  // The reason is matched exactly: "Other" is not "other" and needs no description. It is not
  // looked up in the offered list either. Of the two longest descriptions that pass, the one made
  // of astral characters has 1000 UTF-16 units but only 500 code points.
  const Case cases[] = {
      {QString(), QStringLiteral("x"), 0, "report.choose_reason"},
      {QStringLiteral("other"), QStringLiteral("   "), 0, "report.desc_required"},
      {QStringLiteral("Other"), QStringLiteral("   "), 0, ""},
      {QStringLiteral("fraud"), QString(500, QLatin1Char('a')), 9, ""},
      {QStringLiteral("fraud"), QString(501, QLatin1Char('a')), 0, "error.1001"},
      {QStringLiteral("fraud"), astral.repeated(500), 0, ""},
      {QStringLiteral("fraud"), QString(), 10, "error.1001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validateReport(rules, c.reason, c.description, c.images), QString::fromLatin1(c.key)) << c.key;
  }
  // At a limit of one, a single astral character still fits although it takes two units.
  rules.maxDesc = 1;
  EXPECT_EQ(validateReport(rules, QStringLiteral("x"), astral, 0), QString());
  EXPECT_EQ(validateReport(rules, QStringLiteral("x"), astral + astral, 0), QStringLiteral("error.1001"));
}

TEST(ReportResultKey, OnlyKnownOutcomesHaveAKey) {
  EXPECT_EQ(reportResultKey(0, true), QStringLiteral("report.duplicate"));
  EXPECT_EQ(reportResultKey(0, false), QStringLiteral("report.submitted"));
  // The duplicate flag counts only together with code 0.
  EXPECT_EQ(reportResultKey(1002, true), QStringLiteral("report.too_many"));
  EXPECT_TRUE(reportResultKey(1001, false).isEmpty());
  EXPECT_TRUE(reportResultKey(-1, false).isEmpty());
}

// Starts a peer and a client for each test; the application object comes first because the
// requests need an event loop.
class ReportRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
  }
  std::pair<int, bool> submitAndWait(QObject* context) {
    // -99 is none of the codes expected here, so a callback that never comes shows up as a
    // mismatch.
    std::pair<int, bool> got{-99, false};
    bool done = false;
    submitReport(*api, {QStringLiteral("user"), QStringLiteral("42"), {}}, QStringLiteral("fraud"), QString(), {}, context,
                 [&](int code, bool dup) {
                   got = {code, dup};
                   done = true;
                 });
    TestPeer::waitFor([&] { return done; }, 3000);
    return got;
  }
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
};

TEST_F(ReportRequestsTest, RulesFallBackToDefaultsWithTheFailureCode) {
  QObject context;
  int code = -99;
  ReportRules rules;
  // Set to a value that differs from the default, so the 500 below proves that the callback
  // delivered fresh rules.
  rules.maxDesc = 3;
  peer.route("GET", "/v1/reports/reasons", PeerResponse::envelope(1004));
  fetchReportRules(*api, &context, [&](int c, const ReportRules& r) {
    code = c;
    rules = r;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
  EXPECT_EQ(code, 1004);
  EXPECT_EQ(rules.reasons, kDefaultReasons);
  EXPECT_EQ(rules.maxDesc, 500);

  // Here the connection gives no reply at all. The code is then -1, and the defaults are delivered
  // just the same.
  PeerResponse dropped;
  dropped.drop = true;
  peer.route("GET", "/v1/reports/reasons", dropped);
  code = -99;
  fetchReportRules(*api, &context, [&](int c, const ReportRules& r) {
    code = c;
    rules = r;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
  EXPECT_EQ(code, -1);
  EXPECT_EQ(rules.maxEvidence, 9);
}

TEST_F(ReportRequestsTest, SubmitReadsTheReplyStrictly) {
  struct Case {
    QByteArray data;
    int code;
    bool duplicate;
  };
  // The id must be a string holding a positive decimal number without leading zeros, and the flag
  // must be a real boolean. Otherwise the code is 1003 and duplicate is false, even where the
  // reply said true.
  const Case cases[] = {
      {R"({"report_id":"123","duplicate":true})", 0, true},
      {R"({"report_id":"123","duplicate":false})", 0, false},
      {R"({"report_id":123,"duplicate":true})", 1003, false},
      {R"({"report_id":"007","duplicate":true})", 1003, false},
      {R"({"report_id":"0","duplicate":true})", 1003, false},
      {R"({"report_id":"5","duplicate":"yes"})", 1003, false},
      {R"({"report_id":"5"})", 1003, false},
  };
  QObject context;
  for (const Case& c : cases) {
    peer.route("POST", "/v1/reports", PeerResponse::envelope(0, c.data));
    const auto [code, duplicate] = submitAndWait(&context);
    EXPECT_EQ(code, c.code) << c.data.constData();
    EXPECT_EQ(duplicate, c.duplicate) << c.data.constData();
  }
  // An error code from the server is passed on unchanged.
  peer.route("POST", "/v1/reports", PeerResponse::envelope(1002));
  EXPECT_EQ(submitAndWait(&context).first, 1002);
}

TEST_F(ReportRequestsTest, AnswersAreDroppedWhenTheContextIsGone) {
  peer.route("POST", "/v1/reports", PeerResponse::envelope(0, R"({"report_id":"1","duplicate":false})"));
  bool called = false;
  auto* context = new QObject;
  submitReport(*api, {QStringLiteral("user"), QStringLiteral("42"), {}}, QStringLiteral("fraud"), QString(), {}, context,
               [&](int, bool) { called = true; });
  // No events run between sending and deleting, so the answer cannot have been delivered before
  // the context is gone.
  delete context;
  // Deleting the context drops only the answer: the report itself still reaches the peer.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/reports").size() == 1; }));
  // Gives the reply another 100 ms to come back, since the check above only saw the request
  // arrive.
  TestPeer::waitFor([] { return false; }, 100);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace pellumo::desktop
