// The server's file service, played by the local test peer: chunked uploads with resumable chunk
// lists, file information, ranged blobs, derived renditions and document previews.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

class FakeFileService {
 public:
  struct File {
    QByteArray content;
    QByteArray sha256;       // what the information announces; the content's own digest by default
    QByteArray thumbUrl;     // "thumb_url" of the information, verbatim JSON (e.g. "\"http://…\"", 5, null)
    QByteArray playUrl;      // "play_url", the same way
    QByteArray previewUrl;   // "preview_url" of the preview reply, the same way; empty: code 6404
  };
  struct Upload {
    QByteArray name;
    QByteArray sha256;
    qint64 size = 0;
    QMap<int, QByteArray> chunks;
  };

  explicit FakeFileService(pellumo::testing::TestPeer& peer);

  // Registers a file for download; returns the absolute URL of its blob.
  QByteArray addFile(const QString& id, const QByteArray& content);
  // An absolute URL on the peer for `path` (which starts with "/").
  [[nodiscard]] QByteArray urlFor(const QByteArray& path) const;

  QHash<QString, File> files;
  QHash<QByteArray, QByteArray> blobs;  // extra paths served whole with 200 (renditions, previews)
  QHash<QByteArray, Upload> uploads;
  QList<QByteArray> deletedUploads;

  // Upload geometry: chunk size, and chunks the init reply already lists (bytes from `resumeContent`).
  qint64 chunkSize = 65536;
  QList<int> resumeChunks;
  QByteArray resumeContent;
  int chunkDelayMs = 0;
  // Every completed upload gets the next id: "9001", "9002", …
  int nextFileId = 9001;
  // Answers a request before the service does when it returns true (failure injection).
  std::function<bool(const pellumo::testing::PeerRequest&, pellumo::testing::PeerResponse&)> intercept;

 private:
  pellumo::testing::PeerResponse handle(const pellumo::testing::PeerRequest& request);
  pellumo::testing::PeerResponse init(const pellumo::testing::PeerRequest& request);
  pellumo::testing::PeerResponse chunk(const QByteArray& uploadId, int index,
                                       const pellumo::testing::PeerRequest& request);
  pellumo::testing::PeerResponse complete(const QByteArray& uploadId);
  pellumo::testing::PeerResponse info(const QString& id) const;
  pellumo::testing::PeerResponse preview(const QString& id) const;
  pellumo::testing::PeerResponse blob(const QString& id, const pellumo::testing::PeerRequest& request) const;

  pellumo::testing::TestPeer& peer_;
  int nextUpload_ = 1;
};

}  // namespace pellumo::desktop::test
