// Media rows and opening messages: a binder with a real downloader against the test peer, fake
// viewers, a fake document opener and a file opener whose launches are only recorded.
#pragma once

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <memory>

#include "core/util/format.h"
#include "desktop/chat/binder/media_viewers.h"
#include "desktop/chat/items/link_opener.h"
#include "desktop/chat/items/message_item.h"
#include "desktop/chat/items/message_links.h"
#include "desktop/chat/media/auto_download.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/chat/media/thumbnail_cache.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/rest_path.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {

// Index -1 and a shows count of 0 mean that no list was handed over yet. Each setImages() call
// replaces the previous list and raises the count, which tells reuse from a new window.
class FakeImageViewer : public ImageViewerWindow {
 public:
  using ImageViewerWindow::ImageViewerWindow;
  void setExtractTextEnabled(bool on) override { extractEnabled = on; }
  void setImages(const QList<ViewerImage>& list, int at) override {
    images = list;
    index = at;
    ++shows;
  }
  QList<ViewerImage> images;
  int index = -1;
  int shows = 0;
  bool extractEnabled = false;
};

// Keeps only the latest file and title, so playing a second video in the same window overwrites
// the first.
class FakeVideoWindow : public VideoPlayerWindow {
 public:
  using VideoPlayerWindow::VideoPlayerWindow;
  void play(const QString& file, const QString& caption) override {
    path = file;
    title = caption;
  }
  QString path;
  QString title;
};

// A request is recorded even when accept is false, so a test can see that the opener was asked
// before the fallback took over.
class FakeDocOpener : public DocumentOpenerService {
 public:
  bool open(const DocRequest& request) override {
    requests.append(request);
    return accept;
  }
  bool accept = true;
  QList<DocRequest> requests;
};

class MediaRowsTest : public BinderTest {
 public:
  void SetUp() override {
    BinderTest::SetUp();
    if (HasFatalFailure()) return;
    // The handler is in place before the downloader exists, so no request can reach the peer
    // unanswered by answer().
    http = [this](const PeerRequest& request) { return answer(request); };
    downloader = std::make_unique<MediaDownloader>(QUrl(peer.httpUrl()), "token-1", host->filesDir());
    binder->setDownloader(downloader.get());
    // The setting is read through the fixture at each call, so a test can change autoDownload
    // after SetUp().
    binder->autoDownloadSetting = [this] { return autoDownload; };
    opener = std::make_unique<FileOpener>(&i18n);
    // Returning true reports a successful launch, so the opener behaves as if the desktop had
    // taken the file.
    opener->setLaunchHook([this](const QUrl& url) {
      launched.append(url);
      return true;
    });
    // The answer decides what follows a refused file: true leads to its folder being launched,
    // false to nothing.
    opener->setConfirmHook([this](QWidget*, const QString& name) {
      asked.append(name);
      return showFolder;
    });
    binder->setFileOpener(opener.get());
    binder->imageViewerFactory = [this](const I18n&, QWidget* parent) {
      auto* viewer = new FakeImageViewer(parent);
      // The window can be shown and carry out its normal logic without appearing on the screen.
      viewer->setAttribute(Qt::WA_DontShowOnScreen);
      // Viewers may be destroyed by their parent or on close, so the list holds guarded pointers
      // that turn null by themselves.
      viewers.append(viewer);
      return viewer;
    };
    binder->videoWindowFactory = [this](const I18n&, QWidget* parent) {
      auto* window = new FakeVideoWindow(parent);
      window->setAttribute(Qt::WA_DontShowOnScreen);
      videoWindows.append(window);
      return window;
    };
  }

  // Order matters: the windows go first, with null entries doing nothing. The binder follows,
  // since it holds bare pointers to the downloader and the derived files, and the base fixture
  // comes last.
  void TearDown() override {
    for (const QPointer<FakeImageViewer>& viewer : viewers) delete viewer.data();
    for (const QPointer<FakeVideoWindow>& window : videoWindows) delete window.data();
    binder.reset();
    downloader.reset();
    derived.reset();
    BinderTest::TearDown();
  }

  // The lookups of the binder carry no token; the downloader's requests do.
  PeerResponse answer(const PeerRequest& request) {
    // A download takes two steps: /v1/files/<id> returns an address and a checksum, and that
    // address leads back to this branch for the bytes. Dropping 6 characters removes "/blob/".
    if (request.path.startsWith("/blob/")) {
      PeerResponse blob;
      blob.body = served.value(QUrl::fromPercentEncoding(request.path.mid(6)));
      return blob;
    }
    if (!request.path.startsWith("/v1/files/")) return PeerResponse::envelope(0, "{}");
    const QString id = QUrl::fromPercentEncoding(request.path.mid(int(qstrlen("/v1/files/"))));
    if (request.header("authorization").isEmpty()) {
      // An id without a known size gets an error code, so a lookup differs from one that reports
      // size 0.
      if (!serverSizes.contains(id)) return PeerResponse::envelope(5000);
      return PeerResponse::envelope(0, "{\"size\":" + QByteArray::number(serverSizes.value(id)) + "}");
    }
    if (served.contains(id)) {
      const QByteArray bytes = served.value(id);
      // Checksum and size are computed from the served bytes, so they match what the blob branch
      // sends for the same id.
      const QByteArray info = "{\"url\":\"" + peer.httpUrl().toUtf8() + "/blob/" + QUrl::toPercentEncoding(id) +
                              "\",\"sha256\":\"" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() +
                              "\",\"size\":" + QByteArray::number(bytes.size()) + "}";
      return PeerResponse::envelope(0, info);
    }
    // An id that is not served fails with its chosen code, or with 6003 by default. Tests that
    // want a failure open to retry must therefore set another code.
    PeerResponse response = PeerResponse::envelope(downloadCodes.value(id, 6003));
    if (slowIds.contains(id)) response.delayMs = 3000;
    return response;
  }

