// The controller's media wiring: the binder's transfer services, token refreshes and resumed uploads.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <optional>

#include "core/engine/chat_engine.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/remote_config.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/desktop/remote/test_signer.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;


// The data of a signed configuration answer.
QByteArray configEnvelopeJson(const TestSigner& signer, const QString& payload) {
  // The payload goes in as a string, not as a nested object, so the receiver checks the signature
  // against exactly the text that was signed.
  return QJsonDocument(QJsonObject{{QStringLiteral("payload"), payload},
                                   {QStringLiteral("sig"), signer.sign(QStringLiteral("config"), payload)},
                                   {QStringLiteral("kid"), signer.kid()},
                                   {QStringLiteral("etag"), QStringLiteral("e1")}})
      .toJson(QJsonDocument::Compact);
}

// Fixture for uploads that meet an expired token, a restart or a size limit. The base class brings
// the peer and the controller; this one adds a fake file service on that peer and helpers that
// read the outcome from the message store, the recorded requests and the sent frames.
class AppControllerMedia : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // A fatal failure in the base's SetUp only returns from that function, so it has to be checked
    // here before its members are used.
    if (HasFatalFailure()) return;
    files = std::make_unique<FakeFileService>(peer);
    // With chunks this small the test files need several: 9000 and 12000 bytes make three each,
    // 20000 bytes make five. The expiry below needs at least two.
    files->chunkSize = 4096;
    scratch = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(scratch);
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                                         R"("has_more":false})"));
    // The start-up refresh hands out "a2"; a later one "a3".
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
  }

  void TearDown() override {
    // The controller was given `remote` as a raw pointer, so the base is torn down first and the
    // configuration is freed after it.
    ControllerTest::TearDown();
    remote.reset();
  }

  // Starts with a stored session and waits for the main window and an online engine.
  AppController& signedIn() {
    // The stored token "a" is only the starting point. The refresh at start-up replaces it with
    // "a2", which is what the tests then find in the session.
    EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    return startAgain();
  }

  // A new controller over the same data folder and credential store.
  AppController& startAgain() { return startOnline(); }

  // The token expires in the middle of an upload: from its second chunk on, every file request
  // without the `fresh` token is refused as expired.
  void expireTokenMidUpload(const QByteArray& fresh) {
    // The flag is shared because the lambda stays in `files` after this function has returned.
    auto expired = std::make_shared<bool>(false);
    // Returning false leaves the request to the file service's normal answer; returning true sends
    // the response filled in here.
    files->intercept = [fresh, expired](const PeerRequest& request, PeerResponse& response) {
      if (request.header("authorization") == "Bearer " + fresh) return false;
      // Only the upload's own requests: a download the window starts meanwhile (an avatar, say)
      // would otherwise ask for a refresh of its own.
      if (request.path != "/v1/files/init" && !request.path.startsWith("/v1/files/upload/")) return false;
      // Splitting "/v1/files/upload/u/chunks/1" at the slashes gives an empty part first, so the
      // chunk number is part 6. Chunk 0 still gets through, and chunk 1 is the first one refused.
      const bool laterChunk = request.method == "PUT" && request.path.contains("/chunks/") &&
                              request.path.split('/').value(6).toInt() >= 1;
      // Once set, the flag never goes back: from then on a new init with the old token is refused
      // as well, so starting over without a refresh cannot succeed.
      if (!*expired && !laterChunk) return false;
      *expired = true;
      response = PeerResponse::envelope(2001, "null", "token expired");
      return true;
    };
  }

  QString writeFile(const QString& name, qsizetype size, quint32 seed) const {
    // The bytes start out uninitialized because the loop below writes every one. A fixed seed
    // makes the content repeatable, and its randomness lets a lost or swapped chunk show up when
    // contents are compared.
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char& c : content) c = char(rng.bounded(256));
    const QString path = scratch + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }

  // Sends the file from the chat's panel as the user would; the new message's client id.
  std::string sendFromPanel(const QString& path) {
    mainWindow()->showConversation(kChat);
    ChatPanel* panel = mainWindow()->chatPanel();
    emit panel->filesChosen(kChat, {path});
    // Read straight after the signal, so this relies on the row being stored before the emit
    // returns.
    return newest();
  }

  std::vector<StoredMessage> rows() {
    return engineHost()->store()->history(kChat.toStdString(), 0, 200);
  }

  std::string newest() {
    // Takes the last row as the newest, which relies on the history being ordered oldest first. An
    // empty chat gives an empty id, which the tests assert against.
    const std::vector<StoredMessage> all = rows();
    return all.empty() ? std::string() : all.back().clientMsgId;
  }

  std::optional<StoredMessage> row(const std::string& clientMsgId) {
    for (const StoredMessage& message : rows()) {
      if (message.clientMsgId == clientMsgId) return message;
    }
    return std::nullopt;
  }

  bool waitStatus(const std::string& clientMsgId, int status) {
    // Reads the row afresh on every poll, since `row` returns a copy that would not follow a
    // status change. A row that is not there yet counts as not ready, and the wait gives up after
    // ten seconds.
    return TestPeer::waitFor(
        [&] {
          const std::optional<StoredMessage> found = row(clientMsgId);
          return found && found->status == status;
        },
        10000);
  }

  // The file ids of the media messages the engine sent.
  QStringList sentFileIds() const {
    QStringList ids;
    for (const v1::Message& message : frames.sentMessages()) {
      // Text messages drop out here: protobuf returns a default media object for an unset field,
      // and its file id is empty.
      if (!message.media().file_id().empty()) ids << QString::fromStdString(message.media().file_id());
    }
    return ids;
  }

  int initCount(const QString& name) const {
    int count = 0;
    for (const PeerRequest& request : peer.requestsTo("/v1/files/init")) {
      // Counting by the name in the request body keeps the uploads of different files in one test
      // apart.
      if (QJsonDocument::fromJson(request.body).object().value(QStringLiteral("name")).toString() == name) ++count;
    }
    return count;
  }

  std::unique_ptr<FakeFileService> files;
  std::unique_ptr<RemoteConfig> remote;
  QString scratch;
};

