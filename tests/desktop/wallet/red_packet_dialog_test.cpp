/*
 * Builds the red packet dialog from snapshots and checks its texts, then what is really painted.
 * The first two tests compare the dialog's text getters with the English texts, covering fallbacks
 * and missing values. The last one shows the dialog in lengthened languages and both directions
 * and inspects the painted runs, since a text can be right in the model and still be cut on
 * screen. That test changes the application's layout direction and theme and puts them back at its
 * end.
 */
#include "desktop/wallet/red_packet_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>

#include <algorithm>

#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"
#include "desktop/wallet/coin_readers.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/lengthened_language.h"
#include "tests/support/painted_text.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;

// Expected texts come from the same table the dialog uses, so a reworded translation does not
// break these tests.
QString text(const char* key, const QHash<QString, QString>& args = {}) {
  return englishTexts().tr(QLatin1String(key), args);
}

TEST(RedPacketDialog, ShowsTheSnapshotLiterally) {
  const auto info = parseRedPacketInfo(
      R"({"packet_id":"p","sender_name":"","greeting":"<b>hi</b>","total_amount":12345,"count":5,"remain_amount":345,)"
      R"("remain_count":2,"status":"expired","my_amount":1,"claims":[{"name":"","amount":3,"claimed_ms":5,"best":true},{"name":"Bo","amount":2,"claimed_ms":6}]})");
  ASSERT_TRUE(info);
  RedPacketDialog dialog(*info, QString(), englishTexts());
  EXPECT_EQ(dialog.windowTitle(), text("coin.red_packet_detail"));
  EXPECT_EQ(dialog.amountText(), text("coin.amount_with_unit", {{QStringLiteral("amount"), QStringLiteral("1")}}));
  // The summary is worked out from the totals and not from the rows: 5 - 2 = 3 claimed and 12345 -
  // 345 = 12,000, although the snapshot lists just two claims worth 5 together.
  EXPECT_EQ(dialog.summaryText(), text("coin.claimed_summary", {{QStringLiteral("claimed"), QStringLiteral("3")},
                                                                {QStringLiteral("count"), QStringLiteral("5")},
                                                                {QStringLiteral("claimed_amount"), QStringLiteral("12,000")},
                                                                {QStringLiteral("total"), QStringLiteral("12,345")}}) +
                                       QStringLiteral(" · ") + text("coin.status_expired"));
  const QStringList rows = dialog.rowTexts();
  ASSERT_EQ(rows.size(), 2);
  // The first claim has no name, so a general user title takes its place. Four spaces separate the
  // parts of a row.
  EXPECT_TRUE(rows[0].startsWith(text("conv.title.user") + QStringLiteral("    ")));
  EXPECT_TRUE(rows[0].endsWith(QStringLiteral("    ") + text("coin.best_luck")));
  EXPECT_TRUE(dialog.rowHasBestLuckIcon(0));
  EXPECT_FALSE(dialog.rowHasBestLuckIcon(1));
  // A row past the end answers false.
  EXPECT_FALSE(dialog.rowHasBestLuckIcon(7));
}

TEST(RedPacketDialog, NothingReceivedAndOtherStatuses) {
  // "Expired" with a capital is not the status "expired", so neither value may add the expired
  // text to the summary.
  for (const char* status : {"Expired", "finished"}) {
    RedPacketInfo info;
    info.packetId = QStringLiteral("p");
    info.status = QLatin1String(status);
    RedPacketDialog dialog(info, QStringLiteral("refused"), englishTexts());
    // A packet with nothing received shows no amount at all, not a zero.
    EXPECT_TRUE(dialog.amountText().isEmpty());
    EXPECT_FALSE(dialog.summaryText().contains(text("coin.status_expired")));
    EXPECT_TRUE(dialog.rowTexts().isEmpty());
  }
}

