// Answers of about 15 MB (100,000 entries of a list, just under the client's bound of 16 MB) taken
// by the services that read them, against the local test peer, offscreen: from the request until
// the service holds what it keeps, the longest turn of the GUI thread (goal at most 100 ms; counters
// "longest_turn_ms", "longest_turn_cpu_ms") and how far the peak resident memory grew
// ("peak_growth_mb"). The row "envelope" is the client alone, with a callback that reads nothing.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bench/support/bench_app.h"
#include "bench/support/gui_turns.h"
#include "desktop/channels/discover/channel_search.h"
#include "desktop/channels/discover/discover_links.h"
#include "desktop/channels/invite/channel_invite_requests.h"
#include "desktop/channels/post_comments.h"
#include "desktop/contacts/friend_edits.h"
#include "desktop/host/api_client.h"
#include "desktop/moments/moments.h"
#include "desktop/settings/announcements.h"
#include "desktop/settings/oauth_client.h"
#include "desktop/wallet/wallet.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// Serves one long JSON list at a time from the local peer and watches the GUI thread while a
// service takes it in. `cases` pairs each answer with a function that starts the request and
// returns a check; `main` registers one benchmark per pair, and `BM_LargeAnswer` routes the
// answer, starts the request and polls the check until it holds. Services that are objects are
// mostly children of an owner that lives for one iteration, and their checks must not be called
// after it is gone.
constexpr int kEntries = 100000;
// A fixed time keeps the answers the same from run to run. Entries subtract their index from it,
// so a list runs from newest to oldest in steps of one millisecond.
constexpr qint64 kJustNow = 1'765'000'000'000;

QByteArray num(qint64 value) { return QByteArray::number(value); }

// {"member":[entry(0), …]} with as many entries as keep the answer under the client's bound.
QByteArray listOf(const char* member, const std::function<QByteArray(int)>& entry) {
  QByteArray out = QByteArray("{\"") + member + "\":[";
  // The room is taken once, so appending up to 100,000 entries does not move the growing buffer.
  out.reserve(ApiClient::kMaxAnswerBytes);
  for (int i = 0; i < kEntries; ++i) {
    const QByteArray next = entry(i);
    // Stops before the entry that would come too near the bound. The 64 bytes cover the comma and
    // the closing brackets, the 4096 the envelope that the peer puts around the list. An entry of
    // 150 bytes is added only while `out` is at least 4310 bytes below the bound.
    if (out.size() + next.size() + 64 > ApiClient::kMaxAnswerBytes - 4096) break;
    if (i > 0) out += ',';
    out += next;
  }
  return out + "]}";
}

// A padding that makes each entry some 150 bytes, as a list's entries with their texts are.
QByteArray padded(int i) { return "\"Entry " + num(i) + " with a name of some length, as people give them\""; }

// What one service is asked and when it holds what it keeps.
struct AnswerCase {
  // Becomes the end of the benchmark's name, as in "BM_LargeAnswer/moments".
  const char* name;
  // Must be the path the service itself asks for, since the peer has its answer only there.
  QByteArray path;
  QByteArray data;
  // Starts the request; the returned check is true once the service holds the answer.
  std::function<std::function<bool()>(ApiClient& api, QObject& owner)> start;
};

