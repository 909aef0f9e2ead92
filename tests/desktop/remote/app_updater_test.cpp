/*
 * Drives AppUpdater against a local HTTP peer, from the check for an offer through the download to
 * the launch of the installer. A test sets the peer's answer, calls the updater, then compares the
 * signal spies, the peer's request log and the files in a scratch folder. Offers exist as server
 * JSON for the check tests and as ready UpdateInfo values for the download tests, which therefore
 * need no check first. Replies arrive through the event loop, so outcomes are awaited with
 * TestPeer::waitFor, while results expected inside a call are tested right after it without
 * waiting.
 */
#include "desktop/remote/app_updater.h"

#include "desktop/host/api_client.h"
#include "desktop/remote/installer_files.h"
#include "tests/desktop/remote/updater_test_support.h"
#include "tests/support/peer_replies.h"
#include "tests/support/peer_thread.h"
#include "tests/support/test_peer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pellumo::desktop {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Builds are compared as plain integers, so kNewer only has to be the larger number. Both exceed
// 32 bits, hence qint64 throughout.
constexpr qint64 kRunning = 202612071125;
constexpr qint64 kNewer = 202701010000;

// Fills the buffer from a shift-and-xor generator with a fixed start value, so content and hash
// are the same in each run. The start value must not be zero: the three steps would then yield
// zero for ever. Only the low byte of each 32-bit state is kept.
QByteArray installerBytes(int size = 256 * 1024)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

// The values are pasted in without JSON escaping, so a quote or backslash in url or sha256 would
// break the record. hasUpdate is independent of build, which lets a test send a newer build
// together with has_update false.
QByteArray offerJson(qint64 build, const QString& url, const QString& sha256, bool force = false,
                     bool hasUpdate = true)
{
    return QStringLiteral(R"({"has_update":%1,"force":%2,"version":"2.0.0","build":%3,"notes":"n","url":"%4","sha256":"%5"})")
        .arg(hasUpdate ? "true" : "false", force ? "true" : "false", QString::number(build), url, sha256)
        .toUtf8();
}

// The initialiser is positional, so it depends on the field order of UpdateInfo. Version and notes
// match those in offerJson().
UpdateInfo offerOf(qint64 build, const QString& url, const QString& sha256, bool force = false)
{
    return {true, force, QStringLiteral("2.0.0"), build, QStringLiteral("n"), url, sha256};
}

class AppUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::updaterApp();
        // The peer has to run before its URL is read here and for installerUrl below, and both api
        // and dir must be set before makeUpdater() uses them.
        ASSERT_TRUE(peer.start());
        api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
        dir = test::updaterScratch("updater");
        makeUpdater();
        installerUrl = peer.httpUrl() + "/dl/setup.exe";
        hash = test::sha256Hex(body);
    }

    // Uses the current value of dir, so a test that changes dir must call this again. The spies
    // are rebuilt too, because each one stays tied to the object it was created for.
    void makeUpdater()
    {
        updater = std::make_unique<AppUpdater>(*api, dir, kRunning);
        updater->setInstallerLauncher(launcher);
        available = std::make_unique<QSignalSpy>(updater.get(), &AppUpdater::updateAvailable);
        upToDate = std::make_unique<QSignalSpy>(updater.get(), &AppUpdater::upToDate);
        noNewer = std::make_unique<QSignalSpy>(updater.get(), &AppUpdater::noNewerVersion);
        failed = std::make_unique<QSignalSpy>(updater.get(), &AppUpdater::checkFailed);
        progress = std::make_unique<QSignalSpy>(updater.get(), &AppUpdater::downloadProgress);
        downloaded = std::make_unique<QSignalSpy>(updater.get(), &AppUpdater::downloaded);
        downloadFailed = std::make_unique<QSignalSpy>(updater.get(), &AppUpdater::downloadFailed);
    }

    // The data is placed in an envelope with code 0, the success case; failures are set up by the
    // tests themselves.
    void answerLatest(const QByteArray& data) { peer.route("GET", "/v1/app/latest", PeerResponse::envelope(0, data)); }

    // Runs one check to its reply.
    void runCheck(bool manual)
    {
        // Counting the requests beforehand ties the wait to this check: the flag alone could be
        // down because nothing was sent. A check that sends no request therefore fails here by
        // timeout.
        const qsizetype before = peer.requestsTo("/v1/app/latest").size();
        updater->check(manual);
        ASSERT_TRUE(TestPeer::waitFor(
            [&] { return peer.requestsTo("/v1/app/latest").size() > before && !updater->isChecking(); }));
    }

    // Sums the four outcomes of a check, so 0 means complete silence. A manual check without a
    // newer build counts 2, as it raises both noNewerVersion and upToDate.
    [[nodiscard]] int checkSignals() const
    {
        return int(available->size() + upToDate->size() + noNewer->size() + failed->size());
    }

    // Needed between two downloads in one test: runDownload() waits for either outcome spy to be
    // non-empty, and an old entry would end that wait at once.
    void clearSpies()
    {
        for (QSignalSpy* spy : {available.get(), upToDate.get(), noNewer.get(), failed.get(), progress.get(),
                                downloaded.get(), downloadFailed.get()})
            spy->clear();
    }

    void serveInstaller(const QByteArray& bytes, int status = 200)
    {
        PeerResponse response;
        response.status = status;
        response.body = bytes;
        response.headers = {{"Content-Type", "application/octet-stream"}};
        peer.route("GET", "/dl/setup.exe", response);
    }

    // Starts a download and waits for its outcome.
    void runDownload(const UpdateInfo& info)
    {
        updater->download(info);
        ASSERT_TRUE(TestPeer::waitFor([&] { return !downloaded->isEmpty() || !downloadFailed->isEmpty(); }));
    }

    // Reads the newest entry, so the caller must first make sure that downloadFailed holds at
    // least one.
    [[nodiscard]] AppUpdater::Failure lastFailure() const
    {
        return downloadFailed->last().at(0).value<AppUpdater::Failure>();
    }

    // The final name for a build; appending ".part" gives the partial file that exists during a
    // transfer.
    [[nodiscard]] QString installer(qint64 build = kNewer) const
    {
        return QDir(dir).filePath(installerFileName(build));
    }

    // Members are destroyed in reverse order: first the spies, then the updater, and only later
    // the launcher, client and peer it was set up with. Keep this order when adding fields.
    TestPeer peer;
    std::unique_ptr<ApiClient> api;
    QString dir;
    test::RecordingLauncher launcher;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<QSignalSpy> available, upToDate, noNewer, failed, progress, downloaded, downloadFailed;
    QByteArray body = installerBytes();
    QString installerUrl;
    QString hash;
};

