/*
 * Answers the HTTP requests that reach a test peer as a file service would, out of in-memory maps
 * that a test can fill or inspect directly. A request goes to the test's interceptor, if one is
 * set, and then to a router that picks a handler by method and path segments. An upload begins
 * with init, collects chunks by index under its upload id, and becomes a downloadable file once
 * complete finds the size and digest announced at init. Service errors travel as codes in an
 * envelope, while an unknown blob gets a 404 status.
 */
#include "tests/desktop/host/fake_file_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <string>

#include "core/util/sha256.h"

namespace pellumo::desktop::test {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;

namespace {

// The view is built with an explicit length, so zero bytes inside the content are hashed too.
QByteArray sha256Of(const QByteArray& bytes) {
  return QByteArray::fromStdString(pellumo::sha256Hex(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

// Adds quotes but escapes nothing, so the text must hold no quote or backslash.
QByteArray quoted(const QByteArray& text) { return '"' + text + '"'; }

// An unset rendition becomes a literal null, which keeps the field present and the JSON well
// formed.
QByteArray orNull(const QByteArray& json) { return json.isEmpty() ? QByteArray("null") : json; }

}  // namespace

FakeFileService::FakeFileService(pellumo::testing::TestPeer& peer) : peer_(peer) {
  // The handler captures this object's address, so the object has to stay alive for as long as the
  // peer may call it.
  peer_.setHandler([this](const PeerRequest& request) {
    PeerResponse response;
    // An interceptor that returns false declines: whatever it wrote into the response is dropped
    // and the service builds its own.
    if (intercept && intercept(request, response)) return response;
    return handle(request);
  });
}

QByteArray FakeFileService::urlFor(const QByteArray& path) const { return peer_.httpUrl().toUtf8() + path; }

QByteArray FakeFileService::addFile(const QString& id, const QByteArray& content) {
  File file;
  file.content = content;
  file.sha256 = sha256Of(content);
  // An id already present has its whole entry replaced, including rendition and preview URLs set
  // earlier.
  files.insert(id, file);
  // Encoding turns a "/" in the id into %2F, which keeps the id in one segment; the router splits
  // the path before it decodes.
  return urlFor("/blob/" + QUrl::toPercentEncoding(id));
}

PeerResponse FakeFileService::handle(const PeerRequest& request) {
  const QList<QByteArray> parts = request.path.split('/');  // "", "v1", "files", …
  // A segment past the end reads as empty, so short paths fail the comparisons below instead of
  // indexing outside the list.
  const auto segment = [&](int i) { return i < parts.size() ? parts[i] : QByteArray(); };
  const auto decoded = [&](int i) { return QUrl::fromPercentEncoding(segment(i)); };
  if (request.path.startsWith("/blob/") && request.method == "GET") return blob(decoded(2), request);
  // Matched on the undecoded path and ahead of the /v1 check, so a test can place a body under any
  // path outside /blob/.
  if (blobs.contains(request.path) && request.method == "GET") {
    PeerResponse r;
    r.body = blobs.value(request.path);
    return r;
  }
  if (segment(1) != "v1" || segment(2) != "files") return PeerResponse::envelope(1404, "null", "no route");
  if (request.method == "POST" && request.path == "/v1/files/init") return init(request);
  if (segment(3) == "upload") {
    const QByteArray uploadId = segment(4);
    if (request.method == "PUT" && segment(5) == "chunks") return chunk(uploadId, segment(6).toInt(), request);
    if (request.method == "POST" && segment(5) == "complete") return complete(uploadId);
    if (request.method == "DELETE" && parts.size() == 5) {
      // Recorded even for an unknown id, so a repeated DELETE also succeeds and is listed twice.
      deletedUploads.append(uploadId);
      uploads.remove(uploadId);
      return PeerResponse::envelope(0);
    }
  }
  if (request.method == "GET" && segment(3) == "preview" && parts.size() == 5) return preview(decoded(4));
  if (request.method == "GET" && parts.size() == 4) return info(decoded(3));
  return PeerResponse::envelope(1404, "null", "no route");
}

PeerResponse FakeFileService::init(const PeerRequest& request) {
  // A body that is not a JSON object yields an empty one: name and digest are then empty and the
  // size is 0.
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  Upload upload;
  upload.name = body.value(QStringLiteral("name")).toString().toUtf8();
  upload.sha256 = body.value(QStringLiteral("sha256")).toString().toUtf8();
  upload.size = body.value(QStringLiteral("size")).toInteger();
  // Rounds up: with chunks of 65536, a size of 65537 gives 131072 / 65536 = 2, and a size of 0
  // gives 0.
  const qint64 count = (upload.size + chunkSize - 1) / chunkSize;
  QByteArray held;
  for (const int index : std::as_const(resumeChunks)) {
    // Resumed chunks are stored as if they had been sent, so complete can assemble them. With the
    // default size, index 2 starts at byte 131072.
    upload.chunks.insert(index, resumeContent.mid(index * chunkSize, chunkSize));
    held += (held.isEmpty() ? "" : ",") + QByteArray::number(index);
  }
  const QByteArray id = "up" + QByteArray::number(nextUpload_++);
  uploads.insert(id, upload);
  return PeerResponse::envelope(0, R"({"upload_id":")" + id + R"(","chunk_size":)" + QByteArray::number(chunkSize) +
                                       R"(,"chunk_count":)" + QByteArray::number(count) + R"(,"uploaded_chunks":[)" +
                                       held + "]}");
}

PeerResponse FakeFileService::chunk(const QByteArray& uploadId, int index, const PeerRequest& request) {
  PeerResponse response;
  const auto it = uploads.find(uploadId);
  if (it == uploads.end()) {
    response = PeerResponse::envelope(1005, "null", "upload gone");
  } else if (request.header("x-chunk-sha256") != sha256Of(request.body)) {
    response = PeerResponse::envelope(6002, "null", "chunk digest");
  } else {
    // A chunk sent again under the same index replaces the earlier bytes.
    it->chunks.insert(index, request.body);
    response = PeerResponse::envelope(0, "{}");
  }
  // Set after the branches, so rejected chunks are delayed as well.
  response.delayMs = chunkDelayMs;
  return response;
}

PeerResponse FakeFileService::complete(const QByteArray& uploadId) {
  const auto it = uploads.find(uploadId);
  if (it == uploads.end()) return PeerResponse::envelope(1005, "null", "upload gone");
  QByteArray content;
  // QMap iterates by key, so chunks that arrived as 2, 0, 1 are joined as 0, 1, 2. A missing one
  // shows up as a wrong size below.
  for (const QByteArray& part : std::as_const(it->chunks)) content += part;
  if (content.size() != it->size || sha256Of(content) != it->sha256)
    return PeerResponse::envelope(6003, "null", "assembled file differs");
  const QString id = QString::number(nextFileId++);
  addFile(id, content);
  // Reached on success alone: after a mismatch the upload stays, and the client may resend chunks
  // and complete again.
  uploads.erase(it);
  return PeerResponse::envelope(0, R"({"file_id":")" + id.toUtf8() + R"(","url":")" + urlFor("/blob/" + id.toUtf8()) +
                                       R"(","thumb_url":"","blur_hash":"LEHV6n","width":640,"height":480,"duration_ms":0})");
}

PeerResponse FakeFileService::info(const QString& id) const {
  const auto it = files.constFind(id);
  if (it == files.constEnd()) return PeerResponse::envelope(6001, "null", "no such file");
  return PeerResponse::envelope(0, R"({"url":")" + urlFor("/blob/" + QUrl::toPercentEncoding(id)) + R"(","sha256":)" +
                                       quoted(it->sha256) + R"(,"size":)" + QByteArray::number(it->content.size()) +
                                       R"(,"thumb_url":)" + orNull(it->thumbUrl) + R"(,"play_url":)" +
                                       orNull(it->playUrl) + "}");
}

PeerResponse FakeFileService::preview(const QString& id) const {
  const auto it = files.constFind(id);
  // An unknown id and a file without a preview get the same code.
  if (it == files.constEnd() || it->previewUrl.isEmpty()) return PeerResponse::envelope(6404, "null", "no preview");
  return PeerResponse::envelope(0, R"({"preview_url":)" + it->previewUrl + "}");
}

PeerResponse FakeFileService::blob(const QString& id, const PeerRequest& request) const {
  PeerResponse response;
  const auto it = files.constFind(id);
  if (it == files.constEnd()) {
    response.status = 404;
    return response;
  }
  const QByteArray range = request.header("range");
  if (!range.startsWith("bytes=")) {
    response.body = it->content;
    return response;
  }
  const QList<QByteArray> bounds = range.mid(6).split('-');
  const qint64 first = bounds.value(0).toLongLong();
  // An open end means the last byte: "bytes=100-" on 150 bytes gives 149, hence 50 bytes. Both
  // bounds are inclusive, so "0-9" yields 10.
  const qint64 last = bounds.value(1).isEmpty() ? it->content.size() - 1 : bounds.value(1).toLongLong();
  response.status = 206;
  response.body = it->content.mid(first, last - first + 1);
  return response;
}

}  // namespace pellumo::desktop::test
