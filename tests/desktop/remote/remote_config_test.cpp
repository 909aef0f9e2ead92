/*
 * Runs RemoteConfig against a local HTTP peer that answers with signed envelopes, and checks what
 * reaches the payload, the interface texts, the cache files and the changed signal. A test sets
 * the answer with serve(), fetches, and waits until no request is in flight. Cache and
 * closed-banner files are written on another thread, so tests call waitUntilWritten() or destroy
 * the configuration before they read those files. Configurations made in one test share the
 * folder, the API client and the I18n object, which is how a restart or a change of language is
 * played through.
 */
#include "desktop/remote/remote_config.h"

#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/remote/remote_test_support.h"
#include "tests/support/test_peer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Kept as text because the signature covers these exact bytes, and the cache is later compared
// with them. The "bad signature" case replaces "Ship it", so that text has to stay in here.
const QString kPayload = QStringLiteral(
    R"({"revision":5,"texts":{"chat.send":"Ship it"},"limits":{"file_max_mb":1536},)"
    R"("banners":[{"id":"b1","text":"Maintenance","level":"warn"}]})");

// The payload travels as a JSON string and not as a nested object: Qt would write an object out
// again with its own key order, and the signature would no longer match. The etag stands beside
// the signed payload, not in it.
QByteArray envelopeJson(const SignedEnvelope& envelope, const QString& etag)
{
    return QJsonDocument(QJsonObject{{"payload", envelope.payload},
                                     {"sig", envelope.sig},
                                     {"kid", envelope.kid},
                                     {"etag", etag}})
        .toJson(QJsonDocument::Compact);
}

class RemoteConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        ASSERT_TRUE(peer.start());
        // The client needs the peer's address, so the peer has to be started first.
        api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
        dir = test::scratchDir("config");
    }

    // Builds a configuration over the fixture's folder, API client, keys and I18n. A second call
    // in the same test acts like a restart of the program. The space in "dev 1" makes the query
    // tests cover escaping.
    std::unique_ptr<RemoteConfig> make(const QString& language = "en")
    {
        RemoteConfig::Client client{"windows", 202612071125, "dev 1", language};
        auto config = std::make_unique<RemoteConfig>(*api, dir, signer.keys(), client);
        config->bindI18n(&i18n);
        return config;
    }

    // Sets the answer for later requests and takes the place of the one set before. A delay keeps
    // a request in flight long enough for a test to act during it.
    void serve(const QByteArray& data, int delayMs = 0)
    {
        PeerResponse response = PeerResponse::envelope(0, data);
        response.delayMs = delayMs;
        peer.route("GET", "/v1/app/config", response);
    }

    // The request counts as in flight as soon as fetch() returns, so the wait cannot end before
    // the answer. A failed ASSERT leaves this helper, not the test that called it.
    void fetchAndWait(RemoteConfig& config)
    {
        config.fetch();
        ASSERT_TRUE(TestPeer::waitFor([&] { return !config.isRequestInFlight(); }));
    }

    QString cachePath(const QString& name = "config.json") const { return dir + "/" + name; }

    // Configurations are locals of the tests and so are gone before these members, which make()
    // hands to them.
    test::TestSigner signer;
    TestPeer peer;
    std::unique_ptr<ApiClient> api;
    QString dir;
    I18n i18n;
};

TEST_F(RemoteConfigTest, ValidSignedConfigIsCachedAndApplied)
{
    auto config = make();
    QSignalSpy changed(config.get(), &RemoteConfig::changed);
    serve(envelopeJson(signer.envelope("config", kPayload), "e1"));
    fetchAndWait(*config);

    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(config->payload().revision, 5);
    EXPECT_EQ(config->fileMaxMb(), 1536);
    EXPECT_EQ(i18n.remoteTexts.value("chat.send"), "Ship it");
    ASSERT_EQ(config->visibleBanners().size(), 1);
    EXPECT_EQ(config->etag(), "e1");

    // Without this wait the file might not be there yet when it is read.
    ASSERT_TRUE(config->waitUntilWritten());
    const QJsonObject cache = QJsonDocument::fromJson(test::readFile(cachePath())).object();
    EXPECT_EQ(cache.value("payload").toString(), kPayload);  // byte for byte as signed
    EXPECT_EQ(cache.value("etag").toString(), "e1");
    // The language is stored because the texts fit that language alone;
    // CacheOfAnotherLanguageAppliesWithoutTexts relies on it.
    EXPECT_EQ(cache.value("lang").toString(), "en");

    const PeerRequest request = peer.requestsTo("/v1/app/config").first();
    // The space in the device id becomes %20, and there is no etag because nothing has been
    // received yet.
    EXPECT_EQ(request.query, "platform=windows&build=202612071125&device_id=dev%201");

    // A second start replays the cache before the network answers.
    auto replay = make();
    replay->loadCache();
    EXPECT_TRUE(replay->isLoaded());
    EXPECT_EQ(replay->payload().revision, 5);
    EXPECT_EQ(replay->etag(), "e1");
}

