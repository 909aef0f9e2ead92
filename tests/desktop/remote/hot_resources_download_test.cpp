/*
 * Tests how one kind of resource pack is checked for, downloaded, verified and installed. check()
 * fetches the signed list from the peer and picks an entry, download() fetches the archive, and a
 * good one becomes the pending version, which a later instance activates on trial. What passes
 * from one instance to the next lies in the folder under `root`. Some tests call download() with a
 * HotPack of their own, which leaves out the list and its signature. Work ends in the event loop,
 * so each test waits for the flags or a signal before it looks at results.
 */
#include "desktop/remote/hot_resources.h"

#include "desktop/host/api_client.h"
#include "desktop/host/driven_clock.h"
#include "tests/desktop/remote/remote_test_support.h"
#include "tests/support/peer_replies.h"
#include "tests/support/peer_thread.h"
#include "tests/support/test_peer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace pellumo::desktop {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// The capital letters and the unknown key are there to be changed: the installed file has the
// colour in lower case and no "notAToken".
const QByteArray kTheme = R"({"light":{"brand":"#AA0000","notAToken":5},"dark":{}})";

// Builds the payload of a list entry whose digest and size really match `archive`. Tests that need
// a bad entry change a field afterwards, before signing or after it.
QJsonObject entry(const QString& kind, qint64 version, const QString& url, const QByteArray& archive)
{
    return {{"kind", kind},
            {"version", version},
            {"url", url},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())},
            {"size", archive.size()}};
}

// HotResources instances are locals of the tests, so they are gone before the client and the peer
// are destroyed.
class HotDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        ASSERT_TRUE(peer.start());
        api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
        root = test::scratchDir("hot-dl");
        themeZip = test::buildZip({{"theme.json", kTheme}, {"icons/send@2x.png", "png"}});
    }

    // Each call makes a new instance over the same `root`. A second call therefore acts like the
    // next start of the program and finds the state the first one left. The last argument is the
    // build that "min_build" is compared with.
    std::unique_ptr<HotResources> make(const QString& kind = "theme")
    {
        return std::make_unique<HotResources>(kind, root, signer.keys(), "windows", 202612071125);
    }

    // The `kind` here is the one the signature is made for, not the pack kind inside the payload.
    // The signature covers the exact payload text, so the text is sent as a string and must not be
    // formatted again.
    QJsonObject signedEntry(const QJsonObject& payload, const QString& kind = "resource") const
    {
        const SignedEnvelope e = signer.envelope(kind, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        return {{"payload", e.payload}, {"sig", e.sig}, {"kid", e.kid}};
    }

    void serveList(const QJsonArray& packs)
    {
        peer.route("GET", "/v1/app/resources",
                   PeerResponse::envelope(0, QJsonDocument(QJsonObject{{"packs", packs}}).toJson(QJsonDocument::Compact)));
    }

    // The list, answered after 200 ms, names an "i18n" pack of version 3 at a URL no download may
    // take: a check that reads it fails that version.
    void serveSlowListOfABadI18nPack()
    {
        PeerResponse slowList = PeerResponse::envelope(
            0, QJsonDocument(QJsonObject{{"packs", QJsonArray{signedEntry(entry("i18n", 3, "ftp://example.com/a.zip", themeZip))}}})
                   .toJson(QJsonDocument::Compact));
        slowList.delayMs = 200;
        peer.route("GET", "/v1/app/resources", slowList);
    }

    // Runs one check and waits until the instance has settled (list answered, download over).
    void checkAndWait(HotResources& hot)
    {
        hot.check(*api, QUrl(peer.httpUrl()));
        // Both flags are needed. A download starts from the list's answer, so isDownloading() is
        // still false while the list is on its way, and isChecking() turns false with the archive
        // still to come.
        ASSERT_TRUE(TestPeer::waitFor([&] { return !hot.isChecking() && !hot.isDownloading(); }, 10000));
    }

    test::TestSigner signer;
    TestPeer peer;
    std::unique_ptr<ApiClient> api;
    QString root;
    QByteArray themeZip;
};

