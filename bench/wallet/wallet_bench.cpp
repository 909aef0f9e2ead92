// The coin wallet's hot paths, offscreen, with the local test peer on 127.0.0.1:
//  - CoinStatusCache::cardState over 1,000 coin rows (half transfers, half red packets, a third of
//    them final), as a chat rebuild calls it; counter "requests_per_card" is the detail requests
//    sent per non-final card within one 30 s window (goal: at most 1);
//  - WalletPage building and rendering a full ledger page, and a balance-only change afterwards
//    (counter "ledger_resets_by_balance": goal 0);
//  - CoinOps::sendTransfer: the time until the call returns (the reply comes later);
//  - 100,000 ledger entries in one page, the wallet page shown at the Me area's size: from the load
//    until the rows in view are painted, then 40 wheel steps of the ledger and the page closed, the
//    longest GUI-thread turn (goal at most 100 ms; "longest_turn_ms"), how far the peak resident
//    memory grew ("peak_growth_mb", goal under 300), the entries held ("held", a page's bound), the
//    widgets the rows made ("widgets_made", goal 0) and one wheel step, painted ("scroll_step_ms",
//    goal at most 16.7 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>

#include <memory>

#include "bench/support/bench_app.h"
#include "bench/support/english.h"
#include "bench/support/gui_turns.h"
#include "bench/support/wheel_steps.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/action_row_list.h"
#include "desktop/ui/i18n.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/coin_status_cache.h"
#include "desktop/wallet/wallet.h"
#include "desktop/wallet/wallet_page.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

using ::pellumo::bench::english;

struct Peer {
  Peer() {
    bench::benchApplication("wallet-bench");
    if (!peer.start()) qFatal("the test peer did not start");
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
  }
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
};

void BM_CardStateOverCoinRows(benchmark::State& state) {
  Peer p;
  int detailRequests = 0;
  p.peer.setHandler([&detailRequests](const PeerRequest& request) {
    ++detailRequests;
    if (request.path.startsWith("/v1/wallet/transfers/"))
      return PeerResponse::envelope(0, R"({"transfer_id":"t","amount":5,"status":"pending"})");
    return PeerResponse::envelope(0, R"({"packet_id":"p","total_amount":5,"status":"ongoing","my_amount":0})");
  });
  CoinOps ops(*p.api);
  CoinStatusCache cache(&ops);
  constexpr int kRows = 1000;
  QList<QString> ids;
  int nonFinal = 0;
  for (int i = 0; i < kRows; ++i) {
    ids.append(QString::number(100000 + i));
    const bool redPacket = i % 2 == 1;
    if (i % 3 == 0) {
      if (redPacket) {
        cache.setRedPacketStatus(ids.last(), QStringLiteral("finished"), 0);
      } else {
        cache.setTransferStatus(ids.last(), QStringLiteral("accepted"), QString());
      }
    } else {
      ++nonFinal;
    }
  }
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) benchmark::DoNotOptimize(cache.cardState(i % 2 == 1, ids[i]));
  }
  TestPeer::waitFor([&] { return cache.pendingCount() == 0; }, 10000);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ns_per_call"] = benchmark::Counter(double(state.iterations() * kRows),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["requests_per_card"] = double(detailRequests) / nonFinal;
}
BENCHMARK(BM_CardStateOverCoinRows)->Unit(benchmark::kMicrosecond);

QByteArray ledgerJson(int rows) {
  QJsonArray entries;
  for (int i = 0; i < rows; ++i) {
    entries.append(QJsonObject{{QStringLiteral("entry_id"), QString::number(i + 1)},
                               {QStringLiteral("type"), i % 2 ? QStringLiteral("transfer_out") : QStringLiteral("recharge")},
                               {QStringLiteral("delta"), i % 2 ? -(i + 1) : i + 1},
                               {QStringLiteral("created_ms"), 1700000000000.0 - i * 60000.0},
                               {QStringLiteral("counterparty_name"), QStringLiteral("Someone %1").arg(i)},
                               {QStringLiteral("remark"), i % 3 ? QString() : QStringLiteral("rent")}});
  }
  return QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}, {QStringLiteral("next_cursor"), QString()}})
      .toJson(QJsonDocument::Compact);
}