// A name for failure messages, and a function that builds the answer with the test's own signer,
// so that the keys match unless a case breaks them on purpose.
struct BadEnvelope {
    const char* what;
    std::function<QByteArray(const test::TestSigner&)> build;
};

// Answers that must be refused both from the network and from the cache file. Those built with
// envelopeJson carry the etag "x", so one accepted by mistake would show in etag() as well as in
// the payload.
std::vector<BadEnvelope> badEnvelopes()
{
    return {
        {"bad signature",
         [](const test::TestSigner& s) {
             SignedEnvelope e = s.envelope("config", kPayload);
             // Changed after signing: the JSON stays valid and the signature no longer fits it.
             e.payload.replace("Ship it", "Ship IT");
             return envelopeJson(e, "x");
         }},
        {"unknown key id",
         [](const test::TestSigner& s) {
             SignedEnvelope e = s.envelope("config", kPayload);
             e.kid = "99999999";
             return envelopeJson(e, "x");
         }},
        {"wrong kind", [](const test::TestSigner& s) { return envelopeJson(s.envelope("resource", kPayload), "x"); }},
        {"truncated signature",
         [](const test::TestSigner& s) {
             SignedEnvelope e = s.envelope("config", kPayload);
             e.sig.chop(8);
             return envelopeJson(e, "x");
         }},
        {"truncated payload",
         [](const test::TestSigner& s) {
             SignedEnvelope e = s.envelope("config", kPayload);
             e.payload.chop(10);
             return envelopeJson(e, "x");
         }},
        {"no signature member",
         [](const test::TestSigner& s) {
             // Written out by hand because envelopeJson always adds a "sig" member.
             return QJsonDocument(QJsonObject{{"payload", kPayload}, {"kid", s.kid()}}).toJson(QJsonDocument::Compact);
         }},
        {"signed non-object payload",
         [](const test::TestSigner& s) { return envelopeJson(s.envelope("config", "[1]"), "x"); }},
        {"signed, longer than an answer may be",
         [](const test::TestSigner& s) {
             // Past the bound, and past the few members a cache file adds to an answer.
             const QString text(int(RemoteConfig::kMaxAnswerBytes) + 16 * 1024, QLatin1Char('x'));
             // Key, kind and signature are right and the revision is newer, so the length is the
             // one ground for refusing it.
             return envelopeJson(s.envelope("config", QStringLiteral(R"({"revision":6,"texts":{"chat.send":"%1"}})").arg(text)), "x");
         }},
    };
}

TEST_F(RemoteConfigTest, RejectedRepliesChangeNothing)
{
    auto config = make();
    // A good configuration comes first, so that each refused answer has a payload, an etag and a
    // file it could spoil.
    serve(envelopeJson(signer.envelope("config", kPayload), "e1"));
    fetchAndWait(*config);
    ASSERT_TRUE(config->waitUntilWritten());
    const QByteArray cacheBefore = test::readFile(cachePath());
    // Created after the good fetch, so its count starts at zero.
    QSignalSpy changed(config.get(), &RemoteConfig::changed);

    for (const BadEnvelope& bad : badEnvelopes()) {
        serve(bad.build(signer));
        fetchAndWait(*config);
        EXPECT_EQ(changed.size(), 0) << bad.what;
        EXPECT_EQ(config->payload().revision, 5) << bad.what;
        EXPECT_EQ(config->etag(), "e1") << bad.what;
        // No write is expected, but waiting makes sure that a late one would be seen in the
        // comparison below.
        ASSERT_TRUE(config->waitUntilWritten());
        EXPECT_EQ(test::readFile(cachePath()), cacheBefore) << bad.what;
    }
}