TEST_F(HotDownloadTest, SignedPackDownloadsVerifiesAndInstallsAsPending)
{
    peer.route("GET", "/v1/files/theme7.zip", PeerResponse::json(themeZip));
    serveList({signedEntry(entry("theme", 7, "/v1/files/theme7.zip", themeZip))});
    auto hot = make();
    QSignalSpy ready(hot.get(), &HotResources::pendingReady);
    checkAndWait(*hot);

    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready.first().first().toLongLong(), 7);
    EXPECT_EQ(hot->pending(), 7);
    // The archive also holds an icon, which isn't installed for a theme.
    EXPECT_EQ(test::folderFiles(hot->pendingDir()).keys(), QStringList{"theme.json"});
    // The file is written anew from what was understood of it, not copied: keys are sorted, the
    // colour is in lower case and the unknown key is gone.
    EXPECT_EQ(test::readFile(hot->pendingDir() + "/theme.json"), R"({"dark":{},"light":{"brand":"#aa0000"}})");
    EXPECT_FALSE(QFile::exists(hot->kindDir() + "/download.part"));
    EXPECT_EQ(QJsonDocument::fromJson(test::readFile(hot->kindDir() + "/state.json")).object().value("pending").toInteger(), 7);

    const PeerRequest list = peer.requestsTo("/v1/app/resources").first();
    // Platform and build are the values that make() passed in.
    EXPECT_EQ(list.query, "platform=windows&build=202612071125");
    const PeerRequest download = peer.requestsTo("/v1/files/theme7.zip").first();
    // The download goes out without the account's credentials.
    EXPECT_TRUE(download.header("authorization").isEmpty());

    // The next start activates it on trial; a run that lasts commits it.
    auto next = make();
    next->activatePending();
    EXPECT_EQ(next->active(), 7);
    // Activated on trial, the version counts its launches. Until commitTrial() is called it isn't
    // accepted for good.
    EXPECT_EQ(next->trial(), 7);
    EXPECT_EQ(next->launches(), 1);
    EXPECT_EQ(next->themeJson().light.value("brand"), QColor("#aa0000"));
    next->commitTrial();
    // The instance is destroyed before the next one is made, so the zeros read below for trial and
    // launches come from what the commit wrote to the folder.
    next.reset();
    auto committed = make();
    committed->activatePending();
    EXPECT_EQ(committed->active(), 7);
    EXPECT_EQ(committed->trial(), 0);
    EXPECT_EQ(committed->launches(), 0);
}

TEST_F(HotDownloadTest, PicksTheFirstUsableEntryInListOrder)
{
    // Every archive address answers 404, so the chosen version shows in downloadFailed.
    QJsonObject broken = signedEntry(entry("theme", 2, "/v1/files/2", themeZip));
    // Changes the payload after signing, so the signature no longer fits. As the first entry for
    // this kind, version 20 would be taken if the signature weren't checked.
    broken["payload"] = broken["payload"].toString().replace("\"version\":2", "\"version\":20");
    QJsonObject tooBig = entry("theme", 21, "/v1/files/21", themeZip);
    // One byte over 50 * 1024 * 1024 = 52428800.
    tooBig["size"] = 52428801;
    QJsonObject futureBuild = entry("theme", 22, "/v1/files/22", themeZip);
    // One above the running build, so the entry is for later programs. "thisBuild" names exactly
    // the running build and is allowed.
    futureBuild["min_build"] = qint64(202612071126);
    QJsonObject thisBuild = entry("theme", 3, "/v1/files/3", themeZip);
    thisBuild["min_build"] = qint64(202612071125);
    serveList({
        QJsonValue("not an object"),
        broken,                                                          // signature broken
        signedEntry(entry("theme", 30, "/v1/files/30", themeZip), "config"),  // signed for another kind
        signedEntry(entry("i18n", 40, "/v1/files/40", themeZip)),        // other pack kind
        signedEntry(tooBig),
        signedEntry(futureBuild),
        signedEntry(entry("theme", 1, "/v1/files/1", themeZip)),         // not newer than pending
        signedEntry(thisBuild),
        signedEntry(entry("theme", 5, "/v1/files/5", themeZip)),
    });
    // With 1 already pending, the entry of version 1 offers nothing new and is passed over.
    ASSERT_TRUE(test::writeFile(root + "/theme/state.json", R"({"active":0,"pending":1})"));
    auto hot = make();
    QSignalSpy failed(hot.get(), &HotResources::downloadFailed);
    checkAndWait(*hot);
    ASSERT_EQ(failed.size(), 1);
    // Version 3 is taken although 5 is in the list too: the first usable entry wins, not the
    // highest version.
    EXPECT_EQ(failed.first().at(0).toLongLong(), 3);
    EXPECT_TRUE(hot->failed().contains(3));

    // The failed version is skipped for the rest of the run: the next check takes 5.
    checkAndWait(*hot);
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed.last().at(0).toLongLong(), 5);
}

