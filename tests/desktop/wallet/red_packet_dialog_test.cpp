#include "desktop/wallet/red_packet_dialog.h"

#include <gtest/gtest.h>

#include "desktop/wallet/coin_readers.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;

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
  EXPECT_EQ(dialog.summaryText(), text("coin.claimed_summary", {{QStringLiteral("claimed"), QStringLiteral("3")},
                                                                {QStringLiteral("count"), QStringLiteral("5")},
                                                                {QStringLiteral("claimed_amount"), QStringLiteral("12,000")},
                                                                {QStringLiteral("total"), QStringLiteral("12,345")}}) +
                                       QStringLiteral(" · ") + text("coin.status_expired"));
  const QStringList rows = dialog.rowTexts();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].startsWith(text("conv.title.user") + QStringLiteral("    ")));
  EXPECT_TRUE(rows[0].endsWith(QStringLiteral("    ") + text("coin.best_luck")));
  EXPECT_TRUE(dialog.rowHasBestLuckIcon(0));
  EXPECT_FALSE(dialog.rowHasBestLuckIcon(1));
  EXPECT_FALSE(dialog.rowHasBestLuckIcon(7));
}

TEST(RedPacketDialog, NothingReceivedAndOtherStatuses) {
  for (const char* status : {"Expired", "finished"}) {
    RedPacketInfo info;
    info.packetId = QStringLiteral("p");
    info.status = QLatin1String(status);
    RedPacketDialog dialog(info, QStringLiteral("refused"), englishTexts());
    EXPECT_TRUE(dialog.amountText().isEmpty());
    EXPECT_FALSE(dialog.summaryText().contains(text("coin.status_expired")));
    EXPECT_TRUE(dialog.rowTexts().isEmpty());
  }
}

}  // namespace
}  // namespace pellumo::desktop