TEST_F(RemoteConfigTest, BadCachedFileIsDeleted)
{
    for (const BadEnvelope& bad : badEnvelopes()) {
        // A cache file is the server's answer with a "lang" member added. It matches the language
        // of make(), so the language cannot be what gets the file rejected.
        QJsonObject cache = QJsonDocument::fromJson(bad.build(signer)).object();
        cache.insert("lang", "en");
        ASSERT_TRUE(test::writeFile(cachePath(), QJsonDocument(cache).toJson()));
        auto config = make();
        QSignalSpy changed(config.get(), &RemoteConfig::changed);
        config->loadCache();
        EXPECT_FALSE(QFile::exists(cachePath())) << bad.what;
        EXPECT_FALSE(config->isLoaded()) << bad.what;
        EXPECT_EQ(changed.size(), 0) << bad.what;
    }
}

// A broken-off file, an empty object and a list are ignored and stay byte for byte as they were.
// In the test above, a file whose envelope fails the check is deleted.
TEST_F(RemoteConfigTest, UnreadableCacheIsLeftAlone)
{
    for (const QByteArray& text : {QByteArray("{\"payload\":\"{}\",\"si"), QByteArray("{}"), QByteArray("[1]")}) {
        ASSERT_TRUE(test::writeFile(cachePath(), text));
        auto config = make();
        config->loadCache();
        EXPECT_FALSE(config->isLoaded());
        EXPECT_EQ(test::readFile(cachePath()), text);
    }
}

TEST_F(RemoteConfigTest, UnchangedKeepsTheCacheByteIdentical)
{
    auto config = make();
    serve(envelopeJson(signer.envelope("config", kPayload), "e1"));
    fetchAndWait(*config);
    ASSERT_TRUE(config->waitUntilWritten());
    const QByteArray cacheBefore = test::readFile(cachePath());
    // The time is compared as well as the bytes, because rewriting the same content would not show
    // in the bytes.
    const QDateTime modified = QFileInfo(cachePath()).lastModified();
    QSignalSpy changed(config.get(), &RemoteConfig::changed);

    serve(R"({"unchanged":true})");
    fetchAndWait(*config);
    EXPECT_EQ(changed.size(), 0);
    ASSERT_TRUE(config->waitUntilWritten());
    EXPECT_EQ(test::readFile(cachePath()), cacheBefore);
    EXPECT_EQ(QFileInfo(cachePath()).lastModified(), modified);
    EXPECT_EQ(config->etag(), "e1");
    // The etag of the stored answer goes along with the second request; that is what lets a server
    // reply "unchanged".
    EXPECT_EQ(peer.requestsTo("/v1/app/config").last().query,
              "platform=windows&build=202612071125&device_id=dev%201&etag=e1");
}

TEST_F(RemoteConfigTest, CacheOfAnotherLanguageAppliesWithoutTexts)
{
    {
        // The inner scope destroys the German configuration, and that finishes its pending write,
        // so the file is there for the next one.
        auto config = make("de");
        serve(envelopeJson(signer.envelope("config", kPayload), "e1"));
        fetchAndWait(*config);
    }
    auto config = make("en");
    config->loadCache();
    EXPECT_TRUE(config->isLoaded());
    EXPECT_TRUE(config->payload().texts.isEmpty());
    // The I18n object is shared with the configuration before, so loading must also clear the
    // texts that one had put in.
    EXPECT_TRUE(i18n.remoteTexts.isEmpty());
    EXPECT_EQ(config->fileMaxMb(), 1536);
    // With "e1" sent along, the server could answer "unchanged" and the English texts would never
    // arrive. An empty etag asks for the full answer, while limits from the cache apply right
    // away.
    EXPECT_TRUE(config->etag().isEmpty());
    serve(R"({"unchanged":true})");
    fetchAndWait(*config);
    EXPECT_FALSE(peer.requestsTo("/v1/app/config").last().query.contains("etag"));
}

TEST_F(RemoteConfigTest, FetchesWhileInFlightCollapseIntoOne)
{
    auto config = make();
    // The delay keeps the first request open while the other three calls come in. They are
    // remembered as one follow-up, so four calls make two requests.
    serve(envelopeJson(signer.envelope("config", kPayload), "e1"), 100);
    config->fetch();
    config->fetch();
    config->fetch();
    config->fetch();
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/app/config").size() == 2; }));
    // Nothing is in flight once the follow-up has answered, so no third request can come.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !config->isRequestInFlight(); }));
    EXPECT_EQ(peer.requestsTo("/v1/app/config").size(), 2);
}

