/*
 * Checks the device lock from its JSON up to its settings section. DeviceLock keeps the last state
 * read from the peer, skips requests that would change nothing, and reports a code to the callback
 * and a changed signal to its listeners. The section loads that state when it is built and turns
 * clicks on its switch and rows into calls on the lock. Replies are delayed where a test has to
 * act while a request is still in flight.
 */
#include "desktop/security/device_lock.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/security/pages/device_lock_section.h"
#include "desktop/ui/action_row_list.h"
#include "desktop/ui/toggle_switch.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishTexts;

// The second id holds a slash and a space, so it can't stand in a URL path without being encoded.
constexpr char kOnTwoDevices[] =
    R"({"enabled":true,"devices":[{"device_id":"me","platform":4,"model":"PC","current":true},)"
    R"({"device_id":"a/b c","platform":1,"model":"Phone","added_ms":5}]})";

TEST(DeviceLockState, ParsesRowsTolerantlyAndNeedsABooleanEnabled) {
  // Starts as true, so the first bad input has to clear it. A string in place of the boolean makes
  // the whole state invalid, while a bad row below merely drops out.
  bool ok = true;
  static_cast<void>(parseDeviceLockState(R"({"enabled":"true"})", &ok));
  EXPECT_FALSE(ok);
  static_cast<void>(parseDeviceLockState("[]", &ok));
  EXPECT_FALSE(ok);
  const DeviceLockState state = parseDeviceLockState(
      R"({"enabled":true,"devices":[{"device_id":""},{"platform":4},{"device_id":"x","platform":"4","added_ms":12},)"
      R"({"device_id":"y","platform":3,"model":"Mac","current":true},7]})",
      &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(state.enabled);
  // Five entries go in and two come out: the empty id, the missing id and the bare 7 are skipped.
  // "x" is kept although its platform is a string, which reads as 0.
  ASSERT_EQ(state.devices.size(), 2);
  EXPECT_EQ(state.devices[0].deviceId, QStringLiteral("x"));
  EXPECT_EQ(state.devices[0].platform, 0);
  EXPECT_EQ(state.devices[0].addedMs, 12);
  EXPECT_FALSE(state.devices[0].current);
  EXPECT_TRUE(state.devices[1].current);
  EXPECT_EQ(state.devices[1].model, QStringLiteral("Mac"));
}

TEST(PlatformLabel, NamesTheKnownCodes) {
  // The position in the list is the platform code, so 0 and 7 test both sides of the known range.
  const QStringList labels = {"?", "iOS", "Android", "Mac", "Windows", "Web", "iPad", "?"};
  for (int code = 0; code < labels.size(); ++code) EXPECT_EQ(platformLabel(code), labels[code]) << code;
  EXPECT_EQ(platformLabel(-1), QStringLiteral("?"));
  // This program's own device, a Windows client on the wire, is named by what it runs on.
  EXPECT_EQ(devicePlatformLabel(4, true), QStringLiteral("Linux"));
  EXPECT_EQ(devicePlatformLabel(4, false), QStringLiteral("Windows"));
}

class DeviceLockTest : public PeerTest {
 protected:
  // Runs a load to its end and returns its code, so that a test can start from a known state. -5
  // means that no answer has come yet.
  int loadNow(DeviceLock& lock) {
    int code = -5;
    lock.load([&code](int c) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != -5; }));
    return code;
  }
};

TEST_F(DeviceLockTest, SwitchingSendsOnlyWhatWouldChangeAndOneAtATime) {
  DeviceLock lock(*api);
  // The delay keeps the first switch in flight while the second is tried.
  peer.route("PUT", "/v1/users/me/device-lock", delayed(ok(R"({"enabled":true,"devices":[]})"), 100));
  int first = -5, second = -5;
  lock.setEnabled(true, [&first](int c) { first = c; });  // not loaded yet: sent
  EXPECT_TRUE(lock.busy());
  lock.setEnabled(false, [&second](int c) { second = c; });
  // This 0 doesn't mean that the lock was turned off: the request was dropped because another is
  // running, and the lock ends up on.
  EXPECT_EQ(second, 0);  // at once, while the first is in flight
  ASSERT_TRUE(TestPeer::waitFor([&first] { return first != -5; }));
  EXPECT_EQ(first, 0);
  EXPECT_FALSE(lock.busy());
  EXPECT_TRUE(lock.enabled());
  int third = -5;
  lock.setEnabled(true, [&third](int c) { third = c; });
  // The lock is on already, so the call is answered at once. The single request counted below
  // confirms that neither this call nor the second reached the peer.
  EXPECT_EQ(third, 0);
  settle();
  ASSERT_EQ(peer.requestsTo("/v1/users/me/device-lock").size(), 1);
  EXPECT_EQ(peer.requestsTo("/v1/users/me/device-lock").first().body, QByteArray(R"({"enabled":true})"));
}

