// Shared pieces of the Me tab and settings window tests: the application, the English tables, a
// REST client on the local peer, and the own profile, privacy and devices the peer serves.
#pragma once

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/directory/my_devices.h"
#include "desktop/directory/my_profile.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/english_texts.h"
#include "tests/support/peer_replies.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Gives the settings page tests a common fixture with canned account data, where this helper wraps
// a JSON body as a successful envelope with code 0. SetUp builds the profile and device models on
// the base class's REST client but loads nothing; a test calls the load helpers when it needs
// data. Those helpers set the routes, wait for the replies and then clear the request log, so
// later request counts start from zero.
inline PeerResponse ok(const QByteArray& data) { return PeerResponse::envelope(0, data); }

inline const QByteArray kProfileJson =
    R"({"id":10001,"nickname":"Ann Lee","username":"ann_lee","phone":"+10012345678","email":"ann@example.com",)"
    R"("bio":"Hello there","region":"Lisbon","gender":2,"pat_suffix":"gently","is_vip":true})";
inline const QByteArray kPrivacyJson =
    R"({"show_phone":"friends","show_last_seen":"everyone","show_avatar":"everyone","show_bio":"nobody",)"
    R"("find_by_phone":"friends","allow_stranger_msg":"everyone","allow_add_to_group":"friends",)"
    R"("allow_forward":true,"allow_peer_delete":false,"allow_peer_edit":false,"allow_video_call":"friends"})";
// Tests rely on there being three entries and on the id phone-7; the first entry is the device in
// use.
inline const QByteArray kDevicesJson =
    R"({"devices":[{"device_id":"device-1","platform":4,"model":"Desk","last_active_ms":0,"current":true},)"
    R"({"device_id":"phone-7","platform":2,"model":"Pixel","last_active_ms":1700000000000,"current":false},)"
    R"({"device_id":"tab-3","platform":9,"model":"Slate","last_active_ms":1690000000000,"current":false}]})";

class SettingsPagesTest : public ApiPeerTest {
 protected:
  void SetUp() override {
    // Runs first, because the two models below are built on the client it prepares.
    ApiPeerTest::SetUp();
    // Stored settings outlive a test and even the process, so they are cleared both before and
    // after to keep defaults predictable.
    QSettings().clear();
    englishTexts();
    profile = std::make_unique<MyProfile>(*api, nullptr);
    devices = std::make_unique<MyDevices>(*api, nullptr);
  }
  void TearDown() override { QSettings().clear(); }

  // Loads the profile and privacy the peer serves (the given privacy object, or the default one).
  void loadProfile(const QByteArray& privacy = kPrivacyJson, const QByteArray& profileJson = kProfileJson) {
    peer.route("GET", "/v1/users/me", ok(profileJson));
    peer.route("GET", "/v1/users/me/privacy", ok(privacy));
    const int before = finishedReplies;
    profile->load();
    // Loading makes two requests, profile and privacy, hence two more replies. A failed ASSERT
    // leaves this helper but not the test that called it.
    ASSERT_TRUE(waitReplies(before + 2));
    peer.clearRequests();
  }

  void loadDevices() {
    peer.route("GET", "/v1/users/me/devices", ok(kDevicesJson));
    const int before = finishedReplies;
    devices->load();
    ASSERT_TRUE(waitReplies(before + 1));
    // Drops the load from the log, so a test sees only the requests it causes itself.
    peer.clearRequests();
  }

  [[nodiscard]] const I18n& i18n() const { return englishTexts(); }
  [[nodiscard]] QString tr(const char* key) const { return englishTexts().tr(QLatin1String(key)); }

  std::unique_ptr<MyProfile> profile;
  std::unique_ptr<MyDevices> devices;
};

}  // namespace pellumo::desktop::test
