/*
 * Fetches thumbnails and playable audio derived from a file and keeps them in a cache folder.
 * fetch() asks the API for the file's record, download() gets the address found there, a worker
 * stores the bytes, and finish() ends each path with one of three signals. The sets of running,
 * unavailable and failed keys stop repeated requests, and generation_ lets reset() disown work
 * still under way.
 */
#include "desktop/host/derived_files.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <utility>

#include "desktop/host/answer_reader.h"
#include "desktop/host/api_client.h"
#include "desktop/host/network_guards.h"
#include "desktop/host/rendition_cache.h"
#include "desktop/host/reply_limits.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

namespace {

constexpr int kDownloadTimeoutMs = 30000;

// Any value but Thumb counts as Play, so the cache suffix, the key and the reply field agree on
// the kind.
DerivedKind normalized(DerivedKind kind) { return kind == DerivedKind::Thumb ? DerivedKind::Thumb : DerivedKind::Play; }

QString cacheSuffix(DerivedKind kind) {
  return normalized(kind) == DerivedKind::Thumb ? QStringLiteral("__thumb.jpg") : QStringLiteral("__play.m4a");
}

}  // namespace

QString derivedKey(const QString& fileId, DerivedKind kind) {
  return fileId + (normalized(kind) == DerivedKind::Thumb ? QStringLiteral("|thumb") : QStringLiteral("|play"));
}

QString derivedUrlFromReply(const QByteArray& data, DerivedKind kind) {
  return renditionUrlFromReply(data, normalized(kind) == DerivedKind::Thumb ? QStringLiteral("thumb_url")
                                                               : QStringLiteral("play_url"));
}

// Only what follows the last dot counts, in any case: "Song.MP3" is audio, "song.mp3.zip" and a
// name without a dot are not.
bool isAudioFileName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  const QString suffix = name.mid(dot + 1).toLower();
  return suffix == QLatin1String("m4a") || suffix == QLatin1String("mp3") || suffix == QLatin1String("aac") ||
         suffix == QLatin1String("wav");
}

DerivedFiles::DerivedFiles(ApiClient& api, QString cacheDir, QObject* parent)
    : QObject(parent), api_(api), cacheDir_(std::move(cacheDir)), network_(new QNetworkAccessManager(this)) {
  refuseCookies(network_);
  qRegisterMetaType<pellumo::desktop::DerivedKind>("pellumo::desktop::DerivedKind");
  if (!cacheDir_.isEmpty()) QDir().mkpath(cacheDir_);
}

QString DerivedFiles::cacheFilePath(const QString& fileId, DerivedKind kind) const {
  return renditionCachePath(cacheDir_, fileId, cacheSuffix(kind));
}

QString DerivedFiles::cachedPath(const QString& fileId, DerivedKind kind) const {
  if (fileId.isEmpty()) return {};
  return nonEmptyFileOrEmpty(cacheFilePath(fileId, kind));
}

bool DerivedFiles::isUnavailable(const QString& fileId, DerivedKind kind) const {
  return unavailableKeys_.contains(derivedKey(fileId, kind));
}

bool DerivedFiles::hasFailed(const QString& fileId, DerivedKind kind) const {
  return failedCodes_.contains(derivedKey(fileId, kind));
}

// True only when a request was started. False covers a file already cached, a request in flight,
// and an earlier failure or unavailable answer, which is not tried again until reset().
bool DerivedFiles::fetch(const QString& fileId, DerivedKind kind) {
  if (fileId.isEmpty() || cacheDir_.isEmpty()) return false;
  kind = normalized(kind);
  if (!cachedPath(fileId, kind).isEmpty()) return false;
  const QString key = derivedKey(fileId, kind);
  if (inFlight_.contains(key) || unavailableKeys_.contains(key) || failedCodes_.contains(key)) return false;
  inFlight_.insert(key);
  // The reply callback is held by the API client and may run after this object is gone; the
  // pointer is then null.
  QPointer<DerivedFiles> self(this);
  const quint64 generation = generation_;
  api_.request("GET", QStringLiteral("/v1/files/") + restPathSegment(fileId), QByteArray(),
               [self, fileId, kind, generation](const ApiResult& result) {
                 if (!self || self->generation_ != generation) return;
                 if (result.networkError) {
                   self->finish(fileId, kind, QString(), -1);
                   return;
                 }
                 if (result.code != 0) {
                   // The server's own code is passed on to failed(); -1 stands for trouble in the
                   // transfer or in storing.
                   self->finish(fileId, kind, QString(), result.code);
                   return;
                 }
                 const QString address = derivedUrlFromReply(result.data, kind);
                 if (address.isEmpty()) {
                   // A good answer without an address is no failure: code 0 with an empty path
                   // makes finish() record the file as unavailable.
                   self->finish(fileId, kind, QString(), 0);
                   return;
                 }
                 self->download(fileId, kind, address, generation);
               });
  return true;
}