void BM_WalletPageRenderFullPage(benchmark::State& state) {
  Peer p;
  p.peer.route("GET", "/v1/wallet/ledger", PeerResponse::envelope(0, ledgerJson(int(Wallet::kLedgerPageLimit))));
  p.peer.route("GET", "/v1/wallet", PeerResponse::envelope(0, R"({"balance":"1234567","frozen":0})"));
  Wallet wallet(*p.api);
  wallet.loadLedger(false);
  TestPeer::waitFor([&] { return wallet.ledgerLoaded(); }, 10000);
  // The page's first render, shown and painted.
  for (auto _ : state) {
    auto page = std::make_unique<WalletPage>(&wallet, english());
    page->resize(640, 720);
    page->show();
    page->repaint();
    state.PauseTiming();
    if (page->rowTexts().size() != Wallet::kLedgerPageLimit) state.SkipWithError("the rows are not there");
    page.reset();
    state.ResumeTiming();
  }
  // A balance-only change: the page redraws labels, the rows stay.
  WalletPage page(&wallet, english());
  const int before = page.ledgerResets();
  wallet.loadBalance();
  TestPeer::waitFor([&] { return !wallet.balanceState().busy; }, 10000);
  state.counters["ledger_resets_by_balance"] = page.ledgerResets() - before;
}
BENCHMARK(BM_WalletPageRenderFullPage)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LedgerBulk(benchmark::State& state) {
  const int count = int(state.range(0));
  Peer p;
  p.peer.route("GET", "/v1/wallet/ledger", PeerResponse::envelope(0, ledgerJson(count)));
  p.peer.route("GET", "/v1/wallet", PeerResponse::envelope(0, R"({"balance":"1234567","frozen":0})"));
  bench::LoadWatch watch;
  int held = 0;
  int widgetsMade = 0;
  int rowsPainted = 0;
  double stepMs = 0;
  for (auto _ : state) {
    Wallet wallet(*p.api);
    {
      WalletPage page(&wallet, english());
      page.resize(640, 720);
      page.show();
      QCoreApplication::processEvents();
      const qsizetype widgets = page.findChildren<QWidget*>().size();
      watch.start();
      page.refresh();
      ActionRowList* rows = page.ledgerList();
      TestPeer::waitFor([&] { return wallet.ledgerLoaded() && !wallet.ledgerState().busy && rows->lastRowShown() >= 0; },
                        120000);
      watch.loaded();
      held = int(wallet.entries().size());
      rowsPainted = rows->lastRowShown() - rows->firstRowShown() + 1;
      widgetsMade = int(page.findChildren<QWidget*>().size() - widgets);
      stepMs = bench::paintedStepMs(rows, 40);
      // The page closed; what is torn down after that is the benchmark's own.
      page.hide();
      TestPeer::waitFor([] { return false; }, 100);
      watch.stop();
    }
  }
  watch.report(state);
  state.counters["held"] = held;
  state.counters["rows_painted"] = rowsPainted;
  state.counters["widgets_made"] = widgetsMade;
  state.counters["scroll_step_ms"] = stepMs;
}
BENCHMARK(BM_LedgerBulk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MoneyWriteReturns(benchmark::State& state) {
  Peer p;
  p.peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, R"({"transfer_id":"t","amount":5})"); });
  CoinOps ops(*p.api);
  QObject form;
  qint64 amount = 1;
  int answered = 0;
  for (auto _ : state) {
    ops.sendTransfer(QStringLiteral("77"), amount++, QString(), QStringLiteral("123456"), &form,
                     [&answered](int, const TransferInfo&) { ++answered; });
    state.PauseTiming();
    const int expected = int(amount - 1);
    TestPeer::waitFor([&] { return answered >= expected; }, 10000);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MoneyWriteReturns)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