// Each entry costs a signature check: a list of any length is looked at as far as its first
// kMaxListedPacks entries, the last of them still taken.
TEST_F(HotDownloadTest, EntriesPastTheListedBoundAreLeftUnread)
{
    peer.route("GET", "/v1/files/late.zip", PeerResponse::json(themeZip));
    // With one entry fewer than the bound before it, the theme pack is the last one looked at and
    // is installed. With as many as the bound, it lies one place too far and pending() stays 0.
    for (const int before : {HotResources::kMaxListedPacks - 1, HotResources::kMaxListedPacks}) {
        QJsonArray packs;
        // Properly signed but of another kind, so these entries take up places without being
        // chosen.
        const QJsonObject otherKind = signedEntry(entry("i18n", 40, "/v1/files/40", themeZip));
        for (int i = 0; i < before; ++i)
            packs.append(otherKind);
        packs.append(signedEntry(entry("theme", 9, "/v1/files/late.zip", themeZip)));
        serveList(packs);
        // A fresh folder for each pass. Otherwise version 9, pending from the first pass, would
        // still be there in the second.
        root = test::scratchDir("hot-bound");
        auto hot = make();
        // The peer counts requests over both passes, so each pass compares with the number at its
        // start.
        const qsizetype downloads = peer.requestsTo("/v1/files/late.zip").size();
        checkAndWait(*hot);
        const bool looked = before < HotResources::kMaxListedPacks;
        EXPECT_EQ(hot->pending(), looked ? 9 : 0) << before << " entries before it";
        EXPECT_EQ(peer.requestsTo("/v1/files/late.zip").size(), downloads + (looked ? 1 : 0)) << before << " entries before it";
    }
}

// A long list is read by the job that decodes the answer, away from the GUI thread: until that job
// has run, nothing of the list is taken; once it has, its pack is.
TEST_F(HotDownloadTest, LongListIsReadWhereItIsDecoded)
{
    std::vector<std::function<void()>> jobs;
    // Keeps the decoding jobs instead of running them, so the test decides when, and on which
    // thread, the answer is decoded.
    api->setDecodeRunner([&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); });
    peer.route("GET", "/v1/files/long.zip", PeerResponse::json(themeZip));
    QJsonArray packs;
    packs.append(signedEntry(entry("theme", 6, "/v1/files/long.zip", themeZip)));
    const QJsonObject otherKind = signedEntry(entry("i18n", 40, "/v1/files/40", themeZip));
    // Pads the list until it is longer than kDecodeAwayBytes, the size past which an answer is
    // handed to the runner. The wanted pack comes first and isn't affected by the padding.
    while (QJsonDocument(QJsonObject{{"packs", packs}}).toJson(QJsonDocument::Compact).size() <= ApiClient::kDecodeAwayBytes)
        packs.append(otherKind);
    serveList(packs);
    auto hot = make();
    hot->check(*api, QUrl(peer.httpUrl()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !jobs.empty(); }, 10000));
    EXPECT_TRUE(hot->isChecking());
    EXPECT_FALSE(hot->isDownloading());
    // Runs the job on a thread of its own, as a real runner would. join() waits for its end, and
    // the result is then taken up on this thread while waitFor() runs.
    std::thread worker(std::move(jobs.front()));
    worker.join();
    ASSERT_TRUE(TestPeer::waitFor([&] { return !hot->isChecking() && !hot->isDownloading(); }, 10000));
    EXPECT_EQ(hot->pending(), 6);
    EXPECT_EQ(peer.requestsTo("/v1/files/long.zip").size(), 1);
}

