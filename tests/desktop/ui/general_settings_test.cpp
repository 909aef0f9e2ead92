/*
 * Checks the client-side copy of a user's settings against a local HTTP peer. A load fetches an
 * object with its version; a setter sends the whole changed object with the version it was based
 * on, and a callback receives the result code. The peer answers GETs from serverSettings and
 * serverVersion and PUTs from putReply, so a test scripts the server by changing these members
 * before it acts. Replies arrive through the event loop, which is why tests wait for the busy or
 * idle state before reading results.
 */
#include "desktop/ui/general_settings.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include "desktop/host/api_client.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

class GeneralSettingsTest : public ::testing::Test {
 protected:
  // The peer has to be started before its URL is read, and the client has to exist before the
  // settings object that keeps working through it.
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    settings = std::make_unique<GeneralSettings>(*api);
    QObject::connect(settings.get(), &GeneralSettings::changed, [this] { ++changes; });
    peer.setHandler([this](const PeerRequest& request) { return handle(request); });
  }

  // Answers GETs with the server's current object and PUTs with the scripted reply.
  PeerResponse handle(const PeerRequest& request) {
    if (request.method == "GET") {
      // The members are read when a request arrives, so a change made after the first load shows
      // in the next GET. The text is pasted in as it stands and must be valid JSON.
      return PeerResponse::envelope(0, "{\"version\":" + QByteArray::number(serverVersion) +
                                           ",\"settings\":" + serverSettings + "}");
    }
    return putReply;
  }

  std::vector<int> codes;
  // Makes a callback that appends its code to codes. The list therefore shows both how many calls
  // were answered and in which order.
  GeneralSettings::Done record() {
    return [this](int code) { codes.push_back(code); };
  }

  QList<PeerRequest> sent(const QByteArray& method) const {
    QList<PeerRequest> out;
    for (const PeerRequest& r : peer.requests())
      if (r.method == method) out.append(r);
    return out;
  }

  // A failed ASSERT inside a helper leaves only the helper, so the test body goes on after a load
  // that timed out.
  void loadNow() {
    settings->load();
    ASSERT_TRUE(TestPeer::waitFor([this] { return settings->isIdle(); }));
  }

  // Waits for the end of the work and for the expected number of callbacks. A test sets
  // expectedCodes first; with its default of 0 this waits for the busy state alone. Codes answered
  // at once count too, as codes is not cleared here.
  bool settle() {
    return TestPeer::waitFor([this] { return !settings->isBusy() && codes.size() >= expectedCodes; });
  }

  // Members are destroyed in reverse order, so the settings go before the client they use, and the
  // client before the peer it talks to.
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<GeneralSettings> settings;
  int changes = 0;
  size_t expectedCodes = 0;
  // The list mode and the translation target are left out so that their defaults can be tested,
  // and "extra" stands for a key the client does not know.
  QByteArray serverSettings = R"({"theme":"dark","emoji_autoplay":false,"chat_font_size":"large","extra":{"keep":1}})";
  qint64 serverVersion = 7;
  PeerResponse putReply = PeerResponse::envelope(0, R"({"version":8})");
};

TEST_F(GeneralSettingsTest, LoadReadsSettingsAndVersion) {
  EXPECT_EQ(settings->version(), -1);
  EXPECT_FALSE(settings->isLoaded());
  settings->load();
  EXPECT_TRUE(settings->isBusy());
  // The signal fires once when the load starts and once when it ends, so a listener can follow the
  // busy state as well as the values.
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(TestPeer::waitFor([this] { return !settings->isBusy(); }));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(settings->version(), 7);
  EXPECT_EQ(settings->theme(), ThemePreference::Dark);
  EXPECT_FALSE(settings->emojiAutoplay());
  EXPECT_EQ(settings->chatFontSize(), "large");
  EXPECT_EQ(settings->convListMode(), "standard");
  EXPECT_EQ(settings->translationTarget(), "");
  ASSERT_EQ(peer.requests().size(), 1);
  EXPECT_EQ(peer.requests()[0].path, "/v1/users/me/settings");
}

TEST_F(GeneralSettingsTest, AccessorsNormaliseUnknownValues) {
  // Each value is wrong in its own way: "Dark" differs in case, "false" is a string and not a
  // boolean, and the others are not in their lists. Each accessor then gives its default, which
  // for autoplay is true.
  serverSettings = R"({"theme":"Dark","emoji_autoplay":"false","conv_list_mode":"tiny",
                       "chat_font_size":"huge","desktop_translation_target":"ja"})";
  loadNow();
  EXPECT_EQ(settings->theme(), ThemePreference::System);
  EXPECT_TRUE(settings->emojiAutoplay());
  EXPECT_EQ(settings->convListMode(), "standard");
  EXPECT_EQ(settings->chatFontSize(), "standard");
  EXPECT_EQ(settings->translationTarget(), "");
}