  [[nodiscard]] QList<PeerRequest> sizeLookups() const {
    QList<PeerRequest> out;
    for (const PeerRequest& request : peer.requests()) {
      // The absent token is what separates a size lookup from a download request on the same path,
      // the same test answer() uses.
      if (request.path.startsWith("/v1/files/") && request.header("authorization").isEmpty()) out.append(request);
    }
    return out;
  }

  // A stored media message; its key is "m<seq>".
  StoredMessage media(quint64 seq, v1::MsgType type, const QString& fileId, const QString& name, quint64 size,
                      const QString& sender = QStringLiteral("200"), quint32 width = 0, quint32 height = 0,
                      quint32 durationMs = 0) {
    v1::Message message;
    message.set_conv_id(kChat.toStdString());
    message.set_conv_type(v1::CONV_SINGLE);
    message.set_seq(seq);
    message.set_sender_id(sender.toStdString());
    message.set_client_msg_id("m" + std::to_string(seq));
    // One second per seq keeps time order equal to seq order: seq 3 gives 1700000003000.
    message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
    message.set_type(type);
    v1::MediaContent* content = message.mutable_media();
    content->set_file_id(fileId.toStdString());
    content->set_name(name.toStdString());
    // This is the declared size, which automatic downloading goes by. It need not match the bytes
    // localFile() writes.
    content->set_size(size);
    content->set_width(width);
    content->set_height(height);
    content->set_duration_ms(durationMs);
    return storeMessage(message);
  }

  // A file on this device for that file id, as a finished download leaves it.
  QString localFile(const QString& fileId, const QString& name, const QByteArray& content) {
    // The path depends on the name alone, so two ids given the same name in one test would share
    // and overwrite one file.
    const QString path = host->filesDir() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The store entry is what links the file id to the path; the file on disk alone says nothing
    // about its id.
    EXPECT_TRUE(store().setLocalFile(fileId.toStdString(), path.toStdString()));
    return path;
  }

  // Encodes a real picture, since some tests depend on the content being recognised as one and not
  // just on the name.
  static QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }

  // The row the binder builds now for that key.
  MessageItem row(const QString& key) {
    quint64 oldest = 0;
    // Building rows has side effects: it can start automatic downloads and ask for posters, and
    // some tests call this for that reason.
    for (const MessageItem& item : binder->loadItems(kChat, 0, 100, &oldest)) {
      if (item.key == key) return item;
    }
    // The failure is not fatal, so the test goes on with an empty item and later checks on it may
    // fail as well.
    ADD_FAILURE() << "no row " << key.toStdString();
    return {};
  }

  void useDerivedFiles() {
    // Needed before cachedRendition(), which uses this object without checking it.
    derived = std::make_unique<DerivedFiles>(*api, dataDir + QStringLiteral("/derived"));
    QDir().mkpath(dataDir + QStringLiteral("/derived"));
    binder->setDerivedFiles(derived.get());
  }

  // A server rendition already fetched into the cache.
  QString cachedRendition(const QString& fileId, DerivedKind kind, const QByteArray& content) {
    const QString path = derived->cacheFilePath(fileId, kind);
    // The cache path may lie in a folder that does not exist yet, and opening the file would not
    // create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    return path;
  }

  // A negative percent means no download is running; 0 already counts as running, so a download is
  // seen before its first byte.
  bool downloading(const QString& fileId) const { return downloader->downloadPercent(fileId) >= 0; }

  bool waitFailed(const QString& fileId) {
    return TestPeer::waitFor([&] { return downloader->hasFailed(fileId); });
  }

  void bindPanel() { binder->show(kChat, panel.get()); }

  std::unique_ptr<MediaDownloader> downloader;
  std::unique_ptr<DerivedFiles> derived;
  std::unique_ptr<FileOpener> opener;
  // Used for lookups without a token only; downloads take their size from the served bytes.
  QHash<QString, qint64> serverSizes;
  QHash<QString, int> downloadCodes;
  // Downloads of these ids hear nothing back for a while.
  QSet<QString> slowIds;
  // Files the peer's file service hands out, by file id.
  QHash<QString, QByteArray> served;
  bool autoDownload = true;
  bool showFolder = true;
  QList<QUrl> launched;
  QStringList asked;
  QList<QPointer<FakeImageViewer>> viewers;
  QList<QPointer<FakeVideoWindow>> videoWindows;
};

}  // namespace pellumo::desktop::test