// The four kinds of pack check the one list at the same moment: one request goes out, its answer
// is read once, and each kind takes its own entry from it (here an address it refuses); a failed
// list reaches every kind; a check after the answer asks again.
TEST_F(HotDownloadTest, KindsCheckingAtOnceShareOneListRequest)
{
    const QStringList kinds{"i18n", "theme", "avatar_preset", "sticker"};
    QJsonArray packs;
    // Each kind gets a version of its own, 10 to 13, at an address that is refused. A kind that
    // reads its entry therefore reports exactly that version in downloadFailed, and no archive is
    // fetched.
    for (qsizetype i = 0; i < kinds.size(); ++i)
        packs.append(signedEntry(entry(kinds.at(i), 10 + i, "ftp://example.com/pack.zip", themeZip)));
    PeerResponse slowList = PeerResponse::envelope(0, QJsonDocument(QJsonObject{{"packs", packs}}).toJson(QJsonDocument::Compact));
    slowList.delayMs = 100;
    // The delay of ten minutes is never waited out, because the deadline runs on the driven clock,
    // which the test moves forward itself.
    PeerResponse stalled = slowList;  // cut off at the answers' deadline: a network error
    stalled.delayMs = 600000;
    DrivenClock clock;
    api->setDeadlineClock(&clock);
    PeerResponse refused = PeerResponse::envelope(1003);
    refused.delayMs = 100;
    PeerResponse page = PeerResponse::json("<html>", 502);
    page.delayMs = 100;
    const struct {
        const char* name;
        PeerResponse list;
        bool answered;
        bool cutOff;
    } cases[] = {{"answered", slowList, true, false},
                 {"cut off", stalled, false, true},
                 {"refused", refused, false, false},
                 {"not json", page, false, false}};
    for (const auto& c : cases) {
        root = test::scratchDir("hot-shared");
        peer.route("GET", "/v1/app/resources", c.list);
        std::vector<std::unique_ptr<HotResources>> hots;
        std::vector<std::unique_ptr<QSignalSpy>> failures;
        for (const QString& kind : kinds) {
            hots.push_back(make(kind));
            failures.push_back(std::make_unique<QSignalSpy>(hots.back().get(), &HotResources::downloadFailed));
        }
        const qsizetype before = peer.requestsTo("/v1/app/resources").size();
        for (const auto& hot : hots)
            hot->check(*api, QUrl(peer.httpUrl()));
        if (c.cutOff) {
            // The request has to reach the peer before the clock moves, so that its deadline is
            // already running and is the one that expires.
            ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/app/resources").size() > before; }, 10000));
            clock.advance(api->answerDeadlineFor({}));
        }
        ASSERT_TRUE(TestPeer::waitFor([&] {
            return std::none_of(hots.begin(), hots.end(), [](const auto& hot) { return hot->isChecking(); });
        }, 10000)) << c.name;
        // Four checks, one request, whatever the answer was.
        EXPECT_EQ(peer.requestsTo("/v1/app/resources").size(), before + 1) << c.name;
        for (std::size_t i = 0; i < hots.size(); ++i) {
            // An answered list gives one failure for each kind, its refused address. A failed list
            // ends the check without a signal.
            ASSERT_EQ(failures[i]->size(), c.answered ? 1 : 0) << c.name << " " << kinds.at(qsizetype(i)).toStdString();
            if (c.answered) {
                EXPECT_EQ(failures[i]->first().at(0).toLongLong(), qint64(10 + i)) << kinds.at(qsizetype(i)).toStdString();
            }
        }

        peer.route("GET", "/v1/app/resources", slowList);
        for (const auto& hot : hots)
            hot->check(*api, QUrl(peer.httpUrl()));
        ASSERT_TRUE(TestPeer::waitFor([&] {
            return std::none_of(hots.begin(), hots.end(), [](const auto& hot) { return hot->isChecking(); });
        }, 10000)) << c.name;
        // The second round needs a request of its own. This shows that neither an answer nor a
        // failure of the first round is kept for later checks.
        EXPECT_EQ(peer.requestsTo("/v1/app/resources").size(), before + 2) << c.name;
    }
    // `clock` is a local and goes before the fixture's client does, so the client has to let go of
    // it here.
    api->setDeadlineClock(nullptr);
}