TEST_F(AppControllerMedia, UploadRejectedMidWayIsHeldUntilTheControllersRefreshThenSent) {
  signedIn();
  ChatBinder* binder = chatBinder();
  ASSERT_NE(binder, nullptr);
  // Routed only after sign-in, so that the start-up refresh has already used up "a2" and the next
  // refresh is the one that yields "a3".
  routeRefresh(tokensJson(QStringLiteral("a3"), QStringLiteral("r3")));
  expireTokenMidUpload("a3");
  const qsizetype refreshesBefore = peer.requestsTo("/v1/auth/refresh").size();
  QList<QPair<QString, QString>> heldWhenRejected;
  int statusWhenRejected = -1;
  // The state is captured while the signal is being delivered, because the held list is empty
  // again by the time the test can look. The row's status is read at the same moment to show that
  // the message had not been marked as failed.
  QObject::connect(binder, &ChatBinder::tokenRejected, [&] {
    heldWhenRejected = binder->heldUploads();
    if (!heldWhenRejected.isEmpty()) {
      const std::optional<StoredMessage> held = row(heldWhenRejected.first().second.toStdString());
      statusWhenRejected = held ? held->status : -1;
    }
  });

  const QString path = writeFile(QStringLiteral("report.bin"), 20000, 7);
  const std::string id = sendFromPanel(path);
  ASSERT_FALSE(id.empty());

  ASSERT_TRUE(waitStatus(id, kMessageStored));
  // Held with its row still sending, then sent once the token keeper had the new token.
  ASSERT_EQ(heldWhenRejected.size(), 1);
  EXPECT_EQ(heldWhenRejected.first().second, QString::fromStdString(id));
  EXPECT_EQ(statusWhenRejected, kMessagePending);
  EXPECT_TRUE(binder->heldUploads().isEmpty());
  // One refresh serves the whole upload, however many of its requests were refused.
  EXPECT_EQ(peer.requestsTo("/v1/auth/refresh").size(), refreshesBefore + 1);
  EXPECT_EQ(session()->access_token, QStringLiteral("a3"));
  // The resumed upload begins again at init: one init before the refusal and one after the new
  // token.
  EXPECT_EQ(initCount(QStringLiteral("report.bin")), 2);
  const QStringList sent = sentFileIds();
  ASSERT_EQ(sent.size(), 1);
  QFile original(path);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  EXPECT_EQ(files->files.value(sent.first()).content, original.readAll());
  EXPECT_EQ(loginEntries, 0);
}