// Builds every answer up front, so all of them stay in memory together. `padded` brings its own
// quotes, so entries append it directly after the colon.
std::vector<AnswerCase> cases() {
  std::vector<AnswerCase> all;
  all.push_back({"envelope", "/v1/envelope", listOf("items", [](int i) { return "{\"id\":" + num(i) + ",\"text\":" + padded(i) + "}"; }),
                 [](ApiClient& api, QObject&) {
                   // The flag is shared because the callback and the returned check both outlive
                   // this function.
                   auto done = std::make_shared<bool>(false);
                   api.request("GET", QStringLiteral("/v1/envelope"), {}, [done](const ApiResult&) { *done = true; });
                   return [done] { return *done; };
                 }});
  all.push_back({"announcements", "/v1/announcements",
                 listOf("announcements", [](int i) {
                   return "{\"id\":\"" + num(i + 1) + "\",\"title\":" + padded(i) + ",\"content\":\"Body\",\"published_ms\":" +
                          num(kJustNow - i) + "}";
                 }),
                 [](ApiClient& api, QObject& owner) {
                   // The owner deletes the service at the end of the iteration; the check holds
                   // only a bare pointer to it.
                   auto* service = new Announcements(api, QStringLiteral("en"), 0, {}, &owner);
                   service->load();
                   return [service] { return service->isLoaded(); };
                 }});
  // Entries are bare ids without padding, ten bytes each with their quotes. All 100,000 fit, and
  // the answer comes to about 1.05 MB, far smaller than the padded lists.
  all.push_back({"blocked users", "/v1/blocks", listOf("user_ids", [](int i) { return '"' + num(30'000'000 + i) + '"'; }),
                 [](ApiClient& api, QObject& owner) {
                   auto done = std::make_shared<bool>(false);
                   loadBlockedUsers(api, &owner, [done](int, const QList<QString>&) { *done = true; });
                   return [done] { return *done; };
                 }});
  all.push_back({"channel search results", "/v1/channels/search",
                 listOf("channels", [](int i) {
                   return "{\"id\":" + num(i + 1) + ",\"name\":" + padded(i) + ",\"username\":\"ch" + num(i) +
                          "\",\"intro\":\"About\",\"subscriber_count\":" + num(i) + "}";
                 }),
                 [](ApiClient& api, QObject& owner) {
                   auto* service = new ChannelSearch(api, &owner);
                   service->search(QStringLiteral("entry"));
                   // Relies on `search` having raised the loading flag before it returns;
                   // otherwise the check would hold on the first poll, before an answer came.
                   return [service] { return !service->isLoading(); };
                 }});
  all.push_back({"post comments", "/v1/channels/5/posts/7/comments",
                 listOf("comments", [](int i) {
                   return "{\"id\":\"" + num(i + 1) + "\",\"user_id\":\"" + num(30'000'000 + i) + "\",\"text\":" + padded(i) +
                          ",\"created_ms\":" + num(kJustNow - i) + "}";
                 }),
                 [](ApiClient& api, QObject& owner) {
                   auto done = std::make_shared<bool>(false);
                   // Channel 5 and post 7 have to match the numbers in this case's path.
                   loadComments(api, QStringLiteral("5"), 7, {}, &owner, [done](int, const CommentPage&) { *done = true; });
                   return [done] { return *done; };
                 }});
  all.push_back({"discover links", "/v1/discover/links",
                 listOf("links", [](int i) {
                   return "{\"id\":" + num(i + 1) + ",\"title\":" + padded(i) + ",\"url\":\"https://example.com/" + num(i) +
                          "\",\"sort\":" + num(i) + "}";
                 }),
                 [](ApiClient& api, QObject& owner) {
                   auto* service = new DiscoverLinks(api, &owner);
                   auto done = std::make_shared<bool>(false);
                   // Connected before `refresh`, so that even a signal sent during that call is
                   // seen.
                   QObject::connect(service, &DiscoverLinks::changed, &owner, [done] { *done = true; });
                   service->refresh();
                   return [done] { return *done; };
                 }});
  all.push_back({"channel invite links", "/v1/channels/5/invite_links",
                 listOf("links", [](int i) {
                   // Counting from 100000 keeps the number at six digits up to 199,999, so each
                   // token is 16 characters long and different from the others.
                   return "{\"token\":\"aaaaaaaaaa" + num(100000 + i) + "\",\"max_uses\":0,\"used_count\":" + num(i) +
                          ",\"expire_ms\":0,\"created_ms\":" + num(kJustNow - i) + ",\"share_url\":" + padded(i) + "}";
                 }),
                 [](ApiClient& api, QObject& owner) {
                   auto done = std::make_shared<bool>(false);
                   loadChannelInvites(api, QStringLiteral("5"), &owner,
                                      [done](int, const QList<ChannelInviteLink>&) { *done = true; });
                   return [done] { return *done; };
                 }});
  all.push_back({"authorised apps", "/v1/oauth/grants",
                 listOf("grants", [](int i) {
                   return "{\"client_id\":\"app" + num(i) + "\",\"name\":" + padded(i) + ",\"authorized_ms\":" + num(kJustNow - i) + "}";
                 }),
                 [](ApiClient& api, QObject& owner) {
                   // This client is not given to the owner. The callback holds a share of it,
                   // which keeps it alive while the request is under way.
                   auto client = std::make_shared<OAuthClient>(api);
                   auto done = std::make_shared<bool>(false);
                   client->loadGrants(&owner, [done, client](int, const QList<OAuthGrant>&) { *done = true; });
                   return [done] { return *done; };
                 }});
  QByteArray ledger = listOf("entries", [](int i) {
    return "{\"entry_id\":\"" + num(i + 1) + "\",\"type\":\"transfer_in\",\"delta\":" + num(100 + i) +
           ",\"created_ms\":" + num(kJustNow - i) + ",\"counterparty_name\":" + padded(i) + "}";
  });
  // Takes off the closing brace so that a second member can follow the list: `...]}` becomes
  // `...]` and then `...],"next_cursor":""}`. The 17 bytes this adds fit in the room that `listOf`
  // leaves.
  ledger.chop(1);
  ledger += ",\"next_cursor\":\"\"}";
  all.push_back({"ledger entries", "/v1/wallet/ledger", ledger,
                 [](ApiClient& api, QObject& owner) {
                   auto* wallet = new Wallet(api, &owner);
                   wallet->loadLedger(false);
                   // As with the other flag checks, `busy` must be set by the time `loadLedger`
                   // returns.
                   return [wallet] { return !wallet->ledgerState().busy; };
                 }});
  all.push_back({"moments", "/v1/moments",
                 listOf("moments", [](int i) {
                   return "{\"id\":\"" + num(i + 1) + "\",\"user_id\":\"" + num(30'000'000 + i) + "\",\"text\":" + padded(i) +
                          ",\"created_ms\":" + num(kJustNow - i) + "}";
                 }),
                 [](ApiClient& api, QObject& owner) {
                   auto* moments = new Moments(&api, &owner);
                   moments->refresh();
                   return [moments] { return !moments->loading; };
                 }});
  return all;
}