// A request made stale (the account torn down) answers nobody: a kind that checks afterwards asks
// the list again instead of waiting on it.
TEST_F(HotDownloadTest, ACheckAfterTheRequestsWereMadeStaleAsksAgain)
{
    serveSlowListOfABadI18nPack();
    auto theme = make("theme");
    auto i18n = make("i18n");
    QSignalSpy failed(i18n.get(), &HotResources::downloadFailed);
    // This check sends the first request. Without the call to invalidateRequests(), the check of
    // `i18n` would join it and the count below would be 1.
    theme->check(*api, QUrl(peer.httpUrl()));
    api->invalidateRequests();
    i18n->check(*api, QUrl(peer.httpUrl()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !i18n->isChecking(); }, 10000));
    EXPECT_EQ(peer.requestsTo("/v1/app/resources").size(), 2);
    ASSERT_EQ(failed.size(), 1);
    // Version 3 can come only from the list, so the second request was answered and read by this
    // kind.
    EXPECT_EQ(failed.first().at(0).toLongLong(), 3);
}

// The kind whose own check was made stale is not left checking: its next check asks again.
TEST_F(HotDownloadTest, AKindWhoseCheckWasMadeStaleChecksAgain)
{
    serveSlowListOfABadI18nPack();
    auto i18n = make("i18n");
    QSignalSpy failed(i18n.get(), &HotResources::downloadFailed);
    i18n->check(*api, QUrl(peer.httpUrl()));
    // Waits until the request is really out, so that a check in progress is made stale and not one
    // that is still to be sent.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/app/resources").size() == 1; }));
    api->invalidateRequests();
    // No event loop runs between the two calls, so the flag has to be cleared within
    // invalidateRequests() itself.
    EXPECT_FALSE(i18n->isChecking());
    i18n->check(*api, QUrl(peer.httpUrl()));
    EXPECT_TRUE(i18n->isChecking());
    ASSERT_TRUE(TestPeer::waitFor([&] { return !i18n->isChecking(); }, 10000));
    EXPECT_EQ(peer.requestsTo("/v1/app/resources").size(), 2);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().at(0).toLongLong(), 3);
}

TEST_F(HotDownloadTest, EntryValidity)
{
    // A valid payload with blanks around the address and the digest and a digest in capitals.
    // `extra` goes in after the size, so it has to start with a comma.
    const auto payload = [](const QString& extra) {
        return QStringLiteral(R"({"kind":"theme","version":%1,"url":" /v1/files/a ","sha256":" %2 ","size":10%3})")
            .arg("5", QString(64, 'A'), extra);
    };
    // Blanks are trimmed and the digest is put in lower case. Without "min_build" the minimum is
    // 0, which is the same as giving 0.
    const auto parsed = HotResources::parsePack(payload(""));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->url, "/v1/files/a");
    EXPECT_EQ(parsed->sha256, QString(64, 'a'));
    EXPECT_EQ(parsed->minBuild, 0);
    EXPECT_EQ(HotResources::parsePack(payload(",\"min_build\":0"))->minBuild, 0);
    EXPECT_FALSE(HotResources::parsePack(payload(",\"min_build\":1.5")));
    EXPECT_FALSE(HotResources::parsePack(payload(",\"min_build\":\"7\"")));
    // Versions are whole numbers from 1 to 2^53 - 1. 9007199254740992 is 2^53 and is refused; one
    // less is accepted below. A quoted number isn't converted.
    for (const char* version : {"0", "-1", "9007199254740992", "\"5\"", "5.5"}) {
        const QString text = QStringLiteral(R"({"kind":"theme","version":%1,"url":"u","sha256":"%2","size":1})")
                                 .arg(version, QString(64, 'b'));
        EXPECT_FALSE(HotResources::parsePack(text)) << version;
    }
    EXPECT_TRUE(HotResources::parsePack(QStringLiteral(R"({"kind":"theme","version":9007199254740991,"url":"u","sha256":"%1","size":1})")
                                            .arg(QString(64, 'b'))));
    // A digest needs 64 characters. The lines after it refuse an empty kind, a blank address, a
    // size of 0 and a payload that isn't an object.
    EXPECT_FALSE(HotResources::parsePack(R"({"kind":"theme","version":1,"url":"u","sha256":"abc","size":1})"));
    EXPECT_FALSE(HotResources::parsePack(QStringLiteral(R"({"kind":"","version":1,"url":"u","sha256":"%1","size":1})").arg(QString(64, 'b'))));
    EXPECT_FALSE(HotResources::parsePack(QStringLiteral(R"({"kind":"theme","version":1,"url":"  ","sha256":"%1","size":1})").arg(QString(64, 'b'))));
    EXPECT_FALSE(HotResources::parsePack(QStringLiteral(R"({"kind":"theme","version":1,"url":"u","sha256":"%1","size":0})").arg(QString(64, 'b'))));
    EXPECT_FALSE(HotResources::parsePack("[1]"));
}