TEST_F(RemoteConfigTest, AccountSwitchDropsTheStaleReplyAndAsksAgain)
{
    auto config = make();
    // The first request leaves without a token and is still waiting for its answer when the
    // account changes.
    serve(envelopeJson(signer.envelope("config", kPayload), "e1"), 100);
    config->fetch();
    QSignalSpy changed(config.get(), &RemoteConfig::changed);
    config->setAccount("tok-a", "u1");
    EXPECT_EQ(api->bearerToken(), "tok-a");
    EXPECT_EQ(config->cacheFileName(), RemoteConfig::cacheFileNameFor("tok-a", "u1"));
    EXPECT_EQ(changed.size(), 1);  // nothing cached for this account yet

    // Both conditions are needed: the second request must have been sent, and it must have been
    // answered.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/app/config").size() == 2 && !config->isRequestInFlight(); }));
    // Only the second reply (with the new token) was applied, into the account's file.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(peer.requestsTo("/v1/app/config").last().header("authorization"), "Bearer tok-a");
    ASSERT_TRUE(config->waitUntilWritten());
    EXPECT_TRUE(QFile::exists(cachePath(config->cacheFileName())));
    // The file for the signed-out state stays absent, so the stale answer was not stored there
    // either.
    EXPECT_FALSE(QFile::exists(cachePath()));
}

// A fetch made stale never answers: the next fetch asks at once instead of waiting on it.
TEST_F(RemoteConfigTest, AFetchMadeStaleLetsTheNextFetchAsk)
{
    auto config = make();
    serve(envelopeJson(signer.envelope("config", kPayload), "e1"), 200);
    QSignalSpy changed(config.get(), &RemoteConfig::changed);
    config->fetch();
    // Waits until the peer has seen the first request, so that the total of two further down is
    // certain.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/app/config").size() == 1; }));
    api->invalidateRequests();
    // The dropped request will bring no answer that could end it, so it must stop counting as in
    // flight at once; otherwise the next fetch would wait for it forever.
    EXPECT_FALSE(config->isRequestInFlight());
    config->fetch();
    EXPECT_TRUE(config->isRequestInFlight());
    ASSERT_TRUE(TestPeer::waitFor([&] { return !config->isRequestInFlight(); }));
    EXPECT_EQ(peer.requestsTo("/v1/app/config").size(), 2);
    // One signal for two requests: the answer to the dropped one is not applied.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(config->isLoaded());
}

