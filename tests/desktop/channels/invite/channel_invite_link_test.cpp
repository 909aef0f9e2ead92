// The invite-link record, the token rule, the channel links built and recognised, and the opener.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/channels/invite/external_url_opener.h"
#include "desktop/channels/invite/service_hosts.h"

namespace pellumo::desktop {
namespace {

// Pins down the text rules behind invite links, mostly as tables of input and expected result.
// Records and lists are read from server JSON, where a field of the wrong type falls back to an
// empty value instead of failing. Links for a channel are built from an id and a token and
// recognised again from text, and a separate check decides which addresses may leave the program.
// No server or window is involved; the only shared state is the opener's hook, which its test sets
// and removes.
constexpr char kToken[] = "abcdefghijklmn27";

// Text that is not a JSON object yields an empty object, so a typing mistake in a test's JSON
// shows up as default values, not as a parse error.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Allowed are a to z in lower case and 2 to 7, exactly sixteen of them. The digits 0, 1, 8 and 9
// lie outside the alphabet, and a leading space is refused, not trimmed.
TEST(InviteToken, AcceptsSixteenBase32CharactersOnly) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"abcdefghijklmn27", true},  {"zzzzzzzzzzzzzzzz", true},  {"2345672345672345", true},
      {"abcdefghijklmn2", false},  {"abcdefghijklmn277", false}, {"Abcdefghijklmn27", false},
      {"abcdefghijklmn20", false}, {"abcdefghijklmn21", false}, {"abcdefghijklmn28", false},
      {"abcdefghijklmn29", false}, {"", false},                  {" abcdefghijklmn27", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isInviteToken(QString::fromLatin1(c.text)), c.valid) << c.text;
}

// Fractions are cut towards zero, so 1.9 gives 1 and -1.9 gives -1; true and "five" give 0. The
// value 9007199254740993 is 2^53 + 1, which a double cannot hold, so decimal strings must be read
// as integers directly.
TEST(ChannelInviteLinkRecord, ReadsNumbersFromNumbersAndDecimalStrings) {
  struct Case {
    const char* json;
    int maxUses;
    qint64 expireMs;
  };
  const Case cases[] = {
      {R"({"max_uses":5,"expire_ms":10})", 5, 10},
      {R"({"max_uses":"5","expire_ms":"10"})", 5, 10},
      {R"({"max_uses":true,"expire_ms":1.9})", 0, 1},
      {R"({"max_uses":"five","expire_ms":-1.9})", 0, -1},
      {R"({"expire_ms":"9007199254740993"})", 0, 9007199254740993LL},
      {R"({})", 0, 0},
  };
  for (const Case& c : cases) {
    const ChannelInviteLink link = parseChannelInviteLink(object(c.json));
    EXPECT_EQ(link.maxUses, c.maxUses) << c.json;
    EXPECT_EQ(link.expireMs, c.expireMs) << c.json;
  }
}