TEST_F(GeneralSettingsTest, UnusableLoadRepliesChangeNothing) {
  const QByteArray bodies[] = {
      R"({"code":0,"data":{"version":-1,"settings":{}}})",
      R"({"code":0,"data":{"version":1.5,"settings":{}}})",
      R"({"code":0,"data":{"version":"3","settings":{}}})",
      R"({"code":0,"data":{"version":3,"settings":[]}})",
      R"({"code":1002,"data":{"version":3,"settings":{}}})",
      R"(not json)",
  };
  // The same object is used for the whole loop and starts at version -1, so a body accepted by
  // mistake would show at once. The bodies cover a negative, a fractional and a text version,
  // settings that are not an object, an error code and text that is not JSON.
  for (const QByteArray& body : bodies) {
    peer.setHandler([body](const PeerRequest&) { return PeerResponse::json(body); });
    settings->load();
    ASSERT_TRUE(TestPeer::waitFor([this] { return !settings->isBusy(); }));
    EXPECT_EQ(settings->version(), -1) << body.toStdString();
  }
  // Here the connection is dropped without a reply; the load must still end and leave the busy
  // state.
  peer.setHandler([](const PeerRequest&) { PeerResponse r; r.drop = true; return r; });
  settings->load();
  ASSERT_TRUE(TestPeer::waitFor([this] { return !settings->isBusy(); }));
  EXPECT_FALSE(settings->isLoaded());
}

TEST_F(GeneralSettingsTest, SaveSendsTheWholeObjectWithTheBaseVersion) {
  loadNow();
  expectedCodes = 1;
  settings->setChatFontSize("small", record());
  EXPECT_TRUE(settings->isBusy());
  ASSERT_TRUE(settle());
  ASSERT_EQ(codes, std::vector<int>{0});
  const auto puts = sent("PUT");
  ASSERT_EQ(puts.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(puts[0].body).object();
  // The PUT names version 7, the one loaded, which lets the server detect that someone else saved
  // in between. The new version 8 is taken from the reply.
  EXPECT_EQ(body.value("base_version").toInteger(), 7);
  const QJsonObject sentSettings = body.value("settings").toObject();
  EXPECT_EQ(sentSettings.value("chat_font_size").toString(), "small");
  EXPECT_EQ(sentSettings.value("extra").toObject().value("keep").toInt(), 1);  // unknown keys survive
  EXPECT_EQ(sentSettings.value("theme").toString(), "dark");
  EXPECT_FALSE(puts[0].body.contains('\n'));  // compact JSON
  EXPECT_EQ(settings->version(), 8);
  EXPECT_EQ(settings->chatFontSize(), "small");
  EXPECT_EQ(settings->settings(), sentSettings);  // the sent copy, not an echo
}

TEST_F(GeneralSettingsTest, SavesThatSendNothingAnswerZeroAtOnce) {
  settings->setTheme(ThemePreference::Light, record());  // never loaded
  // The codes are compared without waiting in between, so these answers must come before the
  // setter returns.
  EXPECT_EQ(codes, std::vector<int>{0});
  loadNow();
  settings->setTheme(ThemePreference::Dark, record());  // already stored
  settings->setChatFontSize("large", record());
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
  serverSettings = R"({"theme":"sepia"})";
  loadNow();
  // The comparison uses the value as it is read, not the stored text: "sepia" already counts as
  // system, so nothing is sent and the odd text stays on the server.
  settings->setTheme(ThemePreference::System, record());  // "sepia" reads as system
  EXPECT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes.back(), 0);
  EXPECT_TRUE(sent("PUT").isEmpty());
}

TEST_F(GeneralSettingsTest, SecondSetterWhileTheFirstIsInFlightIsDropped) {
  loadNow();
  expectedCodes = 2;
  settings->setEmojiAutoplay(true, record());
  settings->setConvListMode("compact", record());
  // The single 0 belongs to the second setter, whose change is dropped although it reports 0. The
  // first setter's code follows once its reply is in, which is why two codes are expected.
  EXPECT_EQ(codes, std::vector<int>{0});  // the second answered at once
  ASSERT_TRUE(settle());
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  EXPECT_EQ(sent("PUT").size(), 1);
  EXPECT_TRUE(settings->emojiAutoplay());
  EXPECT_EQ(settings->convListMode(), "standard");
}

TEST_F(GeneralSettingsTest, ValuesOutsideTheListsAreRefusedWith1001) {
  loadNow();
  settings->setConvListMode("dense", record());
  settings->setChatFontSize("huge", record());
  settings->setTranslationTarget("ja", record());
  // The values are refused before a request is made, so the codes are there at once and the object
  // does not become busy.
  EXPECT_EQ(codes, (std::vector<int>{1001, 1001, 1001}));
  EXPECT_TRUE(sent("PUT").isEmpty());
  EXPECT_FALSE(settings->isBusy());
}