TEST_F(HotDownloadTest, PackAddressRules)
{
    struct Case {
        QString url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https:///nohost", false},          {"ftp://127.0.0.1/p.zip", false},
        {"http://example.com/p.zip", false}, {"relative/p.zip", false},
        {"file:///etc/passwd", false},       {"http://localhost:1/p.zip", true},
        {"http://127.0.0.1:1/p.zip", true},  {"https://127.0.0.1:1/p.zip", true},
    };
    auto hot = make();
    QSignalSpy failed(hot.get(), &HotResources::downloadFailed);
    qint64 version = 100;
    for (const Case& c : cases) {
        // Each case has a version of its own, as a failed version is barred for the rest of the
        // run.
        HotPack pack{"theme", ++version, c.url, QString(64, 'a'), 10, 0};
        hot->download(pack, QUrl(peer.httpUrl()));
        ASSERT_TRUE(TestPeer::waitFor([&] { return !hot->isDownloading(); }, 10000));
        ASSERT_FALSE(failed.isEmpty()) << c.url.toStdString();
        // takeLast() empties the spy again, so the check above sees the failure of the present
        // case and not an older one.
        const QString reason = failed.takeLast().at(1).toString();
        EXPECT_EQ(reason == "下载地址不合格", !c.accepted) << c.url.toStdString() << " " << reason.toStdString();
    }
}

TEST_F(HotDownloadTest, FilesPathTakesOnlySchemeHostAndPortOfTheBase)
{
    peer.route("GET", "/v1/files/x.zip", PeerResponse::json(themeZip));
    auto hot = make();
    QSignalSpy ready(hot.get(), &HotResources::pendingReady);
    // The path starts with a slash and replaces "/api/base/" of the base address, while its own
    // query is kept. If the two paths were joined, the request would miss the route.
    hot->download(HotPack{"theme", 4, "/v1/files/x.zip?sig=1", QString::fromLatin1(QCryptographicHash::hash(themeZip, QCryptographicHash::Sha256).toHex()),
                          themeZip.size(), 0},
                  QUrl(peer.httpUrl() + "/api/base/"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !hot->isDownloading(); }, 10000));
    EXPECT_EQ(ready.size(), 1);
    EXPECT_EQ(peer.requestsTo("/v1/files/x.zip").first().query, "sig=1");
}

