/*
 * Checks the conversion between the server's profile JSON and the OwnProfile record, and the
 * username rule. Parsing is tolerant about single members but needs an id, and its ok flag reports
 * just that difference. Writing a record with profileJson and parsing it again must give an equal
 * record.
 */
#include "desktop/directory/own_profile.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

TEST(ParseProfile, ReadsEveryMemberAsTheServerSendsIt) {
  bool ok = false;
  // Ids may come as numbers or texts: 55 becomes "55", while both "0" and 0 mean no file and
  // become empty. The preset "0" is a real value and stays. The unknown member extra is ignored.
  const OwnProfile p = parseProfile(
      R"({"id":10001,"nickname":"Ann","username":"ann_01","phone":"+100","email":"a@x","bio":"hi","region":"North",)"
      R"("gender":2,"pat_suffix":"gently","moment_cover_file_id":55,"avatar_file_id":"0","avatar_video_file_id":0,)"
      R"("avatar_preset":"0","is_vip":true,"vip_until_ms":"1700000000000","two_fa_enabled":false,"extra":1})",
      &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(p.id, QStringLiteral("10001"));
  EXPECT_EQ(p.nickname, QStringLiteral("Ann"));
  EXPECT_EQ(p.username, QStringLiteral("ann_01"));
  EXPECT_EQ(p.phone, QStringLiteral("+100"));
  EXPECT_EQ(p.email, QStringLiteral("a@x"));
  EXPECT_EQ(p.bio, QStringLiteral("hi"));
  EXPECT_EQ(p.region, QStringLiteral("North"));
  EXPECT_EQ(p.gender, 2);
  EXPECT_EQ(p.patSuffix, QStringLiteral("gently"));
  EXPECT_EQ(p.momentCoverFileId, QStringLiteral("55"));
  EXPECT_EQ(p.avatarFileId, QString());
  EXPECT_EQ(p.avatarVideoFileId, QString());
  EXPECT_EQ(p.avatarPreset, QStringLiteral("0"));
  EXPECT_TRUE(p.isVip);
  EXPECT_EQ(p.vipUntilMs, 1700000000000);
  ASSERT_TRUE(p.twoFaEnabled.has_value());
  EXPECT_FALSE(*p.twoFaEnabled);
}

TEST(ParseProfile, OddValuesFallBackToDefaults) {
  bool ok = true;
  // Wrongly typed members turn into defaults without failing the parse. For two_fa_enabled the
  // default is an empty optional, which differs from a known false.
  const OwnProfile p = parseProfile(
      R"({"id":"u1","nickname":5,"gender":"1","is_vip":1,"vip_until_ms":"soon","two_fa_enabled":1})", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(p.nickname, QString());
  EXPECT_EQ(p.gender, 0);
  EXPECT_FALSE(p.isVip);
  EXPECT_EQ(p.vipUntilMs, 0);
  EXPECT_FALSE(p.twoFaEnabled.has_value());

  // A fractional id still counts as present and becomes "0", whereas a missing, empty or null id
  // below fails the whole reply.
  EXPECT_EQ(parseProfile(R"({"id":1.5})", &ok).id, QStringLiteral("0"));
  EXPECT_TRUE(ok);
  for (const QByteArray& data : {QByteArray(R"({"nickname":"x"})"), QByteArray("[1]"), QByteArray("oops"),
                                QByteArray(R"({"id":""})"), QByteArray(R"({"id":null})")}) {
    (void)parseProfile(data, &ok);
    EXPECT_FALSE(ok) << data.constData();
  }
  EXPECT_EQ(parseProfile("{}", nullptr), OwnProfile());
}

TEST(ProfileJson, IsReadBackAsTheSameRecord) {
  OwnProfile profile;
  profile.id = QStringLiteral("10001");
  profile.nickname = QStringLiteral("Ada Trial");
  profile.username = QStringLiteral("ada_trial");
  profile.phone = QStringLiteral("+100");
  profile.email = QStringLiteral("a@x");
  profile.bio = QStringLiteral("hi");
  profile.region = QStringLiteral("North");
  profile.gender = 2;
  profile.patSuffix = QStringLiteral("gently");
  profile.momentCoverFileId = QStringLiteral("55");
  profile.avatarFileId = QStringLiteral("9001");
  profile.avatarVideoFileId = QStringLiteral("9002");
  profile.avatarPreset = QStringLiteral("p1");
  profile.isVip = true;
  profile.vipUntilMs = 1700000000000;
  // An unknown two-factor state has to survive the round trip as unknown, not come back as false.
  for (const std::optional<bool> twoFa : {std::optional<bool>(), std::optional<bool>(true)}) {
    profile.twoFaEnabled = twoFa;
    bool ok = false;
    EXPECT_EQ(parseProfile(profileJson(profile), &ok), profile);
    EXPECT_TRUE(ok);
  }
}

TEST(IsValidUsername, LetterFirstThenFourToThirtyOneMore) {
  // The longest name here has 32 characters, one letter plus 31, and the refused one below has 33;
  // "alice" and "abcd" mark the lower end at 5. Outer spaces and capitals are accepted, an inner
  // space is not.
  for (const char* name : {"alice", " Alice_01 ", "a2345", "abcdefghijklmnopqrstuvwxyz012345", "ABCDE"}) {
    EXPECT_TRUE(isValidUsername(QString::fromLatin1(name))) << name;
  }
  for (const char* name : {"1alice", "abcd", "ab-cde", "abcdefghijklmnopqrstuvwxyz0123456", "_abcde", "ali ce", ""}) {
    EXPECT_FALSE(isValidUsername(QString::fromLatin1(name))) << name;
  }
}

}  // namespace
}  // namespace pellumo::desktop