TEST_F(RemoteConfigTest, SetAccountRules)
{
    auto config = make();
    QSignalSpy changed(config.get(), &RemoteConfig::changed);
    config->setAccount("", "");
    EXPECT_EQ(changed.size(), 0);  // same token (none) and same file

    config->setAccount("t1", "u1");
    EXPECT_EQ(changed.size(), 1);
    // The user stays the same, so the new token reaches the client without a changed signal.
    config->setAccount("t2", "u1");  // token refresh only
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(api->bearerToken(), "t2");
    // Without a token the user id does not matter, and the signed-out file is used.
    config->setAccount("", "u1");
    EXPECT_EQ(config->cacheFileName(), "config.json");

    const QString a = RemoteConfig::cacheFileNameFor("same", "u1");
    const QString b = RemoteConfig::cacheFileNameFor("same", "u2");
    // "config-" has 7 characters, the SHA-256 in hex 64 and ".json" 5, which makes 76.
    EXPECT_EQ(a.size(), 76);
    EXPECT_NE(a, b);
    // Without a user id the name is made from the hash of "token/" and the token. The token itself
    // does not appear in the file name.
    const QByteArray tokenHash = QCryptographicHash::hash("token/tk", QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(RemoteConfig::cacheFileNameFor("tk", ""), "config-" + tokenHash + ".json");
}

TEST_F(RemoteConfigTest, ActivationRefetchesAfterFiveMinutes)
{
    auto config = make();
    qint64 now = 1000000;
    // The clock reads the local variable by reference, so the test moves time by changing it.
    config->setClock([&] { return now; });
    serve(R"({"unchanged":true})");
    fetchAndWait(*config);
    const auto requests = [&] { return peer.requestsTo("/v1/app/config").size(); };
    ASSERT_EQ(requests(), 1);

    // One millisecond short of the 300000 after which coming to the front asks again.
    now += 299999;
    config->onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(config->isRequestInFlight());
    now += 1;
    // The time is up now, but going inactive is no reason to fetch.
    config->onApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(config->isRequestInFlight());
    config->onApplicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(TestPeer::waitFor([&] { return requests() == 2 && !config->isRequestInFlight(); }));

    // The elapsed time is now negative. That counts as due; otherwise a clock set far back would
    // stop refetching until it had caught up.
    now -= 10;  // the clock went back
    config->onApplicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(TestPeer::waitFor([&] { return requests() == 3 && !config->isRequestInFlight(); }));

    // With nothing in flight the switch itself sends no request: the total rises from 3 to 4 with
    // the activation, although no time has passed on the test clock.
    config->setAccount("t", "u");  // after a switch the first activation always fetches
    ASSERT_TRUE(TestPeer::waitFor([&] { return !config->isRequestInFlight(); }));
    config->onApplicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(TestPeer::waitFor([&] { return requests() == 4 && !config->isRequestInFlight(); }));
}

TEST_F(RemoteConfigTest, BannersCloseExpireAndArmTheTimer)
{
    const qint64 now = 1700000000000;
    // One banner ended a millisecond ago, the others end in 30 and 40 days, so the next expiry is
    // 30 days away.
    const QString payload = QStringLiteral(R"({"banners":[{"id":"old","text":"t","end_at":%1},)"
                                           R"({"id":"soon","text":"t","end_at":%2},{"id":"far","text":"t","end_at":%3}]})")
                                .arg(now - 1)
                                .arg(now + 30LL * 24 * 3600 * 1000)
                                .arg(now + 40LL * 24 * 3600 * 1000);
    auto config = make();
    config->setClock([&] { return now; });
    serve(envelopeJson(signer.envelope("config", payload), "e"));
    fetchAndWait(*config);
    QStringList visible;
    for (const RemoteBanner& b : config->visibleBanners())
        visible << b.id;
    EXPECT_EQ(visible, (QStringList{"soon", "far"}));
    EXPECT_TRUE(config->bannerTimer()->isActive());
    // 24 days in milliseconds. The 30 days to the next expiry are 2592000000, more than the
    // 2147483647 that the timer's int can hold, so the wait is capped and not overflowed.
    EXPECT_EQ(config->bannerTimer()->interval(), 2073600000);

    QSignalSpy changed(config.get(), &RemoteConfig::changed);
    // Closing the same banner twice and closing an empty id add nothing: there is one signal, and
    // the file lists "soon" once.
    config->closeBanner("soon");
    config->closeBanner("soon");
    config->closeBanner("");
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(config->visibleBanners().size(), 1);
    ASSERT_TRUE(config->waitUntilWritten());
    EXPECT_EQ(test::readFile(dir + "/banners_closed.json"), "[\"soon\"]");
}

TEST_F(RemoteConfigTest, ClosedBannerListKeepsTheNewest200)
{
    auto config = make();
    // Ids 0 to 200 are 201 in number, so the oldest, "0", is dropped and "1" becomes the first.
    for (int i = 0; i < 201; ++i)
        config->closeBanner(QString::number(i));
    EXPECT_EQ(config->closedBannerIds().size(), 200);
    EXPECT_EQ(config->closedBannerIds().first(), "1");
    ASSERT_TRUE(config->waitUntilWritten());
    // The closed list is read when the configuration is made; loadCache() is not needed for it.
    auto reloaded = make();
    EXPECT_EQ(reloaded->closedBannerIds(), config->closedBannerIds());
}

// Closing banners and caching an answer write on another thread: what was asked last is what
// stays, also when the configuration goes at once.
TEST_F(RemoteConfigTest, TheLastCacheAndClosedBannersAreWrittenBeforeTheConfigurationGoes)
{
    {
        auto config = make();
        serve(envelopeJson(signer.envelope("config", kPayload), "e1"));
        fetchAndWait(*config);
        // Fifty changes in quick succession with no wait after them: the end of the scope has to
        // finish the writing, and the file must hold the last state, not one in between.
        for (int i = 0; i < 50; ++i)
            config->closeBanner(QStringLiteral("id-%1").arg(i));
    }
    const QJsonObject cache = QJsonDocument::fromJson(test::readFile(cachePath())).object();
    EXPECT_EQ(cache.value("payload").toString(), kPayload);
    EXPECT_EQ(cache.value("etag").toString(), "e1");
    const QJsonArray closed = QJsonDocument::fromJson(test::readFile(dir + "/banners_closed.json")).array();
    ASSERT_EQ(closed.size(), 50);
    EXPECT_EQ(closed.last().toString(), "id-49");
}

}  // namespace
}  // namespace pellumo::desktop