TEST_F(GeneralSettingsTest, EmptyTranslationTargetIsStoredAsAnEmptyString) {
  serverSettings = R"({"desktop_translation_target":"fr"})";
  loadNow();
  expectedCodes = 1;
  settings->setTranslationTarget("", record());
  ASSERT_TRUE(settle());
  EXPECT_EQ(codes, std::vector<int>{0});
  const QJsonObject sentSettings = QJsonDocument::fromJson(sent("PUT")[0].body).object().value("settings").toObject();
  // The type is checked first because toString() also gives an empty string for a missing or null
  // value, which would hide a key that was left out.
  ASSERT_TRUE(sentSettings.value("desktop_translation_target").isString());
  EXPECT_EQ(sentSettings.value("desktop_translation_target").toString(), "");
}

TEST_F(GeneralSettingsTest, ConflictReportsAndReloads) {
  loadNow();
  changes = 0;
  putReply = PeerResponse::envelope(1006);
  serverSettings = R"({"theme":"light"})";
  serverVersion = 12;
  expectedCodes = 1;
  // The stored theme is dark, so choosing system is a real change and causes a PUT. After the
  // conflict the theme is light: the server's value replaces both the old one and the refused one.
  settings->setTheme(ThemePreference::System, record());
  ASSERT_TRUE(settle());
  EXPECT_EQ(codes, std::vector<int>{1006});
  EXPECT_EQ(settings->version(), 12);
  EXPECT_EQ(settings->theme(), ThemePreference::Light);
  EXPECT_EQ(sent("GET").size(), 2);
  EXPECT_EQ(changes, 3);  // save started, reload started, reload finished
}

TEST_F(GeneralSettingsTest, SaveReplyOutcomes) {
  // A reply with code 0 but no numeric version is reported as 1003 and followed by a reload, since
  // the save may have happened and the current version is unknown. Another server code is passed
  // on, and a dropped connection gives -1; neither of these reloads.
  struct Case {
    PeerResponse reply;
    int code;
    bool reloads;
    bool stored;
  };
  PeerResponse drop;
  drop.drop = true;
  const Case cases[] = {
      {PeerResponse::envelope(0, R"({"version":9})"), 0, false, true},
      {PeerResponse::envelope(0, R"({"version":"9"})"), 1003, true, false},
      {PeerResponse::envelope(0), 1003, true, false},
      {PeerResponse::envelope(4001), 4001, false, false},
      {drop, -1, false, false},
  };
  for (const Case& c : cases) {
    serverVersion = 7;
    // Each case starts from a fresh load at version 7, or the 9 stored by the first case would
    // carry over. The request log is cleared afterwards so that a GET found later can only be the
    // reload.
    loadNow();
    peer.clearRequests();
    codes.clear();
    putReply = c.reply;
    expectedCodes = 1;
    // Flipping the current value makes sure the setter has something to send.
    settings->setEmojiAutoplay(!settings->emojiAutoplay(), record());
    ASSERT_TRUE(settle());
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], c.code);
    EXPECT_EQ(sent("GET").size(), c.reloads ? 1 : 0) << c.code;
    EXPECT_EQ(settings->version(), c.stored ? 9 : 7) << c.code;
  }
}

TEST_F(GeneralSettingsTest, LoadsAskedForDuringASaveRunOnceAfterIt) {
  loadNow();
  peer.clearRequests();
  expectedCodes = 1;
  settings->setChatFontSize("small", record());
  settings->load();
  settings->load();
  ASSERT_TRUE(settle());
  // Two loads asked for during the save are merged into one that runs after it. Waiting for idle
  // lets that queued load finish before the requests are counted.
  ASSERT_TRUE(TestPeer::waitFor([this] { return settings->isIdle(); }));
  EXPECT_EQ(sent("GET").size(), 1);
  EXPECT_EQ(sent("PUT").size(), 1);
}

TEST_F(GeneralSettingsTest, RepliesAfterResetOrDestructionAreIgnored) {
  // Counts replies the client has finished handling, whether or not anyone was told.
  int finished = 0;
  // The client's own network manager is watched because the settings object stays silent about
  // ignored replies. The count shows that a reply did arrive, so the later checks do not pass
  // merely by being early.
  auto* manager = api->findChild<QNetworkAccessManager*>();
  ASSERT_NE(manager, nullptr);
  QObject::connect(manager, &QNetworkAccessManager::finished, [&finished] { ++finished; });

  loadNow();
  settings->setTheme(ThemePreference::Light, record());
  // This is the object's own reset(), which forgets the loaded state while the PUT is under way.
  // The settings.reset() further down is the smart pointer's and destroys the object.
  settings->reset();
  EXPECT_FALSE(settings->isLoaded());
  EXPECT_FALSE(settings->isBusy());
  const int changesAfterReset = changes;
  ASSERT_TRUE(TestPeer::waitFor([&finished] { return finished == 2; }));  // the PUT's reply arrived
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(changes, changesAfterReset);
  EXPECT_FALSE(settings->isLoaded());

  settings->load();
  settings.reset();  // destroyed with a request in flight
  // The third reply is the GET whose receiver is gone; the test passes if handling it touches
  // nothing of the destroyed object.
  ASSERT_TRUE(TestPeer::waitFor([&finished] { return finished == 3; }));
  EXPECT_EQ(sent("GET").size(), 2);
}

}  // namespace
}  // namespace pellumo::desktop