// Long names and amounts in a language 40 % longer, left to right and right to left: every claim's
// name ends in "…" where it must, its amount and time show whole, and the list never scrolls sideways.
TEST(RedPacketDialog, AClaimShowsItsAmountAndTimeWholeBesideALongName) {
  // The names as the page sweep gives them: at their 32 characters, in words and in one word.
  const struct {
    test::LengthenedScript script;
    const char* sender;
    const char* claimer;
    const char* other;
  } cases[] = {
      {test::LengthenedScript::Latin, "CleopatraMarchettiLüdenscheidt_2", "AdaAugustaLovelaceKönigsmarck_20", "Bo"},
      {test::LengthenedScript::Latin, "Cleopatra Marchetti-Lüdenscheidt", "Ada Augusta Lovelace-Königsmarck", "Yusuf Kaya Abdulkadiroğlu Demirç"},
      {test::LengthenedScript::Arabic, "CleopatraMarchettiLüdenscheidt_2", "AdaAugustaLovelaceKönigsmarck_20", "Bo"},
      {test::LengthenedScript::Arabic, "Cleopatra Marchetti-Lüdenscheidt", "Ada Augusta Lovelace-Königsmarck", "Yusuf Kaya Abdulkadiroğlu Demirç"}};
  test::GalleryTheme theme;
  theme.apply(false);
  for (const auto& c : cases) {
    const bool arabic = c.script == test::LengthenedScript::Arabic;
    // The direction belongs to the whole application, so it is set before the dialog is built and
    // reset after the loop.
    QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    I18n texts;
    ASSERT_TRUE(texts.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    // Both tables are lengthened, and the language code is changed to match, because the number
    // and time formats checked below are chosen by that code.
    texts.languageTable = test::lengthenedTable(texts.languageTable, c.script);
    texts.languagePending = test::lengthenedTable(texts.languagePending, c.script);
    texts.language = QLatin1String(arabic ? test::kLengthenedArabicCode : test::kLengthenedLatinCode);
    // The names are spliced into the JSON as raw UTF-8 without escaping, so a name with a quote or
    // backslash would break the text.
    const auto info = parseRedPacketInfo(
        R"({"packet_id":"p","sender_name":")" + QByteArray(c.sender) + R"(","greeting":"Happy new year!","type":"lucky",)"
        R"("total_amount":12345,"count":5,"remain_amount":345,"remain_count":2,"status":"expired","my_amount":4000,"claims":[)"
        R"({"name":")" + QByteArray(c.claimer) + R"(","amount":4000,"claimed_ms":1700000000000,"best":true},)"
        R"({"name":")" + QByteArray(c.other) + R"(","amount":5000,"claimed_ms":1700000200000}]})");
    ASSERT_TRUE(info);
    RedPacketDialog dialog(*info, QString(), texts);
    dialog.show();
    // Showing the dialog and running the events gives it its final layout; measuring earlier would
    // test other sizes.
    QApplication::processEvents();
    const QString where = QStringLiteral("%1 %2").arg(texts.language, QLatin1String(c.claimer));
    auto* list = dialog.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << where.toStdString();
    const QList<test::PaintedText> painted = test::paintedTexts(dialog);
    // Joined and compared with an empty text so that a failure prints the texts that were cut.
    EXPECT_EQ(test::cutPaintedTexts(painted).join(u'\n').toStdString(), "") << where.toStdString();
    // Each of the text's words and figures is drawn whole in a run of the list (a right-to-left line
    // draws its digits, marks and words as runs of their own).
    const auto drawnWhole = [&painted, list](const QString& text) {
      // Splits at anything that is not a letter or a digit, so "4,000" is searched for as "4" and
      // "000". The classes are Unicode ones, so they cover Arabic letters and digits too.
      static const QRegularExpression gaps(QStringLiteral("[^\\p{L}\\p{N}]+"));
      const QStringList words = text.split(gaps, Qt::SkipEmptyParts);
      // all_of is true for an empty list, so a text without words has to be refused first.
      return !words.isEmpty() && std::all_of(words.begin(), words.end(), [&painted, list](const QString& word) {
        return std::any_of(painted.begin(), painted.end(), [&word, list](const test::PaintedText& run) {
          // Limited to the list's viewport because my_amount is also 4000 and could be found
          // elsewhere in the dialog. A run counts as whole if at most 2.5 of its width is hidden,
          // which allows for rounding.
          return run.widget == list->viewport() && run.text.contains(word) && run.shown.width() >= run.rect.width() - 2.5;
        });
      });
    };
    const QLocale locale = localeForLanguage(texts.language);
    for (const qint64 amount : {4000, 5000}) {
      const QString shown = texts.tr(QStringLiteral("coin.amount_with_unit"), {{QStringLiteral("amount"), locale.toString(amount)}});
      EXPECT_TRUE(drawnWhole(shown)) << where.toStdString() << ": " << shown.toStdString();
    }
    for (const qint64 ms : {Q_INT64_C(1700000000000), Q_INT64_C(1700000200000)}) {
      const QString time = formatListTime(ms, texts);
      EXPECT_TRUE(drawnWhole(time)) << where.toStdString() << ": " << time.toStdString();
    }
    // Checked just for the short name, as the long ones are allowed to be cut.
    if (QByteArray(c.other) == "Bo") {
      EXPECT_TRUE(drawnWhole(QStringLiteral("Bo"))) << where.toStdString();
    }
  }
  QApplication::setLayoutDirection(Qt::LeftToRight);
  test::GalleryTheme::restore();
}

}  // namespace
}  // namespace pellumo::desktop
