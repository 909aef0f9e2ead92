/*
 * Checks how the account's device list is parsed, loaded, and changed by signing a device out. One
 * plain test feeds raw JSON to parseDevices; the rest share a fixture that connects MyDevices to a
 * test peer, scripts the peer's answers, and reads back the list, the requests and the number of
 * changed signals. Replies arrive through the event loop, so the fixture's load() and remove()
 * wait before returning, while the tests about overlapping requests call MyDevices directly to
 * control what is still open.
 */
#include "desktop/directory/my_devices.h"

#include <QSemaphore>
#include <QThreadPool>

#include "desktop/host/api_client.h"
#include "tests/desktop/directory/directory_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Five entries, of which three survive: the third has no device_id and the fourth has the number 7
// there. In the last one, platform "6", last_active_ms 1.5 and current 1 are not in the accepted
// form and read as 0, 0 and false.
const QByteArray kDevices =
    R"({"devices":[{"device_id":"win-1","platform":4,"model":"Desktop","last_active_ms":1700000000000,"current":true},)"
    R"({"device_id":"a/b c","platform":2,"model":"Phone"},{"platform":1},{"device_id":7,"platform":3},)"
    R"({"device_id":"ipad","platform":"6","last_active_ms":1.5,"current":1}]})";

TEST(ParseDevices, KeepsOrderAndSkipsEntriesWithoutAStringId) {
  bool ok = false;
  const QList<AccountDevice> devices = parseDevices(kDevices, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(devices.size(), 3);
  EXPECT_EQ(devices[0], (AccountDevice{QStringLiteral("win-1"), 4, QStringLiteral("Desktop"), 1700000000000, true}));
  EXPECT_EQ(devices[1], (AccountDevice{QStringLiteral("a/b c"), 2, QStringLiteral("Phone"), 0, false}));
  EXPECT_EQ(devices[2], (AccountDevice{QStringLiteral("ipad"), 0, QString(), 0, false}));
  // A missing, null or non-array devices member and a root that is not an object all clear ok. The
  // empty array below sets it to true, so an account without devices can be told from a bad reply.
  for (const QByteArray& data : {QByteArray("{}"), QByteArray(R"({"devices":null})"), QByteArray(R"({"devices":{}})"),
                                QByteArray("[]")}) {
    EXPECT_TRUE(parseDevices(data, &ok).isEmpty());
    EXPECT_FALSE(ok) << data.constData();
  }
  EXPECT_TRUE(parseDevices(R"({"devices":[]})", &ok).isEmpty());
  EXPECT_TRUE(ok);
}

class MyDevicesTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    devices = std::make_unique<MyDevices>(*api, nullptr);
    changes = std::make_unique<QSignalSpy>(devices.get(), &MyDevices::changed);
  }

  void load(const QByteArray& data) {
    peer.route("GET", "/v1/users/me/devices", ok(data));
    // Taking the count before the request lets a test call this helper repeatedly: it waits for
    // one more finished reply, not for a fixed total.
    const int before = finishedReplies;
    devices->load();
    ASSERT_TRUE(waitReplies(before + 1));
  }

  int remove(const QString& id) {
    // No reply in these tests uses 12345, so a different value proves that the callback ran.
    int code = 12345;
    devices->remove(id, [&code](int c) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != 12345; }));
    return code;
  }

  std::unique_ptr<MyDevices> devices;
  std::unique_ptr<QSignalSpy> changes;
};

TEST_F(MyDevicesTest, LoadReplacesTheListOnlyWithADevicesArray) {
  load(kDevices);
  EXPECT_EQ(devices->devices().size(), 3);
  EXPECT_EQ(changes->size(), 1);
  ASSERT_EQ(peer.requests().size(), 1);
  EXPECT_EQ(peer.requests().first().method, "GET");
  EXPECT_EQ(peer.requests().first().target, "/v1/users/me/devices");

  load(R"({"devices":null})");
  load(R"({"other":[]})");
  EXPECT_EQ(devices->devices().size(), 3);
  EXPECT_EQ(changes->size(), 1);

  load(R"({"devices":[]})");
  EXPECT_TRUE(devices->devices().isEmpty());
  EXPECT_EQ(changes->size(), 2);
}

TEST_F(MyDevicesTest, NothingIsSentForTheCurrentOrAnUnknownDevice) {
  EXPECT_EQ(remove(QStringLiteral("win-1")), 0);  // empty list
  load(kDevices);
  EXPECT_EQ(remove(QStringLiteral("win-1")), 0);  // this program
  EXPECT_EQ(remove(QStringLiteral("gone")), 0);
  settle();
  EXPECT_EQ(realRequests().size(), 1);  // the load
  EXPECT_EQ(devices->devices().size(), 3);
}