TEST_F(AppUpdaterTest, CheckAsksForThisPlatformAndBuildWithoutAToken)
{
    api->setBearerToken("account-token");  // the updater's client normally has none; none may leak
    answerLatest(offerJson(kRunning, installerUrl, hash));
    runCheck(false);
    const PeerRequest request = peer.requestsTo("/v1/app/latest").first();
    EXPECT_EQ(request.method, "GET");
    // Comparing the whole query fixes the names and order of the parameters and rules out extra
    // ones. The build is kRunning, as handed to the constructor.
    EXPECT_EQ(request.query, "platform=windows&build=202612071125");
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(AppUpdaterTest, OffersAcceptedAndRefused)
{
    const QString port = QString::number(peer.httpPort());
    // Used to show that the case of the digits is normalised: the offer sent with upper-case
    // digits must come out with a sha256 equal to hash.
    const QString upper = hash.toUpper();
    struct Case {
        const char* label;
        QByteArray data;
        bool offered;
    };
    const QList<Case> cases = {
        {"https", offerJson(kNewer, "https://dl.example.com/p.exe", hash), true},
        {"http to 127.0.0.1, any port", offerJson(kNewer, "http://127.0.0.1:" + port + "/p.exe", hash), true},
        {"http to localhost", offerJson(kNewer, "http://localhost/p.exe", hash), true},
        {"upper-case hash", offerJson(kNewer, "https://h/p.exe", upper), true},
        {"inside latest", "{\"latest\":" + offerJson(kNewer, "https://h/p.exe", hash) + "}", true},
        {"forced", offerJson(kNewer, "https://h/p.exe", hash, true), true},
        {"http to another host", offerJson(kNewer, "http://dl.example.com/p.exe", hash), false},
        {"http to a look-alike host", offerJson(kNewer, "http://127.0.0.1.example.com/p.exe", hash), false},
        {"no host", offerJson(kNewer, "https:///p.exe", hash), false},
        {"relative", offerJson(kNewer, "/dl/p.exe", hash), false},
        {"ftp", offerJson(kNewer, "ftp://h/p.exe", hash), false},
        {"file", offerJson(kNewer, "file:///C:/p.exe", hash), false},
        {"no address", offerJson(kNewer, "", hash), false},
        {"63 digits", offerJson(kNewer, "https://h/p.exe", hash.left(63)), false},
        {"65 digits", offerJson(kNewer, "https://h/p.exe", hash + "0"), false},
        {"not hex", offerJson(kNewer, "https://h/p.exe", hash.left(63) + "g"), false},
        {"no hash", offerJson(kNewer, "https://h/p.exe", ""), false},
        {"build 0", offerJson(0, "https://h/p.exe", hash), false},
        {"negative build", offerJson(-5, "https://h/p.exe", hash), false},
        {"same build", offerJson(kRunning, "https://h/p.exe", hash), false},
        {"older build", offerJson(kRunning - 1, "https://h/p.exe", hash), false},
        {"has_update false", offerJson(kNewer, "https://h/p.exe", hash, false, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearSpies();
        answerLatest(c.data);
        // Manual, so that a refused offer shows up in upToDate as well as in noNewerVersion.
        runCheck(true);
        if (c.offered) {
            ASSERT_EQ(available->size(), 1);
            const UpdateInfo info = available->first().at(0).value<UpdateInfo>();
            EXPECT_TRUE(available->first().at(1).toBool());  // manual
            EXPECT_TRUE(info.hasUpdate);
            EXPECT_EQ(info.build, kNewer);
            EXPECT_EQ(info.sha256, hash);
            EXPECT_EQ(noNewer->size() + upToDate->size() + failed->size(), 0);
        } else {
            // A refused offer is treated like having no newer build, not as a failed check, even
            // when its address or hash is malformed.
            EXPECT_EQ(available->size(), 0);
            EXPECT_EQ(noNewer->size(), 1);
            EXPECT_EQ(upToDate->size(), 1);
            EXPECT_EQ(failed->size(), 0);
        }
    }
}

TEST_F(AppUpdaterTest, AutomaticCheckWithoutANewerBuildSaysSoOnlyToTheController)
{
    answerLatest(offerJson(kRunning, installerUrl, hash));
    runCheck(false);
    // noNewerVersion is raised for automatic and manual checks alike, upToDate only for manual
    // ones.
    EXPECT_EQ(noNewer->size(), 1);
    EXPECT_EQ(upToDate->size(), 0);

    answerLatest(offerJson(kNewer, installerUrl, hash));
    runCheck(false);
    ASSERT_EQ(available->size(), 1);
    EXPECT_FALSE(available->first().at(1).toBool());
}

TEST_F(AppUpdaterTest, FailedChecksAreReportedOnlyWhenManual)
{
    PeerResponse dropped;
    dropped.drop = true;
    PeerResponse notAnEnvelope = PeerResponse::json("<html>", 502);
    struct Case {
        const char* label;
        PeerResponse response;
        int code;
    };
    // The reported code is the envelope's own when there is one, as with 4003. The 502 page yields
    // 1003, so the HTTP status is not what gets reported. An envelope with code 0 but no usable
    // record ends in -1.
    const QList<Case> cases = {
        {"no answer", dropped, -1},
        {"server code", PeerResponse::envelope(4003, "null", "denied"), 4003},
        {"not an envelope", notAnEnvelope, 1003},
        {"no data", PeerResponse::envelope(0, "null"), -1},
        {"no update record", PeerResponse::envelope(0, R"({"has_update":true,"latest":{"build":5}})"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        peer.route("GET", "/v1/app/latest", c.response);
        clearSpies();
        runCheck(false);
        // An automatic check that fails raises none of the four signals, not even noNewerVersion.
        EXPECT_EQ(checkSignals(), 0);
        runCheck(true);
        ASSERT_EQ(failed->size(), 1);
        EXPECT_EQ(failed->first().at(0).toInt(), c.code);
        // With failed already at 1, a total of 1 shows that no other outcome came along with it.
        EXPECT_EQ(checkSignals(), 1);
    }
}

TEST_F(AppUpdaterTest, AutomaticCheckWaitsForTheOneInFlightButManualGoesOut)
{
    answerLatest(offerJson(kRunning, installerUrl, hash));
    // The flag goes up inside check(), before the event loop runs, which is why the second
    // automatic call can be dropped at once.
    updater->check(false);
    EXPECT_TRUE(updater->isChecking());
    updater->check(false);
    updater->check(true);
    // Only the manual check can raise upToDate, so waiting for it shows that the manual call got
    // its own answer. Three calls make two requests: the first automatic one and the manual one.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !updater->isChecking() && upToDate->size() == 1; }));
    EXPECT_EQ(peer.requestsTo("/v1/app/latest").size(), 2);

    // The flag is down again: the next automatic check is sent.
    runCheck(false);
    EXPECT_EQ(peer.requestsTo("/v1/app/latest").size(), 3);
}

// A check made stale never answers: the next automatic check is sent instead of waiting on it.
TEST_F(AppUpdaterTest, AnAutomaticCheckAfterOneMadeStaleGoesOut)
{
    PeerResponse slow = PeerResponse::envelope(0, offerJson(kNewer, installerUrl, hash));
    // The delay keeps the first check in flight long enough to be made stale before its answer
    // comes.
    slow.delayMs = 200;
    peer.route("GET", "/v1/app/latest", slow);
    updater->check(false);
    // The request must have reached the peer first, otherwise the count of 2 below would not show
    // that a second one was sent.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/app/latest").size() == 1; }));
    api->invalidateRequests();
    // The flag drops as soon as the requests are invalidated, without waiting for the delayed
    // answer.
    EXPECT_FALSE(updater->isChecking());
    runCheck(false);
    EXPECT_EQ(peer.requestsTo("/v1/app/latest").size(), 2);
    // The stale check carried a newer build as well, so an answer taken from it would have made
    // this 2.
    ASSERT_EQ(available->size(), 1);
    EXPECT_FALSE(available->first().at(1).toBool());
}

TEST_F(AppUpdaterTest, LateReplyOfAnOverlappedManualCheckAsksAgain)
{
    int served = 0;
    // Counts each request served and delays only the first. Request 2 is answered first; reply 1
    // then arrives late and leads to request 3 instead of standing as the answer. Two calls thus
    // end in three requests and two offers.
    peer.setHandler([&](const PeerRequest&) {
        PeerResponse response = PeerResponse::envelope(0, offerJson(kNewer, installerUrl, hash));
        if (++served == 1)
            response.delayMs = 600;  // the first answer arrives after the second
        return response;
    });
    updater->check(true);
    // Makes sure that the delayed answer belongs to the first call, before the second call is
    // sent.
    ASSERT_TRUE(TestPeer::waitFor([&] { return served == 1; }));
    updater->check(true);
    ASSERT_TRUE(TestPeer::waitFor([&] { return served == 3 && !updater->isChecking() && available->size() == 2; }));
    EXPECT_TRUE(available->at(0).at(1).toBool());
    EXPECT_TRUE(available->at(1).at(1).toBool());
    EXPECT_EQ(failed->size(), 0);
}

TEST_F(AppUpdaterTest, PutOffOfferStaysQuietForAutomaticChecksOnly)
{
    const QByteArray offer = offerJson(kNewer, installerUrl, hash);
    answerLatest(offer);
    runCheck(false);
    ASSERT_EQ(available->size(), 1);
    // The updater remembers the put-off offer by its build number, taken here from the offer it
    // has just signalled.
    updater->dismissOffer(available->first().at(0).value<UpdateInfo>());
    EXPECT_EQ(updater->dismissedBuild(), kNewer);

    clearSpies();
    runCheck(false);
    EXPECT_EQ(checkSignals(), 0);  // not even noNewerVersion

    // A manual check shows the put-off build again, since the user asked for it.
    runCheck(true);
    EXPECT_EQ(available->size(), 1);

    clearSpies();
    // One build higher is enough: putting off covers only the remembered number, not later ones.
    answerLatest(offerJson(kNewer + 1, installerUrl, hash));
    runCheck(false);
    EXPECT_EQ(available->size(), 1);

    // Putting off a forced offer changes nothing, and a forced offer of the put-off build still shows.
    clearSpies();
    // The build differs from the remembered one, so storing it by mistake would show in
    // dismissedBuild().
    updater->dismissOffer(offerOf(kNewer + 7, installerUrl, hash, true));
    EXPECT_EQ(updater->dismissedBuild(), kNewer);
    answerLatest(offerJson(kNewer, installerUrl, hash, true));
    runCheck(false);
    EXPECT_EQ(available->size(), 1);
}

TEST_F(AppUpdaterTest, AppVersionPushStartsAnAutomaticCheckForThisPlatform)
{
    answerLatest(offerJson(kRunning, installerUrl, hash));
    struct Case {
        const char* event;
        QByteArray payload;
        bool checks;
    };
    // A push without a platform, or whose payload is no JSON object, starts a check. Once the key
    // is present it must be exactly the string "windows": other case, a number and null are all
    // turned away. The event name must match too.
    const QList<Case> cases = {
        {"app_version", R"({"platform":"windows"})", true},
        {"app_version", R"({"build":5})", true},
        {"app_version", "not json", true},  // reads as an empty object
        {"app_version", "[\"windows\"]", true},
        {"app_version", R"({"platform":"macos"})", false},
        {"app_version", R"({"platform":"Windows"})", false},
        {"app_version", R"({"platform":1})", false},
        {"app_version", R"({"platform":null})", false},
        {"app_update", R"({"platform":"windows"})", false},
        {"", R"({"platform":"windows"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.payload.toStdString());
        const qsizetype before = peer.requestsTo("/v1/app/latest").size();
        updater->onPush(QString::fromLatin1(c.event), c.payload);
        // Read straight after the push, because the flag goes up within the call; for an ignored
        // event the wait below then ends immediately.
        EXPECT_EQ(updater->isChecking(), c.checks);
        ASSERT_TRUE(TestPeer::waitFor([&] { return !updater->isChecking(); }));
        EXPECT_EQ(peer.requestsTo("/v1/app/latest").size(), before + (c.checks ? 1 : 0));
    }
    // Four of the pushes led to a check without a newer build. They count as automatic, so none of
    // them tells the user that the program is up to date.
    EXPECT_EQ(upToDate->size(), 0);
}

TEST_F(AppUpdaterTest, StartCleansUpThenChecksEverySixHours)
{
    answerLatest(offerJson(kRunning, installerUrl, hash));
    // One installer for the running build and one for a newer build: start() must delete the
    // first, which has served its purpose, and keep the second for reuse.
    ASSERT_TRUE(test::putFile(installer(kRunning), "old"));
    ASSERT_TRUE(test::putFile(installer(kNewer), "newer"));
    // The timer is found as a child object of the updater, so this test depends on its being the
    // first QTimer there. Construction alone must neither start it nor send a request.
    QTimer* timer = updater->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(peer.requestsTo("/v1/app/latest").isEmpty());

    updater->start();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    // In milliseconds: 6 * 60 * 60 * 1000 = 21600000.
    EXPECT_EQ(timer->interval(), 21600000);
    // No wait comes before this, so the clean-up has to be done by the time start() returns.
    EXPECT_EQ(test::fileNames(dir), QStringList{installerFileName(kNewer)});
    // The first check goes out with start() itself, not when the timer first fires.
    ASSERT_TRUE(TestPeer::waitFor([&] { return noNewer->size() == 1; }));
    EXPECT_EQ(peer.requestsTo("/v1/app/latest").size(), 1);
}

TEST_F(AppUpdaterTest, ConstructionMakesTheDownloadFolder)
{
    // Two nested levels are added, so the constructor must create missing parents too.
    dir += "/data/updates";
    makeUpdater();
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

TEST_F(AppUpdaterTest, DownloadStreamsVerifiesAndNamesTheInstaller)
{
    // Both values are set on the REST client only, so that finding them in the installer request
    // would show that the download shares its headers.
    api->setBearerToken("account-token");
    api->setAcceptLanguage("xx-TEST");
    serveInstaller(body);
    const UpdateInfo info = offerOf(kNewer, installerUrl, hash);
    runDownload(info);
    ASSERT_EQ(downloaded->size(), 1);
    EXPECT_EQ(downloaded->first().at(0).toString(), installer());
    EXPECT_EQ(updater->installerPath(info), installer());
    EXPECT_EQ(test::fileBytes(installer()), body);
    // A single name in the folder also means that the partial file was renamed, not copied.
    EXPECT_EQ(test::fileNames(dir), QStringList{installerFileName(kNewer)});
    EXPECT_FALSE(updater->isDownloading());

    // Progress runs from 0 to 100 without going back.
    ASSERT_FALSE(progress->isEmpty());
    // Starts below 0 so that a first report of 0 percent passes the comparison. Equal values in a
    // row are allowed.
    int last = -1;
    for (const QList<QVariant>& args : *progress) {
        const int percent = args.at(0).toInt();
        EXPECT_GE(percent, last);
        EXPECT_LE(percent, 100);
        last = percent;
    }
    EXPECT_EQ(last, 100);

    // Only the plain GET: no token and none of the REST client's headers.
    const PeerRequest request = peer.requestsTo("/dl/setup.exe").first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.header("authorization").isEmpty());
    // Tested against the set value instead of for emptiness, because Qt may add an Accept-Language
    // header of its own.
    EXPECT_NE(request.header("accept-language"), "xx-TEST");
}

TEST_F(AppUpdaterTest, InterruptedDownloadIsRetriedFromTheStartAndVerified)
{
    PeerResponse broken;
    broken.body = body;
    broken.drop = true;
    // The connection breaks after 102400 of the 262144 bytes, so the failure comes in the middle
    // of the body.
    broken.dropAfterBytes = 100 * 1024;
    peer.route("GET", "/dl/setup.exe", broken);
    const UpdateInfo info = offerOf(kNewer, installerUrl, hash);
    runDownload(info);
    ASSERT_EQ(downloadFailed->size(), 1);
    EXPECT_EQ(lastFailure(), AppUpdater::Network);
    // The partial file is removed on failure, so there is nothing from which a later attempt could
    // resume.
    EXPECT_TRUE(test::fileNames(dir).isEmpty());

    // A partial file left by a crash is overwritten, never appended to.
    ASSERT_TRUE(test::putFile(installer() + ".part", QByteArray(4096, 'z')));
    serveInstaller(body);
    clearSpies();
    runDownload(info);
    ASSERT_EQ(downloaded->size(), 1);
    EXPECT_EQ(test::fileBytes(installer()), body);
    EXPECT_EQ(test::fileNames(dir), QStringList{installerFileName(kNewer)});
    // One request per download() call: the updater does not repeat a broken transfer by itself,
    // the caller has to.
    EXPECT_EQ(peer.requestsTo("/dl/setup.exe").size(), 2);

    // Launching works only for a path this updater has verified; the recorded start must carry the
    // arguments from installerArguments().
    EXPECT_TRUE(updater->launchVerifiedInstaller(installer()));
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, installer());
    EXPECT_EQ(launcher.starts[0].arguments, installerArguments());
}

TEST_F(AppUpdaterTest, WrongHashFailsVerificationLeavesNothingAndNeverLaunches)
{
    serveInstaller(body);
    // The transfer itself succeeds and only the hash differs, which separates Verify from Network.
    const UpdateInfo info = offerOf(kNewer, installerUrl, test::sha256Hex("something else"));
    runDownload(info);
    ASSERT_EQ(downloadFailed->size(), 1);
    EXPECT_EQ(lastFailure(), AppUpdater::Verify);
    EXPECT_TRUE(downloaded->isEmpty());
    EXPECT_TRUE(test::fileNames(dir).isEmpty());

    EXPECT_FALSE(updater->launchVerifiedInstaller(installer()));
    // Even a file someone put at the installer's name is not started: it was never verified.
    ASSERT_TRUE(test::putFile(installer(), body));
    EXPECT_FALSE(updater->launchVerifiedInstaller(installer()));
    EXPECT_TRUE(launcher.starts.isEmpty());
}

TEST_F(AppUpdaterTest, InstallerChangedAfterVerificationIsNotStarted)
{
    serveInstaller(body);
    runDownload(offerOf(kNewer, installerUrl, hash));
    ASSERT_EQ(downloaded->size(), 1);

    QByteArray tampered = body;
    // The size stays the same, so only reading the content again at launch can notice the flipped
    // bit. A result remembered from the download would not do.
    tampered[1000] = char(tampered[1000] ^ 0x01);  // same size, other content
    ASSERT_TRUE(test::putFile(installer(), tampered));
    EXPECT_FALSE(updater->launchVerifiedInstaller(installer()));
    ASSERT_TRUE(test::putFile(installer(), body + "x"));  // longer
    EXPECT_FALSE(updater->launchVerifiedInstaller(installer()));
    // This path was never downloaded or verified, and the verification of kNewer must not extend
    // to it.
    EXPECT_FALSE(updater->launchVerifiedInstaller(installer(kNewer + 1)));
    EXPECT_TRUE(launcher.starts.isEmpty());

    // With the right bytes back, the earlier refusals no longer matter and the launcher is
    // reached. Its false result is passed on to the caller, and the single recorded start is this
    // attempt.
    ASSERT_TRUE(test::putFile(installer(), body));
    launcher.result = false;  // the process cannot start
    EXPECT_FALSE(updater->launchVerifiedInstaller(installer()));
    EXPECT_EQ(launcher.starts.size(), 1);
}

TEST_F(AppUpdaterTest, VerifiedInstallerOfAnEarlierRunIsReusedWithoutTraffic)
{
    ASSERT_TRUE(test::putFile(installer(), body));
    // The file on disk is hashed before any request is made. A match counts as verified, which is
    // why the launch at the end succeeds without a transfer.
    updater->download(offerOf(kNewer, installerUrl, hash));
    ASSERT_EQ(downloaded->size(), 1);  // at once, inside the call
    EXPECT_EQ(downloaded->first().at(0).toString(), installer());
    EXPECT_FALSE(updater->isDownloading());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(updater->launchVerifiedInstaller(installer()));
}

TEST_F(AppUpdaterTest, ExistingInstallerWithAnotherHashIsReplaced)
{
    ASSERT_TRUE(test::putFile(installer(), "stale bytes"));
    serveInstaller(body);
    updater->download(offerOf(kNewer, installerUrl, hash));
    // Tested before the event loop runs again, so the deletion has to happen inside download().
    EXPECT_FALSE(QFile::exists(installer()));  // deleted before the transfer
    ASSERT_TRUE(TestPeer::waitFor([&] { return !downloaded->isEmpty() || !downloadFailed->isEmpty(); }));
    ASSERT_EQ(downloaded->size(), 1);
    EXPECT_EQ(test::fileBytes(installer()), body);
}

TEST_F(AppUpdaterTest, EmptyInstallerFileIsLeftUntilTheRenameReplacesIt)
{
    // An empty file takes another path than one with a wrong hash: it is not deleted up front but
    // stays at the final name while the transfer writes to the partial file.
    ASSERT_TRUE(test::putFile(installer(), QByteArray()));
    serveInstaller(body);
    updater->download(offerOf(kNewer, installerUrl, hash));
    EXPECT_TRUE(updater->isDownloading());
    EXPECT_TRUE(QFile::exists(installer()));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !downloaded->isEmpty() || !downloadFailed->isEmpty(); }));
    ASSERT_EQ(downloaded->size(), 1);
    EXPECT_EQ(test::fileBytes(installer()), body);
}

TEST_F(AppUpdaterTest, AnyStatusButOkIsANetworkFailure)
{
    // The body is the right one in each round, so its hash cannot be the reason for the failure.
    // Even 206, a success status, is refused, as only a full 200 answer is taken.
    for (const int status : {206, 304, 404, 500}) {
        SCOPED_TRACE(status);
        serveInstaller(body, status);
        clearSpies();
        runDownload(offerOf(kNewer, installerUrl, hash));
        ASSERT_EQ(downloadFailed->size(), 1);
        EXPECT_EQ(lastFailure(), AppUpdater::Network);
        EXPECT_TRUE(downloaded->isEmpty());
        EXPECT_TRUE(test::fileNames(dir).isEmpty());
    }
}

// An answer that declares more than the bound, or keeps coming past it, is cut off: the rest is
// never read, nothing stays on disk and the dialog hears of a failed installer.
TEST_F(AppUpdaterTest, AnInstallerAnswerPastTheBoundIsCutOffAndLeavesNothing)
{
    constexpr qint64 kSmallBound = qint64(2) * 1024 * 1024;
    struct Case {
        const char* name;
        bool chunked;
        qint64 bound;
    };
    // With a length the real bound is passed at the headers; without one, only what arrives tells.
    const Case cases[] = {
        {"declared past the ceiling", false, AppUpdater::kMaxInstallerBytes},
        {"endless without a length", true, kSmallBound},
        {"declared past a small bound", false, kSmallBound},
    };
    int cut = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerResponse endless;
        endless.body = body;
        endless.headers = {{"Content-Type", "application/octet-stream"}};
        // 4 GiB, which must stay above AppUpdater::kMaxInstallerBytes for the first case to be
        // over its bound.
        endless.streamBytes = qint64(4) * 1024 * 1024 * 1024;
        endless.chunked = c.chunked;
        peer.route("GET", "/dl/setup.exe", endless);
        updater->setMaxInstallerBytes(c.bound);
        clearSpies();
        const qint64 before = peer.streamedBytes();
        runDownload(offerOf(kNewer, installerUrl, hash));
        ASSERT_EQ(downloadFailed->size(), 1);
        // Passing the bound is reported as Verify, although the transfer was stopped before there
        // was a complete file to hash.
        EXPECT_EQ(lastFailure(), AppUpdater::Verify);
        EXPECT_TRUE(downloaded->isEmpty());
        EXPECT_FALSE(updater->isDownloading());
        EXPECT_TRUE(test::fileNames(dir).isEmpty());
        // The peer's count of cut streams runs on across the cases, so the expected value has to
        // grow with them.
        ++cut;
        EXPECT_TRUE(TestPeer::waitFor([&] { return peer.streamsCutShort() == cut; })) << "the answer was read on";
        // For all three cases the limit works out at 2 MiB + 4 MiB = 6 MiB. The extra 4 MiB allows
        // for data already under way in buffers when the updater stops reading.
        EXPECT_LT(peer.streamedBytes() - before, std::min(c.bound, kSmallBound) + 4 * 1024 * 1024);
    }
    // An installer of exactly the bound is taken.
    updater->setMaxInstallerBytes(body.size());
    serveInstaller(body);
    clearSpies();
    runDownload(offerOf(kNewer, installerUrl, hash));
    ASSERT_EQ(downloaded->size(), 1);
    EXPECT_EQ(test::fileBytes(installer()), body);
}

// An installer sent one byte a second never falls silent, yet the download ends in the failure the
// dialog offers to retry, with nothing left on disk.
TEST_F(AppUpdaterTest, AnInstallerThatTricklesFailsAsANetworkFailure)
{
    constexpr int kWindowMs = 400;
    updater->setTransferLimits(transferLimits(2000, kWindowMs, 16 * 1024));
    PeerResponse answer;
    answer.headers = {{"Content-Type", "application/octet-stream"}};
    // At one byte a second the 262144 bytes would take about three days, so only the updater's own
    // limits can end this in time.
    peer.route("GET", "/dl/setup.exe", testing::tricklingStream(answer, body.size()));
    QElapsedTimer clock;
    clock.start();
    runDownload(offerOf(kNewer, installerUrl, hash));
    ASSERT_EQ(downloadFailed->size(), 1);
    EXPECT_EQ(lastFailure(), AppUpdater::Network);
    // Leaves 3000 ms beyond the window for a slow machine, 3400 ms in all.
    EXPECT_LT(clock.elapsed(), kWindowMs + 3000);
    EXPECT_FALSE(updater->isDownloading());
    EXPECT_TRUE(test::fileNames(dir).isEmpty());

    // The limits are still in force here, so this also shows that they let a normal transfer
    // through and that the failure leaves the updater usable.
    serveInstaller(body);
    clearSpies();
    runDownload(offerOf(kNewer, installerUrl, hash));
    ASSERT_EQ(downloaded->size(), 1);
}

// The bound is checked as the data reaches the GUI thread; while that thread is busy elsewhere the
// network thread reads only a little ahead, so a server sending on meanwhile stops near the bound.
TEST_F(AppUpdaterTest, ABusyProgramLetsNoInstallerPileUpPastItsBound)
{
    constexpr qint64 kBound = qint64(2) * 1024 * 1024;
    PeerResponse answer;
    answer.headers = {{"Content-Type", "application/octet-stream"}};
    peer.route("GET", "/dl/setup.exe", testing::endlessStream(answer));
    updater->setMaxInstallerBytes(kBound);
    // Runs on the updater's thread at the first progress report, which means the transfer is
    // already under way when that thread becomes busy.
    QObject::connect(updater.get(), &AppUpdater::downloadProgress, updater.get(), testing::busyOnce());
    {
        // The peer needs a thread of its own: served from the test's thread, it would stop sending
        // while that thread is busy, and nothing could pile up. The block ends its life before the
        // byte count is read.
        const testing::PeerThread server(peer);
        updater->download(offerOf(kNewer, installerUrl, hash));
        ASSERT_TRUE(TestPeer::waitFor([&] { return !downloadFailed->isEmpty(); }, 20000));
    }
    EXPECT_EQ(lastFailure(), AppUpdater::Verify);
    EXPECT_TRUE(test::fileNames(dir).isEmpty());
    // The limit is 2 MiB + 16 MiB = 18 MiB, well above the usual amount, so that differing socket
    // buffers do not fail the test.
    EXPECT_LT(peer.streamedBytes(), kBound + 16 * 1024 * 1024);  // about 4 MB here
}

TEST_F(AppUpdaterTest, UnwritableFolderIsAStorageFailureAtOnce)
{
    const QString blocked = dir + "/blocked";
    ASSERT_TRUE(test::putFile(blocked, "a file where the folder should be"));
    // The parent of the new folder is a regular file, so the folder cannot be created, whatever
    // the user's rights.
    dir = blocked + "/updates";
    makeUpdater();
    serveInstaller(body);
    updater->download(offerOf(kNewer, installerUrl, hash));
    // Reported inside download(), before any request: without a place to write, the transfer is
    // not started.
    ASSERT_EQ(downloadFailed->size(), 1);
    EXPECT_EQ(lastFailure(), AppUpdater::Storage);
    EXPECT_FALSE(updater->isDownloading());
    EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(AppUpdaterTest, InstallerNameThatCannotBeTakenIsAStorageFailure)
{
    // A folder with content sits at the installer's name.
    ASSERT_TRUE(QDir().mkpath(installer()));
    // The file inside keeps the folder from being removed as an empty one, so the final rename has
    // to fail. Transfer and hash succeed before that, and the finished partial file must still be
    // cleaned up.
    ASSERT_TRUE(test::putFile(installer() + "/keep", "x"));
    serveInstaller(body);
    runDownload(offerOf(kNewer, installerUrl, hash));
    ASSERT_EQ(downloadFailed->size(), 1);
    EXPECT_EQ(lastFailure(), AppUpdater::Storage);
    EXPECT_FALSE(QFile::exists(installer() + ".part"));
    EXPECT_FALSE(updater->launchVerifiedInstaller(installer()));
}

TEST_F(AppUpdaterTest, SecondDownloadWhileOneRunsIsIgnored)
{
    PeerResponse slow;
    slow.body = body;
    // Keeps the first download running while the other calls are made.
    slow.delayMs = 200;
    peer.route("GET", "/dl/setup.exe", slow);
    const UpdateInfo info = offerOf(kNewer, installerUrl, hash);
    updater->download(info);
    updater->download(info);
    // A different build is ignored as well: it neither replaces the running download nor waits its
    // turn, as the single request and single file below show.
    updater->download(offerOf(kNewer + 1, installerUrl, hash));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !downloaded->isEmpty(); }));
    EXPECT_EQ(downloaded->size(), 1);
    EXPECT_TRUE(downloadFailed->isEmpty());
    EXPECT_EQ(peer.requestsTo("/dl/setup.exe").size(), 1);
    EXPECT_EQ(test::fileNames(dir), QStringList{installerFileName(kNewer)});
}