TEST_F(DeviceLockTest, AnAppliedSwitchWithoutAStateIsReadBack) {
  DeviceLock lock(*api);
  peer.route("GET", "/v1/users/me/device-lock", ok(R"({"enabled":false,"devices":[]})"));
  ASSERT_EQ(loadNow(lock), 0);
  // Created after the first load, so that load's signal isn't counted.
  QSignalSpy changed(&lock, &DeviceLock::changed);
  // The switch succeeds, but "yes" is not a boolean, so the reply holds no usable state. The
  // caller gets 1001 and the lock keeps its old state until it has read the new one back.
  peer.route("PUT", "/v1/users/me/device-lock", ok(R"({"enabled":"yes"})"));
  peer.route("GET", "/v1/users/me/device-lock", ok(R"({"enabled":true,"devices":[]})"));
  int code = -5;
  bool busy = true, enabled = true;
  qsizetype changes = -1;
  // The values are copied inside the callback, because the state read back may already have
  // arrived by the time the wait below returns.
  lock.setEnabled(true, [&](int c) {
    code = c;
    busy = lock.busy();
    enabled = lock.enabled();
    changes = changed.count();
  });
  ASSERT_TRUE(TestPeer::waitFor([&code] { return code != -5; }));
  EXPECT_EQ(code, 1001);
  EXPECT_FALSE(busy);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(changes, 0);
  // Nothing in the test asks for a load here, so the lock can be on just because it sent the GET
  // itself.
  ASSERT_TRUE(TestPeer::waitFor([&lock] { return lock.enabled(); }));
}

TEST_F(DeviceLockTest, RemovalEncodesTheIdOnceAndTakes1005AsDone) {
  DeviceLock lock(*api);
  peer.route("GET", "/v1/users/me/device-lock", ok(kOnTwoDevices));
  ASSERT_EQ(loadNow(lock), 0);
  int unknown = -5, current = -5;
  // An id that isn't listed and the current device are both answered with 0 before the call
  // returns.
  lock.remove(QStringLiteral("nope"), [&unknown](int c) { unknown = c; });
  lock.remove(QStringLiteral("me"), [&current](int c) { current = c; });
  EXPECT_EQ(unknown, 0);
  EXPECT_EQ(current, 0);

  // The slash becomes %2F and the space %20. Encoding twice would turn each % into %25 and miss
  // this route.
  peer.route("DELETE", "/v1/users/me/trusted-devices/a%2Fb%20c", delayed(refusal(1005), 50));
  QSignalSpy changed(&lock, &DeviceLock::changed);
  int first = -5, again = -5;
  lock.remove(QStringLiteral("a/b c"), [&first](int c) { first = c; });
  // Asked again while the first removal is running, the lock answers 0 and sends nothing; the
  // request count at the end stays at 1.
  lock.remove(QStringLiteral("a/b c"), [&again](int c) { again = c; });
  EXPECT_EQ(again, 0);
  ASSERT_TRUE(TestPeer::waitFor([&first] { return first != -5; }));
  // The refusal with 1005 is passed on as success: the row goes, and the change is signalled once.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(lock.devices().size(), 1);
  EXPECT_EQ(lock.devices().first().deviceId, QStringLiteral("me"));
  EXPECT_EQ(peer.requestsTo("/v1/users/me/trusted-devices/a%2Fb%20c").size(), 1);
}

TEST_F(DeviceLockTest, ResetDropsRepliesInFlight) {
  DeviceLock lock(*api);
  peer.route("GET", "/v1/users/me/device-lock", delayed(ok(kOnTwoDevices), 50));
  bool called = false;
  lock.load([&called](int) { called = true; });
  // The request is already under way, so its reply still arrives. It must neither call back nor
  // fill the state that was just reset.
  lock.reset();
  ASSERT_TRUE(waitRequests(1));
  // Has to last longer than the 50 ms delay; otherwise the checks would run before there was a
  // reply to drop.
  settle();
  EXPECT_FALSE(called);
  EXPECT_FALSE(lock.loaded());
}

// ---- the section ----

class DeviceLockSectionTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    // Default state for the tests: off, without devices. One that needs another state sets its
    // route before building the section, since the section loads on its own.
    peer.route("GET", "/v1/users/me/device-lock", ok(R"({"enabled":false,"devices":[]})"));
  }
  std::unique_ptr<DeviceLockSection> loadedSection() {
    auto section = std::make_unique<DeviceLockSection>(*api, englishTexts());
    EXPECT_TRUE(TestPeer::waitFor([&] { return section->lock()->loaded(); }));
    // Replaces the question to the user. The answer is read from confirmAnswer at each click, so a
    // test can change it between two clicks.
    section->confirmRemove = [this](QWidget*, const QString&, const QString&) { return confirmAnswer; };
    return section;
  }
  bool confirmAnswer = true;
};