void DerivedFiles::download(const QString& fileId, DerivedKind kind, const QString& address, quint64 generation) {
  QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
  request.setTransferTimeout(kDownloadTimeoutMs);
  QNetworkReply* reply = network_->get(request);
  // Without limits_ the bound is worked out from 2 * 30000 = 60000 ms, twice the transfer timeout
  // set above.
  limitReply(reply, limits_.value_or(transferLimits(2 * kDownloadTimeoutMs)));
  const AnswerReader answer(reply, kMaxFileAnswerBytes);
  connect(reply, &QNetworkReply::finished, this, [this, reply, answer, fileId, kind, generation] {
    // Comes before the generation check so that a disowned reply is freed too.
    reply->deleteLater();
    if (generation_ != generation) return;
    const QByteArray body = answer.take();  // empty when it was too large
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An empty body counts as a failure even with status 200, as cachedPath() accepts only
    // non-empty files.
    if (reply->error() != QNetworkReply::NoError || status != 200 || body.isEmpty()) {
      finish(fileId, kind, QString(), -1);
      return;
    }
    // Up to an answer's bound: written on a worker.
    const QString target = cacheFilePath(fileId, kind);
    runForReceiver(
        this, [target, body] { return storeRendition(target, body); },
        [this, fileId, kind, target, generation](std::optional<bool> stored) {
          // Checked again because reset() may have run while the worker was storing; no signal
          // follows then, but a file already stored stays in the cache.
          if (generation_ != generation) return;
          finish(fileId, kind, stored.value_or(false) ? target : QString(), stored.value_or(false) ? 0 : -1);
        });
  });
}

// A non-empty path means ready, otherwise a non-zero code means failed and zero means unavailable.
// The sets are updated before the signal, so a slot that asks back sees the final state. Success
// is recorded in no set: the cached file is the record, and if it disappears fetch() can get it
// again.
void DerivedFiles::finish(const QString& fileId, DerivedKind kind, const QString& path, int code) {
  const QString key = derivedKey(fileId, kind);
  inFlight_.remove(key);
  if (!path.isEmpty()) {
    emit ready(fileId, kind, path);
  } else if (code != 0) {
    failedCodes_.insert(key, code);
    emit failed(fileId, kind, code);
  } else {
    unavailableKeys_.insert(key);
    emit unavailable(fileId, kind);
  }
}

// Returns an empty path both while the thumbnail is on its way and when there will be none;
// useFallback is true only in the second case.
QString DerivedFiles::thumbnailOrFetch(const QString& fileId, bool* useFallback) {
  if (useFallback != nullptr) *useFallback = false;
  const QString cached = cachedPath(fileId, DerivedKind::Thumb);
  if (!cached.isEmpty()) return cached;
  if (isUnavailable(fileId, DerivedKind::Thumb) || hasFailed(fileId, DerivedKind::Thumb)) {
    if (useFallback != nullptr) *useFallback = true;
    return {};
  }
  // The result can be ignored: a request already in flight answers through the same signals.
  fetch(fileId, DerivedKind::Thumb);
  return {};
}

void DerivedFiles::reset() {
  // Running requests are not aborted. One started under generation 4 finds 5 when it answers and
  // is dropped, so it cannot write into the cleared sets or disturb a new fetch of the same key.
  ++generation_;
  inFlight_.clear();
  unavailableKeys_.clear();
  failedCodes_.clear();
}

}  // namespace pellumo::desktop
