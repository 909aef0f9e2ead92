// The binder fixture with what saving and playing media need: media messages in the store, a small
// file service on the test peer (file information, blobs, playable renditions), the real downloader
// and derived-files service against it, and save dialogs that never open.
#pragma once

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <functional>
#include <string>

#include "core/util/sha256.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/file_names.h"
#include "desktop/host/media_downloader.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {

// Gives the save, playback and recognition tests a complete media setting inside the binder
// fixture. Requests to the test peer go through serve, which answers from the files table, and the
// dialog hooks record their arguments and return preset paths. storedMedia and localFile are
// independent: a message without a local file is one that still has to be downloaded. The
// downloader and the derived-files service exist only after a test asks for them, so the case
// without them can be tested too.
class MediaSaveTest : public BinderTest {
 public:
  struct ServedFile {
    QByteArray content;
    QByteArray playContent;  // the playable rendition; empty: the server has none
  };

  void SetUp() override {
    BinderTest::SetUp();
    http = [this](const PeerRequest& request) { return serve(request); };
    // The hook reads saveTarget when it is called, so a test may change the answer between two
    // saves.
    binder->savePathChooser = [this](ChatPanel* parent, const QString& caption, const QString& name) {
      ++saveDialogs;
      saveDialogParent = parent;
      saveDialogCaption = caption;
      saveDialogName = name;
      return saveTarget;
    };
    binder->folderChooser = [this](ChatPanel* parent, const QString& caption) {
      ++folderDialogs;
      folderDialogCaption = caption;
      return chosenFolder;
    };
    // The host's folder is available only after the base SetUp has run, which is why that call
    // comes first.
    filesDir = host->filesDir();
    QDir().mkpath(filesDir);
    outDir = dataDir + QStringLiteral("/out");
    QDir().mkpath(outDir);
  }

  void TearDown() override {
    // DerivedFiles was built on a reference to api, so it has to go before the base fixture is
    // torn down.
    derived.reset();
    downloader.reset();
    BinderTest::TearDown();
  }

  void useDownloader() {
    // Downloads get a folder of their own, apart from the local files and from the output folder
    // that tests list.
    downloader = std::make_unique<MediaDownloader>(QUrl(peer.httpUrl()), "token-1", dataDir + QStringLiteral("/dl"));
    // The binder gets a bare pointer; the fixture remains the owner.
    binder->setDownloader(downloader.get());
  }

  void useDerivedFiles() {
    derived = std::make_unique<DerivedFiles>(*api, dataDir + QStringLiteral("/derived"));
    binder->setDerivedFiles(derived.get());
  }

  // A stored media message (v1::MSG_IMAGE, MSG_VOICE, MSG_FILE, ...); its key is "c<seq>".
  StoredMessage storedMedia(quint64 seq, int type, const QString& fileId, const QString& name,
                            const QString& sender = QStringLiteral("200"), quint32 durationMs = 3000,
                            const QString& convId = kChat) {
    v1::Message message;
    message.set_conv_id(convId.toStdString());
    // The prefix of the conversation id decides its type: "g_" makes a group, anything else a
    // single chat.
    message.set_conv_type(convId.startsWith(QLatin1String("g_")) ? v1::CONV_GROUP : v1::CONV_SINGLE);
    message.set_seq(seq);
    message.set_sender_id(sender.toStdString());
    message.set_client_msg_id("c" + std::to_string(seq));
    // Messages lie one second apart, so their order by time matches their order by sequence
    // number.
    message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
    message.set_type(v1::MsgType(type));
    message.mutable_media()->set_file_id(fileId.toStdString());
    message.mutable_media()->set_name(name.toStdString());
    message.mutable_media()->set_duration_ms(durationMs);
    return storeMessage(message);
  }

  // A file already on this device: written into the files folder and recorded for its id.
  QString localFile(const QString& fileId, const QByteArray& content) {
    // An id may contain a slash, as "img/1" does, and would otherwise name a folder that does not
    // exist.
    const QString path = filesDir + QLatin1Char('/') + sanitizeFileName(fileId) + QStringLiteral(".bin");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Recorded after the file is closed, so the store points to content that is fully written.
    EXPECT_TRUE(store().setLocalFile(fileId.toStdString(), path.toStdString()));
    return path;
  }

