/*
 * Fetches a PDF rendition of an uploaded document in two requests and keeps it as a file in the
 * cache folder. fetch asks the API for the rendition's address, download gets the bytes from there
 * through a network manager of its own, a worker writes them, and finish reports the outcome as
 * ready or failed. Each callback on that path carries the generation it began in and stops
 * silently once reset has moved the counter on.
 */
#include "desktop/host/doc_preview.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <utility>

#include "desktop/host/answer_reader.h"
#include "desktop/host/api_client.h"
#include "desktop/host/network_guards.h"
#include "desktop/host/rendition_cache.h"
#include "desktop/host/reply_limits.h"
#include "desktop/host/request_options.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

namespace {

// The server converts the document while the request waits.
constexpr int kPreviewTimeoutMs = 100000;

}  // namespace

// Only the text after the last dot counts, in lower case: "Plan.v2.DOCX" gives "docx" and so 2. A
// name without a dot, or one that ends in a dot, gives 0.
int isPreviewableDocument(const QString& name) {
  static const QStringList kOffice = {
      QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dot"),
      QStringLiteral("dotx"), QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("xlsm"),
      QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("pps"), QStringLiteral("ppsx"),
      QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("odp"), QStringLiteral("rtf")};
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return 0;
  const QString suffix = name.mid(dot + 1).toLower();
  if (suffix == QLatin1String("pdf")) return 1;
  return kOffice.contains(suffix) ? 2 : 0;
}

QString previewUrlFromReply(const QByteArray& data) {
  return renditionUrlFromReply(data, QStringLiteral("preview_url"));
}

DocPreview::DocPreview(ApiClient& api, QString cacheDir, QObject* parent)
    : QObject(parent), api_(api), cacheDir_(std::move(cacheDir)), network_(new QNetworkAccessManager(this)) {
  refuseCookies(network_);
  if (!cacheDir_.isEmpty()) QDir().mkpath(cacheDir_);
}

QString DocPreview::cacheFilePath(const QString& fileId) const {
  return renditionCachePath(cacheDir_, fileId, QStringLiteral("__preview.pdf"));
}

QString DocPreview::cachedPath(const QString& fileId) const {
  if (fileId.isEmpty()) return {};
  return nonEmptyFileOrEmpty(cacheFilePath(fileId));
}

// False means that this call leads to no signal: the id or the cache folder is empty, the same
// file is already being fetched, or its preview is on disk, where cachedPath finds it.
bool DocPreview::fetch(const QString& fileId) {
  if (fileId.isEmpty() || cacheDir_.isEmpty()) return false;
  if (inFlight_.contains(fileId)) return false;
  if (!cachedPath(fileId).isEmpty()) return false;
  inFlight_.insert(fileId);
  RequestOptions options;
  options.timeoutMs = kPreviewTimeoutMs;
  // The callback is held by the API client, which this object does not own, so it checks a guarded
  // pointer before touching any member.
  QPointer<DocPreview> self(this);
  const quint64 generation = generation_;
  api_.requestWithOptions("GET", QStringLiteral("/v1/files/preview/") + restPathSegment(fileId), QByteArray(),
                          options, [self, fileId, generation](const ApiResult& result) {
                            if (!self || self->generation_ != generation) return;
                            if (result.networkError) {
                              self->finish(fileId, QString(), -1);
                              return;
                            }
                            // A non-zero code reaches failed unchanged; a network error, a missing
                            // address, a bad download and a failed write all become -1.
                            if (result.code != 0) {
                              self->finish(fileId, QString(), result.code);
                              return;
                            }
                            const QString address = previewUrlFromReply(result.data);
                            if (address.isEmpty()) {
                              self->finish(fileId, QString(), -1);
                              return;
                            }
                            self->download(fileId, address, generation);
                          });
  return true;
}

void DocPreview::download(const QString& fileId, const QString& address, quint64 generation) {
  QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
  request.setTransferTimeout(kPreviewTimeoutMs);
  QNetworkReply* reply = network_->get(request);
  // Unless setTransferLimits gave others, the limits come from 200000 ms, twice the time-out
  // above.
  limitReply(reply, limits_.value_or(transferLimits(2 * kPreviewTimeoutMs)));
  const AnswerReader answer(reply, kMaxFileAnswerBytes);
  connect(reply, &QNetworkReply::finished, this, [this, reply, answer, fileId, generation] {
    reply->deleteLater();
    // Checked after deleteLater so that an outdated reply is freed too. Going on to finish would
    // drop the in-flight mark of a newer fetch of the same file.
    if (generation_ != generation) return;
    const QByteArray body = answer.take();  // empty when it was too large
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200 || body.isEmpty()) {
      finish(fileId, QString(), -1);
      return;
    }
    // Up to an answer's bound: written on a worker.
    const QString target = cacheFilePath(fileId);
    runForReceiver(
        this, [target, body] { return storeRendition(target, body); },
        [this, fileId, target, generation](std::optional<bool> stored) {
          // A reset can also come during the write: the signal is dropped, but a file already
          // stored stays for cachedPath to find.
          if (generation_ != generation) return;
          finish(fileId, stored.value_or(false) ? target : QString(), stored.value_or(false) ? 0 : -1);
        });
  });
}

// The mark goes before the signal, so that a slot calling fetch again at once is not turned away
// as a duplicate. An empty path means failure.
void DocPreview::finish(const QString& fileId, const QString& path, int code) {
  inFlight_.remove(fileId);
  if (!path.isEmpty()) {
    emit ready(fileId, path);
  } else {
    emit failed(fileId, code);
  }
}

// Nothing is aborted: running requests end unheard because their generation no longer matches, and
// the cleared marks let the same files be fetched again at once.
void DocPreview::reset() {
  ++generation_;
  inFlight_.clear();
}

}  // namespace pellumo::desktop