// Each run has its own peer and client, so nothing from one case's connection carries over to the
// next.
void BM_LargeAnswer(benchmark::State& state, const AnswerCase& answer) {
  bench::benchApplication("large-answer-bench");
  TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return;
  }
  peer.route("GET", answer.path, PeerResponse::envelope(0, answer.data));
  ApiClient api(QUrl(peer.httpUrl()), 60000);
  bench::LoadWatch watch;
  bool held = false;
  for (auto _ : state) {
    // Declared inside the loop, after `api`, so the services go before the client they refer to,
    // and only once the watch has stopped.
    QObject owner;
    watch.start();
    const std::function<bool()> done = answer.start(api, owner);
    // The wait keeps the event loop turning, which the request and its callback need, and gives
    // back whether the check came true in time.
    held = TestPeer::waitFor(done, 120000);
    watch.loaded();
    // This check is never true, so the wait lasts its full length. Turns that follow just after
    // the service holds its list still fall between start() and stop().
    TestPeer::waitFor([] { return false; }, 200);
    watch.stop();
  }
  if (!held) state.SkipWithError("the service never took the answer");
  watch.report(state);
  // The size of the list alone, without the envelope around it.
  state.counters["answer_mb"] = double(answer.data.size()) / (1024.0 * 1024.0);
}

}  // namespace
}  // namespace pellumo::desktop

int main(int argc, char** argv) {
  // The registered functions refer to elements of this vector, so it must outlive the runs and
  // must not change after registration, as growth would move the elements.
  static const std::vector<pellumo::desktop::AnswerCase> all = pellumo::desktop::cases();
  for (const pellumo::desktop::AnswerCase& answer : all) {
    // Registration comes before the run below, which picks from what is registered by then. With a
    // single iteration, `held` speaks for the only request made.
    benchmark::RegisterBenchmark((std::string("BM_LargeAnswer/") + answer.name).c_str(),
                                 [&answer](benchmark::State& state) { pellumo::desktop::BM_LargeAnswer(state, answer); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
