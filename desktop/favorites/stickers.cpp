#include "desktop/favorites/stickers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/background_file_writer.h"
#include "desktop/host/request_options.h"

namespace pellumo::desktop {

Stickers::Stickers(ApiClient& api, QObject* parent)
    : QObject(parent), api_(api), cacheWriter_(std::make_unique<BackgroundFileWriter>()) {}

Stickers::~Stickers() = default;

void Stickers::setCachePath(const QString& path) {
  cachePath_ = path;
  const qint64 read = ++cacheRead_;
  if (path.isEmpty()) return;
  // The cache grows with the saved list (up to 100,000): read and parsed where it holds no turn.
  runForReceiver(
      this,
      [path]() -> std::optional<QList<Sticker>> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return parseStickers(file.readAll());
      },
      [this, read, version = itemsVersion_](std::optional<std::optional<QList<Sticker>>> cached) {
        applyCache(cached ? std::move(*cached) : std::nullopt, read, version);
      },
      poolRunner_);
}

void Stickers::applyCache(std::optional<QList<Sticker>> cached, qint64 cacheRead, qint64 itemsVersion) {
  // A list that came or was cleared while the file was read is newer than the file.
  if (cacheRead != cacheRead_ || itemsVersion != itemsVersion_) return;
  if (!cached || cached->isEmpty()) return;
  items_ = std::move(*cached);
  ++itemsVersion_;
  emit changed();
}

void Stickers::load() {
  const qint64 seq = ++loadSeq_;
  QPointer<Stickers> self(this);
  // Read where the answer is decoded: a list of any length never holds the GUI thread.
  api_.requestRead<std::optional<QList<Sticker>>>(
      "GET", QStringLiteral("/v1/stickers"), QByteArray(), {},
      [](const ApiResult& reply) { return parseStickers(reply.data); },
      [self, seq](const ApiResult& reply, std::optional<QList<Sticker>> parsed) {
        if (self) self->applyList(reply, std::move(parsed), seq);
      });
}

void Stickers::applyList(const ApiResult& reply, std::optional<QList<Sticker>> parsed, qint64 seq) {
  if (!reply.ok() || !parsed) return;
  // A reply older than one already applied would bring back a stale order.
  if (appliedSeq_ >= seq) return;
  appliedSeq_ = seq;
  items_ = std::move(*parsed);
  ++itemsVersion_;
  // The reply as it came (shared, not copied), written where it costs the window nothing.
  if (!cachePath_.isEmpty()) cacheWriter_->write(cachePath_, [data = reply.data] { return data; });
  emit changed();
}

void Stickers::addWithReason(const QString& fileId, ReasonDone done) {
  QJsonObject body;
  body.insert(QStringLiteral("file_id"), fileId);
  RequestOptions options;
  options.timeoutMs = kAddTimeoutMs;
  QPointer<Stickers> self(this);
  api_.requestWithOptions("POST", QStringLiteral("/v1/stickers"), QJsonDocument(body).toJson(QJsonDocument::Compact),
                          options, [self, done = std::move(done)](const ApiResult& reply) {
                            if (!self) return;
                            if (reply.ok()) self->load();
                            const QString reason =
                                QJsonDocument::fromJson(reply.data).object().value(QLatin1String("reason")).toString();
                            done(reply.resultCode(), reason);
                          });
}

void Stickers::add(const QString& fileId, CodeDone done) {
  addWithReason(fileId, [done = std::move(done)](int code, const QString&) { done(code); });
}

void Stickers::toFront(const QString& id, CodeDone done) {
  mutate("POST", stickerPath(id) + QStringLiteral("/front"), QByteArrayLiteral("{}"), std::move(done));
}

void Stickers::remove(const QString& id, CodeDone done) { mutate("DELETE", stickerPath(id), QByteArray(), std::move(done)); }

void Stickers::mutate(const QByteArray& method, const QString& path, const QByteArray& body, CodeDone done) {
  QPointer<Stickers> self(this);
  api_.request(method, path, body, [self, done = std::move(done)](const ApiResult& reply) {
    if (!self) return;
    if (reply.ok()) self->load();
    done(reply.resultCode());
  });
}

bool Stickers::waitForCacheWrite() { return cacheWriter_->waitUntilWritten(); }

void Stickers::clear() {
  items_.clear();
  ++itemsVersion_;
  emit changed();
}

}  // namespace pellumo::desktop
