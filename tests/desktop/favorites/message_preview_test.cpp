// The one-line message preview and the favourite time label.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "desktop/favorites/message_preview.h"
#include "desktop/ui/i18n.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::test {
namespace {

// Checks the one-line text shown for a message and the short time label of a favourite, both as
// plain function calls with English texts. Messages are JSON objects, put together in place, by
// textMessage() or from a raw literal, and go through messagePreviewText() with a length limit.
// Expected labels are looked up by key, so a reworded translation breaks nothing here. A literal
// that does not parse becomes an empty object, so a typo shows as a wrong preview and not as a
// parse error.
QJsonObject json(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

QJsonObject textMessage(const QString& text) {
  return QJsonObject{{QStringLiteral("type"), QStringLiteral("MSG_TEXT")},
                     {QStringLiteral("text"), QJsonObject{{QStringLiteral("text"), text}}}};
}

TEST(MessagePreview, TableOfKinds) {
  const I18n& en = englishTexts();
  // One code point but two UTF-16 units, and the limit counts units. After 79 letters the pair
  // would take units 80 and 81, so the cut falls back to 79; after 78 letters it ends exactly at
  // 80 and stays.
  const QString emoji = QStringLiteral("\U0001F600");
  // Well over the 80 units a plain text may have, to show that a file name is not cut at that
  // limit.
  const QString longName = QString(200, u'n');
  struct Case {
    const char* name;
    QJsonObject message;
    QString expected;
  };
  const QList<Case> cases = {
      {"80 characters stay", textMessage(QString(80, u'a')), QString(80, u'a')},
      {"81 characters lose one", textMessage(QString(81, u'a')), QString(80, u'a')},
      {"an emoji at 80 is not split", textMessage(QString(79, u'a') + emoji + QStringLiteral("b")), QString(79, u'a')},
      {"an emoji ending at 80 stays", textMessage(QString(78, u'a') + emoji + QStringLiteral("b")),
       QString(78, u'a') + emoji},
      {"white space runs", textMessage(QStringLiteral("  one \n\t  two  ")), QStringLiteral("one two")},
      {"only white space", textMessage(QStringLiteral(" \n ")), QString()},
      {"empty object", QJsonObject(), QString()},
      {"recalled", json(R"({"type":"MSG_TEXT","recalled":true,"text":{"text":"secret"}})"),
       en.tr(QStringLiteral("conv.preview.recalled"))},
      {"file keeps its whole name on one line",
       json(R"({"type":"MSG_FILE","media":{"name":")" + longName.toUtf8() + R"(\nx"}})"),
       en.tr(QStringLiteral("conv.preview.file"), {{QStringLiteral("name"), longName + QStringLiteral(" x")}})},
      {"image", json(R"({"type":"MSG_IMAGE"})"), en.tr(QStringLiteral("conv.preview.image"))},
      {"unknown type", json(R"({"type":"MSG_HOLOGRAM"})"), en.tr(QStringLiteral("conv.preview.unsupported"))},
      {"system key with amount",
       json(R"({"type":"MSG_SYSTEM","system":{"key":"notify.recharge_approved","args":{"amount":"500"},"text":"x"}})"),
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString got = messagePreviewText(c.message, en, kMessagePreviewMaxLength);
    // This row has no fixed text: the amount must be filled in and no brace of a placeholder may
    // remain. Its expected field is not read, so renaming the row without changing this literal
    // would compare the preview with an empty string.
    if (QByteArray(c.name) == "system key with amount") {
      EXPECT_TRUE(got.contains(QStringLiteral("500"))) << got.toStdString();
      EXPECT_FALSE(got.contains(u'{')) << got.toStdString();
      continue;
    }
    EXPECT_EQ(got, c.expected);
  }
}

// A message from outside of any size: the preview reads a bounded prefix of each of its texts.
TEST(MessagePreview, HugeTextsGiveBoundedPreviews) {
  const I18n& en = englishTexts();
  const QString huge(10 << 20, u'h');
  EXPECT_EQ(messagePreviewText(textMessage(huge), en, kMessagePreviewMaxLength), QString(80, u'h'));
  const QJsonObject file{{QStringLiteral("type"), QStringLiteral("MSG_FILE")},
                         {QStringLiteral("media"), QJsonObject{{QStringLiteral("name"), huge}}}};
  const QString named = messagePreviewText(file, en, kMessagePreviewMaxLength);
  EXPECT_LT(named.size(), 1200);
  // A shortened name ends in an ellipsis, while the plain text above is cut to 80 letters without
  // any mark.
  EXPECT_TRUE(named.contains(QStringLiteral("hhhh") + QChar(0x2026)));
  QJsonArray records;
  for (int i = 0; i < 100000; ++i) records.append(QJsonObject{{QStringLiteral("text"), QStringLiteral("r")}});
  const QJsonObject merged{{QStringLiteral("type"), QStringLiteral("MSG_MERGED")}, {QStringLiteral("records"), records}};
  EXPECT_EQ(messagePreviewText(merged, en, kMessagePreviewMaxLength), en.tr(QStringLiteral("conv.preview.merged")));
}

TEST(MessagePreview, FavouriteUsesTheSameTextAsThePinBar) {
  FavoriteItem item;
  item.message = textMessage(QString(90, u'z'));
  // The limit is written out as 80 here, so a favourite's preview is pinned to that number: 90
  // letters must come out as 80.
  EXPECT_EQ(favoritePreviewText(item, englishTexts()), messagePreviewText(item.message, englishTexts(), 80));
}

TEST(FavoriteTimeLabel, TodayYesterdayThisYearAndEarlier) {
  const I18n& en = englishTexts();
  // A fixed local time, like those at() builds, so the labels depend neither on the day of the run
  // nor on the time zone.
  const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
  const qint64 nowMs = now.toMSecsSinceEpoch();
  auto at = [](QDate date, QTime time) { return QDateTime(date, time).toMSecsSinceEpoch(); };
  EXPECT_EQ(favoriteTimeLabel(at(QDate(2026, 3, 10), QTime(9, 5)), nowMs, en), QStringLiteral("09:05"));
  // Only 15 hours and one minute before now: the calendar day decides, not the hours that have
  // passed.
  EXPECT_EQ(favoriteTimeLabel(at(QDate(2026, 3, 9), QTime(23, 59)), nowMs, en), en.tr(QStringLiteral("moments.yesterday")));
  EXPECT_EQ(favoriteTimeLabel(at(QDate(2026, 3, 7), QTime(8, 0)), nowMs, en), QStringLiteral("3/7"));
  EXPECT_EQ(favoriteTimeLabel(at(QDate(2024, 3, 7), QTime(8, 0)), nowMs, en), QStringLiteral("3/7/2024"));
  // A date after now in the same year gets the plain month and day as well.
  EXPECT_EQ(favoriteTimeLabel(at(QDate(2026, 4, 1), QTime(8, 0)), nowMs, en), QStringLiteral("4/1"));
}

}  // namespace
}  // namespace pellumo::desktop::test