TEST_F(DeviceLockSectionTest, TurningOnWithoutAnEmailOffersToLinkOne) {
  auto section = loadedSection();
  ToggleSwitch* toggle = section->lockSwitch();
  EXPECT_TRUE(toggle->isEnabled());
  // isHidden() is used because the section isn't shown here, and isVisible() would be false for
  // every child.
  EXPECT_TRUE(section->trustedBlock()->isHidden());
  peer.route("PUT", "/v1/users/me/device-lock", refusal(2020));
  toggle->click();
  // The switch is locked while the request runs, then falls back to off when it is refused.
  EXPECT_FALSE(toggle->isEnabled());
  ASSERT_TRUE(TestPeer::waitFor([&] { return toggle->isEnabled(); }));
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(section->statusText(), englishTexts().errorText(2020));
  EXPECT_FALSE(section->linkButton()->isHidden());
  QSignalSpy bind(section.get(), &DeviceLockSection::bindEmailRequested);
  section->linkButton()->click();
  EXPECT_EQ(bind.count(), 1);
  // Linking an address clears the message and the button but doesn't repeat the request: the
  // switch stays off until it is clicked again.
  section->noteEmailBound();
  EXPECT_TRUE(section->linkButton()->isHidden());
  EXPECT_TRUE(section->statusText().isEmpty());
  EXPECT_FALSE(toggle->isChecked());
}

TEST_F(DeviceLockSectionTest, ListsTrustedDevicesAndKeepsAFailureAfterALaterRemoval) {
  peer.route("GET", "/v1/users/me/device-lock",
             ok(R"({"enabled":true,"devices":[{"device_id":"me","platform":4,"model":"PC","current":true},)"
                R"({"device_id":"d1","platform":9,"model":""},{"device_id":"d2","platform":1,"model":"Phone"}]})"));
  auto section = loadedSection();
  EXPECT_FALSE(section->trustedBlock()->isHidden());
  const QString thisDevice = englishTexts().tr("me.this_device");
  // The current device has platform 4 and is still named Linux. Platform 9 is unknown and the
  // model empty, which leaves "?" and the two separating spaces.
  EXPECT_EQ(section->rowTexts(),
            QStringList({QStringLiteral("Linux  PC  ") + thisDevice, QStringLiteral("?  "), QStringLiteral("iOS  Phone")}));
  EXPECT_EQ(section->removeButtonText(QStringLiteral("me")), QString());
  // The rows' buttons, clicked where they are painted.
  section->resize(420, 400);
  section->show();
  settle();
  ActionRowList* rows = section->list();
  // The current device's row has no button, so there is nothing to click.
  EXPECT_FALSE(rows->clickAction(0));

  // With the question answered by no, the click must not lead to a request.
  confirmAnswer = false;
  ASSERT_TRUE(rows->clickAction(1));
  settle();
  EXPECT_TRUE(peer.requestsTo("/v1/users/me/trusted-devices/d1").isEmpty());

  confirmAnswer = true;
  peer.route("DELETE", "/v1/users/me/trusted-devices/d1", refusal(1004));
  ASSERT_TRUE(rows->clickAction(1));
  // The row's button is off while its removal runs and comes back after the refusal, so it can be
  // tried again.
  EXPECT_FALSE(section->isRemoveEnabled(QStringLiteral("d1")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return section->isRemoveEnabled(QStringLiteral("d1")); }));
  EXPECT_EQ(section->statusText(), englishTexts().errorText(1004));

  peer.route("DELETE", "/v1/users/me/trusted-devices/d2", ok());
  // The refused device kept its row, so d2 is still at index 2.
  ASSERT_TRUE(rows->clickAction(2));
  ASSERT_TRUE(TestPeer::waitFor([&] { return section->removeButtonText(QStringLiteral("d2")).isEmpty(); }));
  // The successful removal leaves the earlier error standing. Two rows remain, the current device
  // and d1.
  EXPECT_EQ(section->statusText(), englishTexts().errorText(1004));
  EXPECT_EQ(section->rowTexts().size(), 2);
}

TEST_F(DeviceLockSectionTest, AnEmptyListSaysSoAndAFailedLoadLeavesTheSwitchOff) {
  peer.route("GET", "/v1/users/me/device-lock", ok(R"({"enabled":true,"devices":[]})"));
  auto section = loadedSection();
  EXPECT_EQ(section->rowTexts(), QStringList({englishTexts().tr("security.trusted_empty")}));

  peer.route("GET", "/v1/users/me/device-lock", dropped());
  // Built directly, because loadedSection() waits for a load that can't succeed here. With the
  // state unknown, the switch stays disabled and the device list hidden.
  DeviceLockSection failed(*api, englishTexts());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !failed.statusText().isEmpty(); }));
  EXPECT_EQ(failed.statusText(), englishTexts().tr("common.network_error"));
  EXPECT_FALSE(failed.lockSwitch()->isEnabled());
  EXPECT_TRUE(failed.trustedBlock()->isHidden());
}

}  // namespace
}  // namespace pellumo::desktop::testing