TEST_F(AppControllerMedia, FailedRefreshFailsTheHeldUploadAndKeepsTheAccountSignedIn) {
  struct Case {
    const char* name;
    bool networkError;
    int failCode;
  };
  // When the server answers the refresh with an error, the message keeps 2001, the code its file
  // request was refused with. When the connection drops, it gets -1 instead.
  const Case cases[] = {{"server-error.bin", false, 2001}, {"no-network.bin", true, -1}};
  signedIn();
  ChatBinder* binder = chatBinder();
  ASSERT_NE(binder, nullptr);
  // No token handed out in this test is called "never", so the refusals do not end. The first file
  // fails at its second chunk; the second file is refused at init already, because the flag is
  // still set.
  expireTokenMidUpload("never");
  quint32 seed = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerResponse refusal = PeerResponse::envelope(5000, "null", "try later");
    refusal.drop = c.networkError;
    peer.route("POST", "/v1/auth/refresh", refusal);
    const qsizetype refreshesBefore = peer.requestsTo("/v1/auth/refresh").size();

    const std::string id = sendFromPanel(writeFile(QString::fromLatin1(c.name), 12000, seed++));
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(waitStatus(id, kMessageFailed));
    EXPECT_EQ(row(id)->failCode, c.failCode);
    EXPECT_TRUE(binder->heldUploads().isEmpty());
    // Only an increase is required, not exactly one, as a failed refresh may be tried more than
    // once.
    EXPECT_GT(peer.requestsTo("/v1/auth/refresh").size(), refreshesBefore);

    // Still signed in: the same window and binder, the stored session, a retry on its way.
    QTest::qWait(100);
    EXPECT_EQ(loginEntries, 0);
    EXPECT_EQ(mainEntries, 1);
    ASSERT_TRUE(session().has_value());
    EXPECT_EQ(session()->access_token, QStringLiteral("a2"));
    EXPECT_TRUE(loadSession(store).has_value());
    EXPECT_EQ(chatBinder(), binder);
    ASSERT_NE(ofAccount(&Account::tokenKeeper), nullptr);
    // A positive time means the keeper still has a refresh scheduled, so the session can recover
    // without the user signing in again.
    EXPECT_GT(ofAccount(&Account::tokenKeeper)->msUntilRefresh(), 0);
  }
  EXPECT_TRUE(sentFileIds().isEmpty());
}

TEST_F(AppControllerMedia, MediaLeftPendingByAnEarlierRunGoesUpAfterEnteringMain) {
  const QString path = writeFile(QStringLiteral("left.pdf"), 9000, 30);
  std::string id;
  {
    signedIn();
    MediaDraft draft;  // stored, but its upload never started: the program closed first
    draft.localPath = path.toStdString();
    draft.name = "left.pdf";
    draft.mime = "application/pdf";
    draft.size = 9000;
    // Composing directly on the engine bypasses the binder, which is how the row gets stored
    // without an upload being started for it.
    id = engineHost()->engine()->composeMedia(kChat.toStdString(), v1::CONV_SINGLE, v1::MSG_FILE, draft);
    ASSERT_FALSE(id.empty());
    // Gives a wrongly started upload time to reach the peer before the count is expected to be
    // zero.
    QTest::qWait(200);
    const std::optional<StoredMessage> left = row(id);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->status, kMessagePending);
    EXPECT_EQ(initCount(QStringLiteral("left.pdf")), 0);
    // Ends the first run. The pending row stays in the data folder, where the next controller
    // finds it.
    resetController();
  }
  const int before = mainEntries;

  startAgain();
  ASSERT_EQ(mainEntries, before + 1);
  ASSERT_TRUE(waitStatus(id, kMessageStored));
  // The first run sent no init, so this single one belongs to the second run.
  EXPECT_EQ(initCount(QStringLiteral("left.pdf")), 1);
  const QStringList sent = sentFileIds();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(files->files.value(sent.first()).content.size(), 9000);
}

TEST_F(AppControllerMedia, BinderHasItsOpenerAndPlayerAndTheRemoteFileLimit) {
  TestSigner signer;
  peer.route("GET", "/v1/app/config",
             PeerResponse::envelope(0, configEnvelopeJson(signer, QStringLiteral(R"({"revision":3,"limits":{"file_max_mb":1}})"))));
  EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                             QStringLiteral("r"))));
  // Made but not yet started: RemoteConfig needs the controller's api client, and the controller
  // must have the configuration before it starts.
  makeController();
  RemoteConfig::Client client{QStringLiteral("windows"), 1, QStringLiteral("device-1"), QStringLiteral("en")};
  remote = std::make_unique<RemoteConfig>(api(), dir.filePath(QStringLiteral("remote")), signer.keys(), client);
  setRemoteConfig(remote.get());
  start();
  ASSERT_TRUE(waitMain());
  ChatBinder* binder = chatBinder();
  ASSERT_NE(binder, nullptr);
  EXPECT_NE(binder->fileOpener(), nullptr);
  EXPECT_NE(binder->voicePlayer(), nullptr);

  ASSERT_TRUE(TestPeer::waitFor([&] { return remote->fileMaxMb() == 1; }));
  EXPECT_EQ(binder->fileLimitMiB(), 1);
  // A file over the limit is refused before anything is stored or uploaded.
  mainWindow()->showConversation(kChat);
  ChatPanel* panel = mainWindow()->chatPanel();
  const qsizetype stored = rows().size();
  // The limit is 1 MiB, or 1048576 bytes, and this file has 1048577: the smallest size that must
  // be refused.
  emit panel->filesChosen(kChat, {writeFile(QStringLiteral("big.bin"), 1024 * 1024 + 1, 40)});
  // Checked without waiting, since the refusal happens while the signal is handled. The pause
  // after it is for an upload request, which would arrive later.
  EXPECT_EQ(rows().size(), stored);
  QTest::qWait(100);
  EXPECT_EQ(initCount(QStringLiteral("big.bin")), 0);
}

}  // namespace
}  // namespace pellumo::desktop::test
