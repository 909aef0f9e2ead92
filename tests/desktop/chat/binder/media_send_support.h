// The binder fixture with real upload and download workers against the test peer's file service.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <memory>
#include <optional>

#include "core/proto/message.pb.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "tests/desktop/chat/binder/binder_test_support.h"
#include "tests/desktop/host/fake_file_service.h"

namespace pellumo::desktop::test {

// Sets up a binder whose uploads and downloads run over HTTP against a fake file service on the
// test peer, with the chat already shown in the panel. Tests send through the binder, wait on the
// stored status of a message, and then read the result from the store or from the requests the
// peer recorded. The binder holds bare pointers to both workers, so TearDown destroys it before
// them.
class MediaSendTest : public BinderTest {
 public:
  void SetUp() override {
    BinderTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so it is checked here
    // before the host and peer are used.
    if (HasFatalFailure()) return;
    files = std::make_unique<FakeFileService>(peer);
    // Tests work out their chunk counts from this size: 10000 bytes make 3 chunks.
    files->chunkSize = 4096;
    filesDir = host->filesDir();
    ASSERT_FALSE(filesDir.isEmpty());
    QDir().mkpath(filesDir);
    // Files here lie outside the host's files directory, like those a user picks from elsewhere.
    scratch = dataDir + QStringLiteral("/outside");
    QDir().mkpath(scratch);
    uploader = std::make_unique<MediaUploader>(QUrl(peer.httpUrl()), "tok1");
    downloader = std::make_unique<MediaDownloader>(QUrl(peer.httpUrl()), "tok1", filesDir);
    binder->setUploader(uploader.get());
    binder->setDownloader(downloader.get());
    // The lambda captures the fixture. The connection ends with the binder, which TearDown
    // destroys while the fixture is still alive.
    QObject::connect(binder.get(), &ChatBinder::tokenRejected, [this] { ++tokenRejections; });
    binder->show(kChat, panel.get());
  }

  void TearDown() override {
    binder.reset();
    uploader.reset();
    downloader.reset();
    BinderTest::TearDown();
  }

  // The same seed gives the same bytes, so content can be compared after a round trip.
  static QByteArray randomBytes(qsizetype n, quint32 seed) {
    // The buffer starts uninitialised because the loop below writes every byte.
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char& c : out) c = char(rng.bounded(256));
    return out;
  }

  static QString writeFile(const QString& dir, const QString& name, const QByteArray& content) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    // EXPECT is used because ASSERT can only appear in functions that return void. The file is
    // flushed and closed when it goes out of scope on return.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }

  // A GIF whose header names a 3 × 2 picture.
  static QByteArray gifBytes() {
    return QByteArray::fromHex("47494638396103000200800000000000ffffff2c00000000030002000002024401003b");
  }

  // Stored rows of the chat, oldest first, pending ones included.
  std::vector<StoredMessage> rows() { return store().history(kChat.toStdString(), 0, 200); }

  // Empty when the chat has no row with that client id.
  std::optional<StoredMessage> row(const std::string& clientMsgId) {
    return binder->storedByKey(kChat, QString::fromStdString(clientMsgId));
  }

  // The client id of the newest stored row.
  std::string newestId() {
    const std::vector<StoredMessage> all = rows();
    // History runs oldest first, so the last entry is the newest. An empty chat gives an empty id.
    return all.empty() ? std::string() : all.back().clientMsgId;
  }

  static v1::MediaContent mediaOf(const StoredMessage& message) {
    // The media part is returned by value, so it outlives the local message it was parsed into.
    v1::Message parsed;
    parsed.ParseFromString(message.body);
    return parsed.media();
  }

  // A row that does not exist yet counts as not ready, so this can be called right after a send.
  // It answers false on a timeout.
  bool waitStatus(const std::string& clientMsgId, int status, int timeoutMs = 8000) {
    return TestPeer::waitFor(
        [&] {
          const std::optional<StoredMessage> found = row(clientMsgId);
          return found && found->status == status;
        },
        timeoutMs);
  }

  // The init request that announced a file of that name, as JSON.
  QJsonObject initFor(const QString& name) {
    for (const PeerRequest& request : peer.requestsTo("/v1/files/init")) {
      const QJsonObject body = QJsonDocument::fromJson(request.body).object();
      // The first match wins, so tests give each file its own name. Without a match the object is
      // empty.
      if (body.value(QStringLiteral("name")).toString() == name) return body;
    }
    return {};
  }

  int initCount(const QString& name) {
    int count = 0;
    for (const PeerRequest& request : peer.requestsTo("/v1/files/init")) {
      if (QJsonDocument::fromJson(request.body).object().value(QStringLiteral("name")).toString() == name) ++count;
    }
    return count;
  }

  // Counts the chunks of all uploads together, since the path is not matched to a file.
  [[nodiscard]] int chunkPuts() const {
    int count = 0;
    for (const PeerRequest& request : peer.requests()) {
      if (request.method == "PUT" && request.path.contains("/chunks/")) ++count;
    }
    return count;
  }

  std::unique_ptr<FakeFileService> files;
  std::unique_ptr<MediaUploader> uploader;
  std::unique_ptr<MediaDownloader> downloader;
  QString filesDir;
  QString scratch;
  // Raised each time the binder reports that the server rejected the token.
  int tokenRejections = 0;
};

}  // namespace pellumo::desktop::test
