/*
 * Checks how a login reply becomes a LoginInfo, how that becomes a Session, and how a Session is
 * written to JSON and read back. Reading is strict about types: a member of the wrong kind counts
 * as absent and is not converted. A first login fills the whole session, while a later renewal
 * replaces the tokens and their expiry times and leaves the identity alone. The last test covers
 * the clean-up of typed six-digit codes.
 */
#include "desktop/auth/login_info.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include "desktop/auth/session.h"
#include "desktop/auth/flows/six_digit_code.h"

namespace pellumo::desktop {
namespace {

// The unknown member "extra" is there on purpose: parsing must ignore it, yet the raw bytes must
// still contain it.
const QByteArray kLogin =
    R"({"user":{"user_id":"10086","nickname":"Ann"},"access_token":"acc","access_expire_ms":1700000000000,)"
    R"("refresh_token":"ref","refresh_expire_ms":1800000000000,"need_set_password":true,"extra":1})";

TEST(LoginInfo, ReadsEveryMemberAndKeepsTheBytes) {
  const LoginInfo info = LoginInfo::fromJson(kLogin);
  EXPECT_EQ(info.user_id, QStringLiteral("10086"));
  EXPECT_EQ(info.nickname, QStringLiteral("Ann"));
  EXPECT_EQ(info.access_token, QStringLiteral("acc"));
  EXPECT_EQ(info.access_expire_ms, 1700000000000);
  EXPECT_EQ(info.refresh_token, QStringLiteral("ref"));
  EXPECT_EQ(info.refresh_expire_ms, 1800000000000);
  EXPECT_TRUE(info.need_set_password);
  EXPECT_EQ(info.raw, kLogin);
  EXPECT_TRUE(info.isValid());
  EXPECT_TRUE(info.hasUser());
}

TEST(LoginInfo, OddInputReadsAsEmpty) {
  // The last input is valid JSON with wrong types: a string for the user object, a number for the
  // token, a fraction and a string for the times, and 1 for a boolean. Each reads as its default,
  // while raw still returns the input unchanged.
  for (const QByteArray& data : {QByteArray("[1]"), QByteArray("nonsense"), QByteArray(),
                                QByteArray(R"({"user":"10086","access_token":5,"access_expire_ms":1.5,)"
                                           R"("refresh_expire_ms":"9","need_set_password":1})")}) {
    const LoginInfo info = LoginInfo::fromJson(data);
    EXPECT_TRUE(info.user_id.isEmpty());
    EXPECT_TRUE(info.access_token.isEmpty());
    EXPECT_EQ(info.access_expire_ms, 0);
    EXPECT_EQ(info.refresh_expire_ms, 0);
    EXPECT_FALSE(info.need_set_password);
    EXPECT_EQ(info.raw, data);
    EXPECT_FALSE(info.isValid());
    EXPECT_FALSE(info.hasUser());
  }
  // A token made of white space counts as missing, and either token missing makes the login
  // invalid.
  EXPECT_FALSE(LoginInfo::fromJson(R"({"access_token":" ","refresh_token":"r"})").isValid());
  EXPECT_FALSE(LoginInfo::fromJson(R"({"access_token":"a","refresh_token":"\t"})").isValid());
}

TEST(LoginInfo, AccountIdsAreDigitsOnly) {
  EXPECT_TRUE(isAccountUserId(QStringLiteral("10086")));
  // The last id is written in Arabic-Indic digits, so a Unicode digit test would wrongly accept
  // it; just 0 to 9 count. Path characters are refused as well.
  for (const QString& id : {QString(), QStringLiteral(" 1"), QStringLiteral("abc"), QStringLiteral("../1"),
                            QStringLiteral("1/2"), QStringLiteral("١٢")}) {
    EXPECT_FALSE(isAccountUserId(id)) << id.toStdString();
  }
}

TEST(LoginInfo, ARenewalWithoutUserKeepsTheSessionsIdentity) {
  // The reply has no user member, so both id and nickname come from the arguments, while the
  // tokens stay those of the reply.
  const LoginInfo bare = keepIdentityIfAbsent(LoginInfo::fromJson(R"({"access_token":"a","refresh_token":"r"})"),
                                              QStringLiteral("10086"), QStringLiteral("Ann"));
  EXPECT_EQ(bare.user_id, QStringLiteral("10086"));
  EXPECT_EQ(bare.nickname, QStringLiteral("Ann"));
  EXPECT_EQ(bare.access_token, QStringLiteral("a"));
  // A reply that names a user is taken as it is, so a bad id is still seen as bad.
  const LoginInfo named = keepIdentityIfAbsent(LoginInfo::fromJson(R"({"user":{"user_id":"x"}})"),
                                               QStringLiteral("10086"), QStringLiteral("Ann"));
  EXPECT_EQ(named.user_id, QStringLiteral("x"));
  EXPECT_TRUE(named.nickname.isEmpty());
}

TEST(Session, TakesEverythingFromALoginAndOnlyTokensFromARenewal) {
  Session session = Session::fromLoginInfo(LoginInfo::fromJson(kLogin));
  EXPECT_EQ(session, (Session{QStringLiteral("10086"), QStringLiteral("Ann"), QStringLiteral("acc"), 1700000000000,
                              QStringLiteral("ref"), 1800000000000}));
  // The renewal names another user, and that is ignored. It also leaves out refresh_expire_ms,
  // which therefore becomes 0 instead of keeping the old 1800000000000.
  session.updateTokens(LoginInfo::fromJson(
      R"({"user":{"user_id":"2","nickname":"Bob"},"access_token":"a2","access_expire_ms":7,"refresh_token":"r2"})"));
  EXPECT_EQ(session, (Session{QStringLiteral("10086"), QStringLiteral("Ann"), QStringLiteral("a2"), 7,
                              QStringLiteral("r2"), 0}));
}

TEST(Session, JsonRoundTrip) {
  const Session session{QStringLiteral("10086"), QStringLiteral("安 \"A\""), QStringLiteral("acc"), 1700000000000,
                        QStringLiteral("ref"), 1800000000000};
  const QByteArray json = session.toJson();
  // Parsing and writing again in compact form gives the same bytes, so the stored text has no
  // extra white space.
  EXPECT_EQ(json, QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact));
  EXPECT_EQ(Session::fromJson(json), session);
}

TEST(Session, ReadsOnlyUsableStoredSessions) {
  struct Case {
    QByteArray json;
    bool present;
  };
  // A stored session needs a user id that is a JSON string of digits and a refresh token that is
  // not blank. Even the number 1 as an id is refused.
  const Case cases[] = {
      {"{}", false},
      {"[]", false},
      {"garbage", false},
      {R"({"user_id":" ","refresh_token":"r"})", false},
      {R"({"user_id":"1","refresh_token":"  "})", false},
      {R"({"user_id":"abc","refresh_token":"r"})", false},
      {R"({"user_id":"../1","refresh_token":"r"})", false},
      {R"({"user_id":1,"refresh_token":"r"})", false},
      {R"({"user_id":"1","refresh_token":"r"})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Session::fromJson(c.json).has_value(), c.present) << c.json.constData();
  // The access token and its expiry may be absent; the session then loads with an empty token and
  // time 0.
  const std::optional<Session> bare = Session::fromJson(R"({"refresh_token":" r ","user_id":"7"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->access_token.isEmpty());
  EXPECT_EQ(bare->access_expire_ms, 0);
  EXPECT_EQ(bare->refresh_token, QStringLiteral(" r "));  // stored untrimmed
}

TEST(NormalizeSixDigitCode, AcceptsDecimalDigitsOfAnyScript) {
  struct Case {
    QString typed;
    QString code;
  };
  // Outer spaces are trimmed but an inner one is refused. Full-width, Persian and Arabic digits
  // become ASCII, whereas the superscript two is not a decimal digit and spoils the code.
  const Case cases[] = {
      {QStringLiteral(" 123456 "), QStringLiteral("123456")},
      {QStringLiteral("１２３４５６"), QStringLiteral("123456")},
      {QStringLiteral("۱۲۳۴۵۶"), QStringLiteral("123456")},
      {QStringLiteral("١٢٣٤٥٦"), QStringLiteral("123456")},
      {QStringLiteral("12345"), QString()},
      {QStringLiteral("1234567"), QString()},
      {QStringLiteral("123 456"), QString()},
      {QStringLiteral("12345a"), QString()},
      {QStringLiteral("12345²"), QString()},
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeSixDigitCode(c.typed), c.code) << c.typed.toStdString();
}

}  // namespace
}  // namespace pellumo::desktop