TEST_F(MyDevicesTest, SignOutEncodesTheIdAndRemovesTheEntry) {
  load(kDevices);
  // The 200 ms delay keeps the first DELETE open while the second call for the same id is made.
  peer.setHandler([](const PeerRequest&) { return delayed(ok("{}"), 200); });
  int first = 12345;
  int second = 12345;
  devices->remove(QStringLiteral("a/b c"), [&first](int c) { first = c; });
  devices->remove(QStringLiteral("a/b c"), [&second](int c) { second = c; });
  EXPECT_EQ(second, 0);  // already on its way: answered at once
  ASSERT_TRUE(TestPeer::waitFor([&first] { return first != 12345; }));
  EXPECT_EQ(first, 0);
  const QList<PeerRequest> deletes = to("/v1/users/me/devices/a%2Fb%20c");
  ASSERT_EQ(deletes.size(), 1);
  EXPECT_EQ(deletes.first().method, "DELETE");
  EXPECT_TRUE(deletes.first().body.isEmpty());
  ASSERT_EQ(devices->devices().size(), 2);
  EXPECT_EQ(devices->devices()[0].deviceId, QStringLiteral("win-1"));
  EXPECT_EQ(devices->devices()[1].deviceId, QStringLiteral("ipad"));
  EXPECT_EQ(changes->size(), 2);
}

TEST_F(MyDevicesTest, AFailedSignOutKeepsTheEntryAndMayBeTriedAgain) {
  load(kDevices);
  peer.route("DELETE", "/v1/users/me/devices/ipad", PeerResponse::envelope(4040));
  EXPECT_EQ(remove(QStringLiteral("ipad")), 4040);
  EXPECT_EQ(remove(QStringLiteral("ipad")), 4040);  // the id left the set: a new request went out
  EXPECT_EQ(to("/v1/users/me/devices/ipad").size(), 2);
  peer.route("DELETE", "/v1/users/me/devices/ipad", dropped());
  EXPECT_EQ(remove(QStringLiteral("ipad")), -1);
  EXPECT_EQ(devices->devices().size(), 3);
  EXPECT_EQ(changes->size(), 1);
}

TEST_F(MyDevicesTest, ResetDropsRepliesOnTheirWay) {
  load(kDevices);
  peer.route("DELETE", "/v1/users/me/devices/ipad", ok("{}"));
  bool called = false;
  devices->remove(QStringLiteral("ipad"), [&called](int) { called = true; });
  devices->reset();
  EXPECT_TRUE(devices->devices().isEmpty());
  EXPECT_EQ(changes->size(), 2);
  // Waiting until both the load and the DELETE have finished gives a wrongly kept callback its
  // chance to run before called is checked.
  ASSERT_TRUE(waitReplies(2));
  EXPECT_FALSE(called);
  EXPECT_EQ(changes->size(), 2);
}

// A long list is read on a worker: a later load answered meanwhile keeps its list, and the long one,
// read after it, does not replace it.
TEST_F(MyDevicesTest, ALaterLoadIsNotReplacedByALongListReadAfterIt) {
  QByteArray longList = R"({"devices":[)";
  for (int i = 0; i < 4000; ++i) {
    longList += QByteArray(i > 0 ? "," : "") + R"({"device_id":"d)" + QByteArray::number(i) +
                R"(","platform":2,"model":"A phone with a name long enough"})";
  }
  longList += "]}";
  // The race depends on the long answer being read on a worker; a list below this size might be
  // read at once and never be held back.
  ASSERT_GT(longList.size(), ApiClient::kDecodeAwayBytes);
  // One worker, held: the long answer waits to be read until the later one is shown.
  QThreadPool* pool = QThreadPool::globalInstance();
  const int threads = pool->maxThreadCount();
  pool->setMaxThreadCount(1);
  QSemaphore held;
  pool->start([&held] { held.acquire(); });
  int served = 0;
  peer.setHandler([&served, &longList](const PeerRequest&) { return ok(served++ == 0 ? longList : kDevices); });
  devices->load();
  ASSERT_TRUE(TestPeer::waitFor([&served] { return served == 1; }));
  devices->load();
  ASSERT_TRUE(TestPeer::waitFor([&served] { return served == 2; }));
  // The condition is never true, so this just lets events run for 100 ms, time for the second
  // answer to be handled while the worker is still held.
  TestPeer::waitFor([] { return false; }, 100);
  held.release();
  ASSERT_TRUE(TestPeer::waitFor([this] { return devices->devices().size() == 3; }));
  // An idle pool is not enough: the worker's result may still have to be delivered through the
  // event loop, hence another 100 ms before the last check.
  pool->waitForDone();
  TestPeer::waitFor([] { return false; }, 100);
  EXPECT_EQ(devices->devices().size(), 3);
  pool->setMaxThreadCount(threads);
}

}  // namespace
}  // namespace pellumo::desktop::testing