TEST_F(AppUpdaterTest, CancelDeletesThePartialFileSilently)
{
    PeerResponse slow;
    slow.body = body;
    slow.delayMs = 300;
    peer.route("GET", "/dl/setup.exe", slow);
    // Idle: a partial file of another build stays.
    ASSERT_TRUE(test::putFile(installer(kNewer + 1) + ".part", "other"));
    // With no download running, cancelling must not touch files in the folder.
    updater->cancelDownload();
    EXPECT_TRUE(QFile::exists(installer(kNewer + 1) + ".part"));

    updater->download(offerOf(kNewer, installerUrl, hash));
    // The partial file is created inside download(), before any answer arrives.
    ASSERT_TRUE(QFile::exists(installer() + ".part"));
    // Waits until the peer has the request, so the cancel meets a transfer that is really in
    // progress and whose answer is still 300 ms away.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/dl/setup.exe").size() == 1; }));
    updater->cancelDownload();
    // Flag and file are tested without a wait, so cancelDownload() must finish its work before
    // returning. It removes only the partial file of its own build.
    EXPECT_FALSE(updater->isDownloading());
    EXPECT_FALSE(QFile::exists(installer() + ".part"));
    EXPECT_TRUE(QFile::exists(installer(kNewer + 1) + ".part"));

    EXPECT_TRUE(downloaded->isEmpty());
    EXPECT_TRUE(downloadFailed->isEmpty());
    EXPECT_FALSE(QFile::exists(installer()));

    // A new download can start after the cancel, and only it reports.
    peer.route("GET", "/dl/setup.exe", PeerResponse::json(body));
    runDownload(offerOf(kNewer, installerUrl, hash));
    // The spies were not cleared after the cancel, so exactly one entry also shows that the
    // cancelled download never reported.
    EXPECT_EQ(downloaded->size(), 1);
    EXPECT_TRUE(downloadFailed->isEmpty());
    EXPECT_EQ(test::fileBytes(installer()), body);
}

TEST_F(AppUpdaterTest, DestroyingTheUpdaterCancelsItsDownload)
{
    PeerResponse slow;
    slow.body = body;
    slow.delayMs = 300;
    peer.route("GET", "/dl/setup.exe", slow);
    updater->download(offerOf(kNewer, installerUrl, hash));
    ASSERT_TRUE(QFile::exists(installer() + ".part"));
    // Destruction in mid-transfer must delete the partial file before reset() returns, as no event
    // loop runs between this and the test of the folder.
    updater.reset();
    EXPECT_TRUE(test::fileNames(dir).isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