TEST_F(HotDownloadTest, SizeAndDigestMismatchesFail)
{
    struct Case {
        const char* what;
        QByteArray served;
        qint64 size;
        QString reason;
    };
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(themeZip, QCryptographicHash::Sha256).toHex());
    // The last case has the right length, so it gets past the size check and fails on the digest.
    // The first two are told apart from it by their reason.
    const std::vector<Case> cases = {
        {"one byte more", themeZip + 'x', themeZip.size(), "大小不对"},
        {"one byte less", themeZip.left(themeZip.size() - 1), themeZip.size(), "大小不对"},
        {"other bytes", QByteArray(themeZip.size(), 'z'), themeZip.size(), "SHA-256 不对"},
    };
    auto hot = make();
    QSignalSpy failed(hot.get(), &HotResources::downloadFailed);
    qint64 version = 0;
    for (const Case& c : cases) {
        peer.route("GET", "/v1/files/p.zip", PeerResponse::json(c.served));
        hot->download(HotPack{"theme", ++version, "/v1/files/p.zip", digest, c.size, 0}, QUrl(peer.httpUrl()));
        ASSERT_TRUE(TestPeer::waitFor([&] { return !hot->isDownloading(); }, 10000));
        // Versions count up from 1, so the version is also the number of failures expected so far.
        ASSERT_EQ(failed.size(), int(version)) << c.what;
        EXPECT_EQ(failed.last().at(1).toString(), c.reason) << c.what;
        EXPECT_FALSE(QFile::exists(hot->kindDir() + "/download.part")) << c.what;
        EXPECT_EQ(hot->pending(), 0);
    }
    peer.route("GET", "/v1/files/p.zip", PeerResponse::json("gone", 404));
    // "gone" is four bytes long and the pack claims a size of 4. The body would pass the size
    // check, so the failure has to come from the 404 status.
    hot->download(HotPack{"theme", 9, "/v1/files/p.zip", digest, 4, 0}, QUrl(peer.httpUrl()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !hot->isDownloading(); }, 10000));
    EXPECT_FALSE(failed.last().at(1).toString().isEmpty());
    EXPECT_NE(failed.last().at(1).toString(), "大小不对");
}

// A server that announces a long body, sends a little more than the signed size and then stalls:
// the download must end on the excess byte, not wait for the rest.
TEST_F(HotDownloadTest, OversizedDownloadAbortsAtTheFirstExcessByte)
{
    // A bare socket server, as the reply has to announce more than it ever sends.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> clients;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        clients.append(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
            // One byte more than the 1000 the pack claims, which is enough to end the download
            // although 100000000 were announced.
            socket->write(QByteArray(1001, 'a'));
            socket->flush();
        });
    });
    auto hot = make();
    QSignalSpy failed(hot.get(), &HotResources::downloadFailed);
    const QString url = QStringLiteral("http://127.0.0.1:%1/p.zip").arg(server.serverPort());
    hot->download(HotPack{"theme", 3, url, QString(64, 'a'), 1000, 0}, QUrl(peer.httpUrl()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !failed.isEmpty(); }, 10000));
    EXPECT_EQ(failed.first().at(1).toString(), "大小不对");
    EXPECT_FALSE(hot->isDownloading());
    // Checked right after the signal, without another wait: by then the download is over and its
    // partial file is removed.
    EXPECT_FALSE(QFile::exists(hot->kindDir() + "/download.part"));
}

// A pack sent one byte a second never falls silent, yet its download ends as a failure that bars
// the version for this run, and no partial file stays.
TEST_F(HotDownloadTest, APackThatTricklesFails)
{
    constexpr int kWindowMs = 400;
    PeerResponse pack;
    pack.headers = {{"Content-Type", "application/zip"}};
    peer.route("GET", "/v1/files/theme7.zip", testing::tricklingStream(pack, themeZip.size()));
    auto hot = make();
    hot->setTransferLimits(transferLimits(2000, kWindowMs, 16 * 1024));
    QSignalSpy failed(hot.get(), &HotResources::downloadFailed);
    QElapsedTimer clock;
    clock.start();
    hot->download(HotPack{"theme", 7, "/v1/files/theme7.zip", QString(64, 'a'), themeZip.size(), 0},
                  QUrl(peer.httpUrl()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !failed.isEmpty(); }, 20000));
    // The digest of this pack is wrong, so it would fail at its end in any case. The time shows
    // that it was cut off early: at one byte a second, the whole archive would take as many
    // seconds as it has bytes.
    EXPECT_LT(clock.elapsed(), kWindowMs + 3000);
    EXPECT_EQ(failed.first().at(0).toLongLong(), 7);
    EXPECT_FALSE(hot->isDownloading());
    EXPECT_TRUE(hot->failed().contains(7));
    EXPECT_FALSE(QFile::exists(hot->kindDir() + "/download.part"));
}