  static QByteArray readAll(const QString& path) {
    QFile file(path);
    // A missing file and an empty one both read as empty, so tests compare with content that is
    // not empty or check existence separately.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  [[nodiscard]] QString tr(const char* key, const QString& count = {}) const {
    // The count is used twice: as a number to choose the plural form, and as text to fill the
    // placeholder.
    return count.isEmpty() ? i18n.tr(QString::fromLatin1(key))
                           : i18n.trCount(QString::fromLatin1(key), count.toLongLong(), {{QStringLiteral("count"), count}});
  }

  bool waitForToast(const QString& text, int ms = 15000) {
    // The match is exact, and a text that is already showing passes immediately, so clear the
    // toast before waiting for the same text again.
    return TestPeer::waitFor([&] { return panel->toastText() == text; }, ms);
  }

  // ---- The file service ----
  PeerResponse serve(const PeerRequest& request) {
    // The leading slash makes the first part empty: "/v1/files/f1" gives four parts with the id at
    // index 3, and "/blob/f1" has it at index 2. Splitting comes before decoding, so an escaped
    // slash in an id does not add a part.
    const QList<QByteArray> parts = request.path.split('/');
    PeerResponse response;
    if (request.path.startsWith("/blob/") || request.path.startsWith("/play/")) {
      const QString id = QUrl::fromPercentEncoding(parts.value(2));
      const bool play = request.path.startsWith("/play/");
      const auto it = files.constFind(id);
      if (it == files.constEnd() || (play && it->playContent.isEmpty())) {
        response.status = 404;
        return response;
      }
      const QByteArray content = play ? it->playContent : it->content;
      const QByteArray range = request.header("range");
      // Delays the content alone; file information is still answered without waiting.
      response.delayMs = blobDelayMs;
      if (!range.startsWith("bytes=")) {
        response.body = content;
        return response;
      }
      const QList<QByteArray> bounds = range.mid(6).split('-');
      const qint64 first = bounds.value(0).toLongLong();
      // A range may leave its end open. For 10 bytes, "bytes=3-" gives first 3 and last 9, so 9 -
      // 3 + 1 = 7 bytes are sent.
      const qint64 last = bounds.value(1).isEmpty() ? content.size() - 1 : bounds.value(1).toLongLong();
      response.status = 206;
      response.body = content.mid(first, last - first + 1);
      return response;
    }
    if (request.path == "/v1/ocr") return ocrAnswer;
    if (parts.size() == 4 && parts.value(1) == "v1" && parts.value(2) == "files" && request.method == "GET") {
      const QString id = QUrl::fromPercentEncoding(parts.value(3));
      const auto it = files.constFind(id);
      // An unknown id is refused through an error code in the envelope, unlike the blob paths
      // above, which use status 404.
      if (it == files.constEnd()) return PeerResponse::envelope(6001, "null", "no such file");
      const QByteArray encoded = QUrl::toPercentEncoding(id);
      // Computed from the served bytes, so a client that checks the digest accepts the download.
      const QByteArray digest =
          QByteArray::fromStdString(sha256Hex(std::string_view(it->content.constData(), size_t(it->content.size()))));
      // The quotes belong to the value, because a missing rendition has to appear as a bare JSON
      // null and not as a string.
      const QByteArray play =
          it->playContent.isEmpty() ? QByteArray("null") : '"' + peer.httpUrl().toUtf8() + "/play/" + encoded + '"';
      return PeerResponse::envelope(0, R"({"url":")" + peer.httpUrl().toUtf8() + "/blob/" + encoded +
                                           R"(","sha256":")" + digest + R"(","size":)" +
                                           QByteArray::number(it->content.size()) +
                                           R"(,"thumb_url":null,"play_url":)" + play + "}");
    }
    // Other requests succeed with an empty object, so unrelated calls do not disturb a test.
    return PeerResponse::envelope(0, "{}");
  }

  // Looked up anew for each request, so a test can add a file midway and have a retry succeed.
  QHash<QString, ServedFile> files;
  int blobDelayMs = 0;
  PeerResponse ocrAnswer = PeerResponse::envelope(0, R"({"text":"hello"})");

  std::unique_ptr<MediaDownloader> downloader;
  std::unique_ptr<DerivedFiles> derived;
  QString filesDir;
  QString outDir;

  // The dialogs: what they were asked and what they answer (empty: cancelled).
  QString saveTarget;
  QString chosenFolder;
  int saveDialogs = 0;
  int folderDialogs = 0;
  ChatPanel* saveDialogParent = nullptr;
  QString saveDialogCaption;
  QString saveDialogName;
  QString folderDialogCaption;
};

}  // namespace pellumo::desktop::test