TEST(ChannelInviteLinkRecord, ReadsEveryField) {
  const ChannelInviteLink link = parseChannelInviteLink(object(
      R"({"token":"abcdefghijklmn27","max_uses":10,"used_count":3,"expire_ms":2000,"expired":true,)"
      R"("created_ms":1000,"share_url":"https://pellumo.com/g/x"})"));
  EXPECT_EQ(link.token, kToken);
  EXPECT_EQ(link.maxUses, 10);
  EXPECT_EQ(link.usedCount, 3);
  EXPECT_EQ(link.expireMs, 2000);
  EXPECT_TRUE(link.expired);
  EXPECT_EQ(link.createdMs, 1000);
  EXPECT_EQ(link.shareUrl, "https://pellumo.com/g/x");
  // Text fields and flags are not converted as numbers are: a numeric token stays empty and "yes"
  // is not true.
  const ChannelInviteLink odd = parseChannelInviteLink(object(R"({"token":7,"expired":"yes"})"));
  EXPECT_TRUE(odd.token.isEmpty());
  EXPECT_FALSE(odd.expired);
}

// Entries without a token and entries that are no object are skipped, so two of the four remain.
// The token rule is not applied here, since "a" is kept. An empty array is a valid answer, a
// missing one is not.
TEST(ChannelInviteLinkRecord, ListsSkipLinksWithoutTokenAndNeedAnArray) {
  const auto three = parseChannelInviteLinks(R"({"links":[{"token":"a"},{"max_uses":2},"x",{"token":"b"}]})");
  ASSERT_TRUE(three.has_value());
  ASSERT_EQ(three->size(), 2);
  EXPECT_EQ(three->at(0).token, "a");
  EXPECT_EQ(three->at(1).token, "b");
  EXPECT_TRUE(parseChannelInviteLinks(R"({"links":[]})").has_value());
  EXPECT_FALSE(parseChannelInviteLinks(R"({"links":{}})").has_value());
  EXPECT_FALSE(parseChannelInviteLinks(R"({})").has_value());
  EXPECT_FALSE(parseChannelInviteLinks("not json").has_value());
}

// Id and token are percent-encoded as single pieces. An id of just ".." gets its dots encoded too,
// because a plain ".." segment means the parent folder and would be resolved away. Inside
// "4/../x?y" the dots may stay, since the encoded slashes already keep it one segment.
TEST(ChannelLinks, BuildsEncodedShareAndWebLinks) {
  struct Case {
    const char* id;
    const char* token;
    const char* share;
    const char* web;
  };
  const Case cases[] = {
      {"42", "", "pellumo://channel/42", "https://pellumo.com/c/42"},
      {"42", kToken, "pellumo://channel/42?token=abcdefghijklmn27", "https://pellumo.com/c/42?token=abcdefghijklmn27"},
      // Server text cannot add path segments, queries or fragments.
      {"4/../x?y", "a&b=c#d", "pellumo://channel/4%2F..%2Fx%3Fy?token=a%26b%3Dc%23d",
       "https://pellumo.com/c/4%2F..%2Fx%3Fy?token=a%26b%3Dc%23d"},
      {"..", "", "pellumo://channel/%2E%2E", "https://pellumo.com/c/%2E%2E"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(channelShareLink(QString::fromUtf8(c.id), QString::fromUtf8(c.token)), c.share) << c.id;
    EXPECT_EQ(channelWebLink(QString::fromUtf8(c.id), QString::fromUtf8(c.token)), c.web) << c.id;
  }
}

// Scheme and host ignore case, the path does not, and doubled or trailing slashes are tolerated.
// Ids are decimal without a leading zero: 20 digits pass, 21 do not, and 12345678901234567890 is
// already too big for qint64, so ids stay text. Only the first token counts, and a malformed one
// rejects the whole link instead of being dropped.
TEST(ChannelLinks, RecognisesAppAndWebFormsOnly) {
  struct Case {
    const char* text;
    const char* id;  // nullptr: not a channel link
    const char* token;
  };
  const Case cases[] = {
      {"pellumo://channel/42", "42", ""},
      {"pellumo://channel/42?token=abcdefghijklmn27", "42", kToken},
      {"  pellumo://channel/42/  ", "42", ""},
      {"PELLUMO://CHANNEL/42", "42", ""},
      {"pellumo://channel/42/7", nullptr, nullptr},
      {"pellumo://group/42", nullptr, nullptr},
      {"https://pellumo.com/c/42", "42", ""},
      {"http://pellumo.com/c/42", "42", ""},
      {"https://www.pellumo.com/c/42/", "42", ""},
      {"https://tessavo.com/c/42?token=abcdefghijklmn27", "42", kToken},
      {"https://www.tessavo.com/c/42", "42", ""},
      {"https://PELLUMO.COM/c/42", "42", ""},
      {"https://pellumo.com//c//42", "42", ""},
      {"https://pellumo.com/C/42", nullptr, nullptr},
      {"https://pellumo.com/c/42/x", nullptr, nullptr},
      {"https://evil.example/c/42", nullptr, nullptr},
      {"https://sub.pellumo.com/c/42", nullptr, nullptr},
      {"ftp://pellumo.com/c/42", nullptr, nullptr},
      {"https://pellumo.com/c/042", nullptr, nullptr},
      {"https://pellumo.com/c/4a", nullptr, nullptr},
      {"https://pellumo.com/c/12345678901234567890", "12345678901234567890", ""},
      {"https://pellumo.com/c/123456789012345678901", nullptr, nullptr},
      {"https://pellumo.com/c/42?token=ABCDEFGHIJKLMN27", nullptr, nullptr},
      {"https://pellumo.com/c/42?token=abcdefghijklmn27&token=zzzzzzzzzzzzzzzz", "42", kToken},
      {"https://pellumo.com/c/42?token=bad&token=abcdefghijklmn27", nullptr, nullptr},
      {"42", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto target = parseChannelLink(QString::fromUtf8(c.text));
    if (c.id == nullptr) {
      EXPECT_FALSE(target.has_value()) << c.text;
      // Refused rows have no id or token to compare.
      continue;
    }
    ASSERT_TRUE(target.has_value()) << c.text;
    EXPECT_EQ(target->channelId, c.id) << c.text;
    EXPECT_EQ(target->token, c.token) << c.text;
  }
}

// Building and recognising must stay in step: a change to one form alone would break links the
// program itself hands out.
TEST(ChannelLinks, BuiltLinksAreRecognisedAgain) {
  for (const QString& link : {channelShareLink("42", kToken), channelWebLink("42", kToken)}) {
    const auto target = parseChannelLink(link);
    ASSERT_TRUE(target.has_value()) << link.toStdString();
    EXPECT_EQ(target->channelId, "42");
    EXPECT_EQ(target->token, kToken);
  }
}

// The whole name is compared, ignoring case. Subdomains other than www and a name with a trailing
// dot do not count as own hosts.
TEST(ServiceHosts, OwnWebHostsAreTheFourOfficialNames) {
  for (const char* host : {"pellumo.com", "www.pellumo.com", "tessavo.com", "www.tessavo.com", "WWW.Pellumo.com"}) {
    EXPECT_TRUE(isOwnWebHost(QString::fromLatin1(host))) << host;
  }
  for (const char* host : {"api.pellumo.com", "pellumo.com.", "web-test.pellumo.com", "pellumo.co", ""}) {
    EXPECT_FALSE(isOwnWebHost(QString::fromLatin1(host))) << host;
  }
}

TEST(ExternalUrlOpener, LetsOnlyHttpsOut) {
  QList<QUrl> opened;
  // The hook stands in for the browser and returns whether it started. It holds a reference to the
  // local list, so it must not outlive this test.
  ExternalUrlOpener::setHook([&opened](const QUrl& url) {
    opened.append(url);
    return true;
  });
  EXPECT_TRUE(ExternalUrlOpener::open(QUrl("https://pellumo.com/news")));
  EXPECT_TRUE(ExternalUrlOpener::open(QUrl("HTTPS://pellumo.com/a")));
  // Each of these is turned down before the hook is called, which the final count of two confirms.
  // An address with the right scheme but no host is refused as well.
  for (const char* refused : {"http://pellumo.com/", "file:///etc/passwd", "javascript:alert(1)", "https:/path-only",
                              "pellumo://channel/42", ""}) {
    EXPECT_FALSE(ExternalUrlOpener::open(QUrl(QString::fromLatin1(refused)))) << refused;
  }
  // Removed before the assertion, because a failing ASSERT returns at once and would leave the
  // hook pointing at a dead list.
  ExternalUrlOpener::setHook({});
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened.at(0), QUrl("https://pellumo.com/news"));
}

}  // namespace
}  // namespace pellumo::desktop
