/*
 * Runs small JSON texts through the coin, ledger and VIP parsers and checks what each one accepts.
 * A record parser answers with an optional, so a refusal is an empty result, while a list parser
 * can drop single elements and keep the rest. The tests go from the shared readers for amounts and
 * ids up to whole replies, since numbers may arrive as JSON numbers or as strings. Account length,
 * type keys and VIP texts are checked beside them. No test needs a server or leaves state for
 * another.
 */
#include "desktop/wallet/coin_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

#include "desktop/wallet/coin_amount.h"
#include "desktop/wallet/ledger_records.h"
#include "desktop/wallet/vip_records.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

// A bare scalar such as 250 is wrapped in brackets and read back as element 0, because
// QJsonDocument expects an array or object at the top. A fragment that does not parse comes out as
// Undefined and does not fail the test by itself.
QJsonValue jsonValueOf(const char* json) {
  return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

TEST(ParseCoinAmount, ReadsWholeNumbersAndStrictDecimalStrings) {
  struct Case {
    const char* json;
    // nullopt means the value must be refused, which differs from an accepted 0, as in the "-0"
    // case.
    std::optional<qint64> amount;
  };
  // The two forms have different limits. A JSON number is accepted up to 2^53 - 1 =
  // 9007199254740991 and refused one above it, while a string may use the full qint64 range.
  // Strings are also strict about form: no leading zero, plus sign, space, newline or exponent,
  // though 250.0 as a number still reads as 250.
  const Case cases[] = {
      {"250", 250},
      {"250.0", 250},
      {"\"250\"", 250},
      {"\"-0\"", 0},
      {"\"-12\"", -12},
      {"\"0100\"", std::nullopt},
      {"\"1e3\"", std::nullopt},
      {"12.5", std::nullopt},
      {"\" 5\"", std::nullopt},
      {"\"+5\"", std::nullopt},
      {"\"5\\n\"", std::nullopt},
      {"9007199254740991", 9007199254740991LL},
      {"9007199254740992", std::nullopt},
      {"\"9223372036854775807\"", std::numeric_limits<qint64>::max()},
      {"\"9223372036854775808\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCoinAmount(jsonValueOf(c.json)), c.amount) << c.json;
}

TEST(JsonIdField, NumbersBecomeTextAndOtherKindsEmpty) {
  const QJsonObject o = QJsonDocument::fromJson(R"({"a":9001,"b":1.5,"c":"x/y","d":true,"e":null})").object();
  EXPECT_EQ(jsonIdField(o, QLatin1StringView("a")), QStringLiteral("9001"));
  // A fraction gives "0" and not empty text, so a check for emptiness alone does not catch it.
  EXPECT_EQ(jsonIdField(o, QLatin1StringView("b")), QStringLiteral("0"));
  EXPECT_EQ(jsonIdField(o, QLatin1StringView("c")), QStringLiteral("x/y"));
  EXPECT_TRUE(jsonIdField(o, QLatin1StringView("d")).isEmpty());
  EXPECT_TRUE(jsonIdField(o, QLatin1StringView("e")).isEmpty());
  EXPECT_TRUE(jsonIdField(o, QLatin1StringView("missing")).isEmpty());
}

TEST(CoinReaders, TransferNeedsAnIdAndAPositiveAmount) {
  const auto transfer = parseTransferInfo(R"({"transfer_id":9001,"amount":"250","to_id":"77","status":"pending"})");
  // ASSERT and not EXPECT, here and below, because the next lines dereference the optional.
  ASSERT_TRUE(transfer);
  EXPECT_EQ(transfer->transferId, QStringLiteral("9001"));
  EXPECT_EQ(transfer->amount, 250);
  EXPECT_EQ(transfer->toId, QStringLiteral("77"));
  // Zero is a readable amount but not a transferable one, so the record is refused although its id
  // is fine.
  EXPECT_FALSE(parseTransferInfo(R"({"transfer_id":"1","amount":0})"));
  EXPECT_FALSE(parseTransferInfo(R"({"transfer_id":true,"amount":5})"));
  EXPECT_FALSE(parseTransferInfo("not json"));
  // Valid JSON is not enough: the top level has to be an object.
  EXPECT_FALSE(parseTransferInfo("[1,2]"));
}

TEST(CoinReaders, RecordRulesPerShape) {
  // Opening a packet may yield 0, unlike a transfer; only the missing amount in the next case is
  // refused.
  const auto open = parseRedPacketOpen(R"({"amount":0})");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->amount, 0);
  EXPECT_FALSE(parseRedPacketOpen(R"({"status":"x"})"));

  EXPECT_FALSE(parseCoinBalanceAfter(R"({"balance":5,"frozen":-1})"));
  const auto after = parseCoinBalanceAfter(R"({"balance":5,"frozen":"0"})");
  ASSERT_TRUE(after);
  // A missing status leaves the field empty and does not refuse the record.
  EXPECT_TRUE(after->status.isEmpty());

  const auto packet = parseRedPacketInfo(
      R"({"packet_id":"p1","total_amount":-5,"claims":[{"amount":"x"},{"amount":3,"best":true,"name":"Ann"}]})");
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->totalAmount, -5);
  // The claim with amount "x" is dropped alone, so claims[0] is the second claim of the JSON. The
  // negative total is kept as it came.
  ASSERT_EQ(packet->claims.size(), 1);
  EXPECT_EQ(packet->claims[0].amount, 3);
  EXPECT_TRUE(packet->claims[0].best);

  // The status is compared with its case, so "Succeeded" is not "succeeded".
  EXPECT_FALSE(parseExchangeInfo(R"({"exchange_id":"e","status":"Succeeded"})"));
  EXPECT_TRUE(parseExchangeInfo(R"({"exchange_id":"e","status":"succeeded"})"));
}

TEST(CoinReaders, ListsDropOnlyTheirBadElements) {
  // Starts as true so that the false below proves the parser wrote it, even for a text whose top
  // level is not an object.
  bool more = true;
  EXPECT_TRUE(parseCashOrders("[]", &more).isEmpty());
  EXPECT_FALSE(more);
  const QList<CashOrder> orders = parseCashOrders(
      R"({"has_more":true,"orders":[{"id":""},{"id":7,"kind":"withdraw","status":"2","amount":"12"}]})", &more);
  EXPECT_TRUE(more);
  // The order with an empty id is gone, and the numeric id 7 of the other became the text "7".
  ASSERT_EQ(orders.size(), 1);
  EXPECT_EQ(orders[0].id, QStringLiteral("7"));
  EXPECT_EQ(orders[0].status, 0);  // a string status is not a number
  EXPECT_EQ(orders[0].amount, 12);

  // A reply without "apps" is a failure, while an empty list is a valid answer; callers can tell
  // the two apart.
  EXPECT_FALSE(parseExchangeApps("{}"));
  const auto none = parseExchangeApps(R"({"apps":[]})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isEmpty());
  const auto apps = parseExchangeApps(
      R"({"apps":[{"app_id":"a","name":"A"},{"app_id":"b","name":"B","max":5},{"app_id":"c","name":"","max":9}]})");
  ASSERT_TRUE(apps);
  // App "a" has no max and "c" has no name, so just "b" stays, with a missing min read as 1.
  ASSERT_EQ(apps->size(), 1);
  EXPECT_EQ(apps->at(0).appId, QStringLiteral("b"));
  EXPECT_EQ(apps->at(0).min, 1);
}

// The limit is 64 bytes after trimming, not 64 characters: 21 of the three-byte characters make 63
// bytes and pass, 22 make 66 and fail. The last case has 67 characters but trims to 64.
TEST(IsExternalAccount, CountsTrimmedUtf8Bytes) {
  const QString cjk = QString::fromUtf8("\xE4\xB8\xAD");  // three bytes
  EXPECT_FALSE(isExternalAccount(QStringLiteral("   ")));
  EXPECT_TRUE(isExternalAccount(QString(64, QLatin1Char('a'))));
  EXPECT_FALSE(isExternalAccount(QString(65, QLatin1Char('a'))));
  EXPECT_TRUE(isExternalAccount(cjk.repeated(21)));
  EXPECT_FALSE(isExternalAccount(cjk.repeated(22)));
  EXPECT_TRUE(isExternalAccount(QStringLiteral("  ") + QString(64, QLatin1Char('a')) + QStringLiteral(" ")));
}

// Stricter than the lists above: a single unusable entry refuses the whole page.
TEST(LedgerRecords, OneBadRowFailsThePage) {
  const auto page = parseLedgerPage(
      R"({"entries":[{"entry_id":"1","type":"recharge","delta":"-5","created_ms":8.64e15}],"next_cursor":""})");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->entries[0].delta, -5);
  // Each text breaks one rule: a zero delta, a time past 8.64e15, an id with a leading zero, an
  // empty type, a null cursor. The time 8640000000000001 is still below 2^53, so it is refused for
  // its range and not for lost precision.
  const char* bad[] = {
      R"({"entries":[{"entry_id":"1","type":"recharge","delta":0,"created_ms":5}],"next_cursor":""})",
      R"({"entries":[{"entry_id":"1","type":"recharge","delta":1,"created_ms":8640000000000001}],"next_cursor":""})",
      R"({"entries":[{"entry_id":"01","type":"recharge","delta":1,"created_ms":5}],"next_cursor":""})",
      R"({"entries":[{"entry_id":"1","type":"","delta":1,"created_ms":5}],"next_cursor":""})",
      R"({"entries":[],"next_cursor":null})",
  };
  for (const char* json : bad) EXPECT_FALSE(parseLedgerPage(json)) << json;
  EXPECT_FALSE(parseWalletBalance(R"({"balance":0.5,"frozen":0})"));
  EXPECT_FALSE(parseWalletBalance(R"({"balance":"05","frozen":0})"));
  EXPECT_FALSE(parseWalletBalance(R"({"balance":9007199254740992,"frozen":0})"));
  EXPECT_EQ(parseWalletBalance(R"({"balance":"12","frozen":3,"has_pay_password":true})")->balance, 12);
  EXPECT_EQ(ledgerEntryTypeKey(QStringLiteral("vip")), QStringLiteral("wallet.vip"));
  // The type is matched with its case, and one that is not known falls back to the "other" key.
  EXPECT_EQ(ledgerEntryTypeKey(QStringLiteral("VIP")), QStringLiteral("wallet.other"));
}

TEST(VipRecords, PlansAndPurchases) {
  const auto status = parseVipStatus(
      R"({"plans":[{"months":"3","price":5},{"months":1,"price":"30"},{"months":12,"price":0}],"vip_until_ms":"1700000000000","is_vip":true})");
  ASSERT_TRUE(status);
  // Months given as a string and a price of 0 each drop their plan, but a price given as a string
  // is fine, so the middle plan remains.
  ASSERT_EQ(status->plans.size(), 1);
  EXPECT_EQ(status->plans[0].price, 30);
  EXPECT_EQ(status->vipUntilMs, 1700000000000LL);
  EXPECT_FALSE(parseVipStatus(R"({"plans":{}})"));
  EXPECT_TRUE(parseVipPurchase(R"({"txn_id":"5","months":1,"amount":30,"balance":0,"vip_until_ms":9})"));
  EXPECT_FALSE(parseVipPurchase(R"({"txn_id":"5","months":1,"amount":30,"balance":0,"vip_until_ms":9.5})"));
  EXPECT_FALSE(parseVipPurchase(R"({"txn_id":0,"months":1,"amount":30,"balance":0,"vip_until_ms":9})"));
  // A transaction id sent as a number past 2^53 keeps every digit.
  const auto bigTxn = parseVipPurchase(R"({"txn_id":9007199254740993,"months":1,"amount":30,"balance":0,"vip_until_ms":9})");
  ASSERT_TRUE(bigTxn);
  // A double would round this id to 9007199254740992.
  EXPECT_EQ(bigTxn->txnId, QStringLiteral("9007199254740993"));
  EXPECT_TRUE(vipDateText(0).isEmpty());
  const I18n& en = test::englishTexts();
  // English picks one of three keys by count: 1, 10 and 11 each take a different one.
  EXPECT_EQ(vipMonthsText(en, 1), en.tr(QStringLiteral("vip.month_one")));
  EXPECT_EQ(vipMonthsText(en, 10), en.tr(QStringLiteral("vip.months"), {{QStringLiteral("count"), QStringLiteral("10")}}));
  EXPECT_EQ(vipMonthsText(en, 11),
            en.tr(QStringLiteral("vip.months_many"), {{QStringLiteral("count"), QStringLiteral("11")}}));
}

}  // namespace
}  // namespace pellumo::desktop