// The signed size is checked as the data reaches the GUI thread; while that thread is busy
// elsewhere the network thread reads only a little ahead, so a server sending on meanwhile stops
// near the size.
TEST_F(HotDownloadTest, ABusyProgramLetsNoPackPileUpPastItsSize)
{
    constexpr qint64 kSize = qint64(2) * 1024 * 1024;
    PeerResponse pack;
    pack.headers = {{"Content-Type", "application/zip"}};
    peer.route("GET", "/v1/files/endless.zip", testing::endlessStream(pack));
    auto hot = make();
    QSignalSpy failed(hot.get(), &HotResources::downloadFailed);
    {
        // Serves the peer from another thread, so it can go on sending while this one is busy. The
        // block ends that before the byte count is read below.
        const testing::PeerThread server(peer);
        hot->download(HotPack{"theme", 8, "/v1/files/endless.zip", QString(64, 'a'), kSize, 0}, QUrl(peer.httpUrl()));
        auto* reply = hot->findChild<QNetworkReply*>();
        ASSERT_NE(reply, nullptr);
        // Keeps this thread busy from within the reply's own signal, when data has begun to arrive
        // but can't be taken up.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, testing::busyOnce());
        ASSERT_TRUE(TestPeer::waitFor([&] { return !failed.isEmpty(); }, 20000));
    }
    EXPECT_EQ(failed.first().at(1).toString(), "大小不对");
    EXPECT_FALSE(QFile::exists(hot->kindDir() + "/download.part"));
    // The bound is 2 MB for the pack plus 16 MB for what was sent ahead. An endless stream read
    // without restraint would go past it.
    EXPECT_LT(peer.streamedBytes(), kSize + 16 * 1024 * 1024);  // about 4 MB here
}

TEST_F(HotDownloadTest, CheckIsIgnoredWhileBusyAndListFailuresAreSilent)
{
    PeerResponse slow = PeerResponse::envelope(0, R"({"packs":[]})");
    slow.delayMs = 100;
    peer.route("GET", "/v1/app/resources", slow);
    auto hot = make();
    QSignalSpy failed(hot.get(), &HotResources::downloadFailed);
    hot->check(*api, QUrl(peer.httpUrl()));
    // The first check is still waiting for its answer, so this one is dropped, not queued, and one
    // request is counted.
    hot->check(*api, QUrl(peer.httpUrl()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !hot->isChecking(); }));
    EXPECT_EQ(peer.requestsTo("/v1/app/resources").size(), 1);

    peer.route("GET", "/v1/app/resources", PeerResponse::envelope(1003));
    checkAndWait(*hot);
    peer.route("GET", "/v1/app/resources", PeerResponse::json("<html>", 502));
    checkAndWait(*hot);
    // Neither a refused list nor an answer that isn't JSON is reported, since downloadFailed
    // speaks of a version and none was chosen.
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(hot->pending(), 0);

    // While a download runs, a check sends nothing.
    PeerResponse slowFile = PeerResponse::json(themeZip);
    slowFile.delayMs = 200;
    peer.route("GET", "/v1/files/slow.zip", slowFile);
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(themeZip, QCryptographicHash::Sha256).toHex());
    hot->download(HotPack{"theme", 8, "/v1/files/slow.zip", digest, themeZip.size(), 0}, QUrl(peer.httpUrl()));
    // download() sets the flag before it returns, so the check below surely meets a running
    // download.
    ASSERT_TRUE(hot->isDownloading());
    const qsizetype listsBefore = peer.requestsTo("/v1/app/resources").size();
    hot->check(*api, QUrl(peer.httpUrl()));
    EXPECT_FALSE(hot->isChecking());
    ASSERT_TRUE(TestPeer::waitFor([&] { return !hot->isDownloading(); }, 10000));
    EXPECT_EQ(peer.requestsTo("/v1/app/resources").size(), listsBefore);
    // The ignored check did not disturb the download, which ends as the pending version.
    EXPECT_EQ(hot->pending(), 8);
}

}  // namespace
}  // namespace pellumo::desktop
