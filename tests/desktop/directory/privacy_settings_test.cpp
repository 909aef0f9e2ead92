/*
 * Checks the privacy key lists, the test for audience values, and normalizePrivacy, which turns a
 * server reply into a filtered object or refuses it whole. Most cases start from complete(), the
 * smallest accepted object, and alter it through with() or without() before it is turned into text
 * and parsed.
 */
#include "desktop/directory/privacy_settings.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

// Built from the key lists themselves: seven audiences and three switches, ten members in all. The
// call keys and auto_delete_months are left out because a reply may lack them.
QJsonObject complete() {
  QJsonObject object;
  for (const QString& key : privacyAudienceKeys()) object.insert(key, QStringLiteral("friends"));
  for (const QString& key : privacySwitchKeys()) object.insert(key, true);
  return object;
}

QByteArray text(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Replaces the value of a required key, or adds an optional one that complete() does not have.
QJsonObject with(const QString& key, const QJsonValue& value) {
  QJsonObject object = complete();
  object.insert(key, value);
  return object;
}

QJsonObject without(const QString& key) {
  QJsonObject object = complete();
  object.remove(key);
  return object;
}

TEST(PrivacySettings, KeyListsInTheirOrder) {
  EXPECT_EQ(privacyAudienceKeys(), (QStringList{"show_phone", "show_last_seen", "show_avatar", "show_bio",
                                                "find_by_phone", "allow_stranger_msg", "allow_add_to_group"}));
  EXPECT_EQ(privacySwitchKeys(), (QStringList{"allow_forward", "allow_peer_delete", "allow_peer_edit"}));
  EXPECT_EQ(privacyCallKeys(), (QStringList{"allow_voice_call", "allow_video_call"}));
  EXPECT_EQ(autoDeleteMonthOptions(), (QList<int>{1, 3, 6, 12}));
  // Comparing addresses shows that the list is returned by reference from one lasting object, not
  // built anew for each call.
  EXPECT_EQ(&privacyAudienceKeys(), &privacyAudienceKeys());
}

TEST(PrivacySettings, AudiencesAreThreeExactTexts) {
  EXPECT_TRUE(isPrivacyAudience(QStringLiteral("everyone")));
  EXPECT_TRUE(isPrivacyAudience(QStringLiteral("friends")));
  EXPECT_TRUE(isPrivacyAudience(QStringLiteral("nobody")));
  EXPECT_FALSE(isPrivacyAudience(QStringLiteral("Everyone")));
  EXPECT_FALSE(isPrivacyAudience(QStringLiteral("all")));
  EXPECT_FALSE(isPrivacyAudience(QJsonValue()));
  EXPECT_FALSE(isPrivacyAudience(1));
}

TEST(PrivacySettings, RepliesThatAreRefusedWhole) {
  // Each object departs from complete() in one point, so a refusal can be traced to that point. An
  // optional key may be absent but not null or wrong. For the months, 2 and 24 are whole numbers
  // outside the list 1, 3, 6, 12, and 1e300 does not even fit an int.
  const QJsonObject refused[] = {
      without(QStringLiteral("show_bio")),
      with(QStringLiteral("show_phone"), QStringLiteral("Everyone")),
      with(QStringLiteral("allow_forward"), QStringLiteral("true")),
      with(QStringLiteral("allow_forward"), 1),
      without(QStringLiteral("allow_peer_edit")),
      with(QStringLiteral("allow_video_call"), QJsonValue()),
      with(QStringLiteral("allow_voice_call"), QStringLiteral("strangers")),
      with(QStringLiteral("auto_delete_months"), 6.5),
      with(QStringLiteral("auto_delete_months"), 2),
      with(QStringLiteral("auto_delete_months"), 24),
      with(QStringLiteral("auto_delete_months"), QStringLiteral("6")),
      with(QStringLiteral("auto_delete_months"), 1e300),
      with(QStringLiteral("auto_delete_months"), -6),
  };
  for (const QJsonObject& object : refused) {
    // Starts as true so that the check below proves the flag was cleared.
    bool ok = true;
    EXPECT_TRUE(normalizePrivacy(text(object), &ok).isEmpty()) << text(object).constData();
    EXPECT_FALSE(ok) << text(object).constData();
  }
  bool ok = true;
  EXPECT_TRUE(normalizePrivacy("[]", &ok).isEmpty());
  EXPECT_FALSE(ok);
}

TEST(PrivacySettings, AcceptedRepliesKeepOnlyKnownKeys) {
  bool ok = false;
  QJsonObject reply = complete();
  reply.insert(QStringLiteral("allow_voice_call"), QStringLiteral("nobody"));
  reply.insert(QStringLiteral("auto_delete_months"), 6.0);
  reply.insert(QStringLiteral("theme"), QStringLiteral("dark"));
  const QJsonObject normalized = normalizePrivacy(text(reply), &ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(normalized.contains(QStringLiteral("theme")));
  EXPECT_FALSE(normalized.contains(QStringLiteral("allow_video_call")));
  EXPECT_EQ(normalized.value(QStringLiteral("allow_voice_call")), QJsonValue(QStringLiteral("nobody")));
  EXPECT_EQ(normalized.value(QStringLiteral("auto_delete_months")), QJsonValue(6));
  // Ten required members plus allow_voice_call and auto_delete_months make 12; theme is not
  // carried over.
  EXPECT_EQ(normalized.size(), 12);

  const QJsonObject minimal = normalizePrivacy(text(complete()), &ok);
  EXPECT_TRUE(ok);
  // Optional keys missing from the reply stay missing: no default is filled in for them.
  EXPECT_EQ(minimal, complete());
  EXPECT_FALSE(minimal.contains(QStringLiteral("auto_delete_months")));
}

}  // namespace
}  // namespace pellumo::desktop
