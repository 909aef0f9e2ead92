/*
 * Asks the server for a file's size and keeps the answer by file id. An id is in the in-flight set
 * while its request runs and in the size table after a successful reply, and lookUp sends nothing
 * for an id in either.
 */
#include "desktop/chat/media/file_size_lookup.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

FileSizeLookup::FileSizeLookup(ApiClient* api, QObject* parent) : QObject(parent), api_(api) {}

std::optional<qint64> FileSizeLookup::knownSize(const QString& fileId) const {
  const auto it = sizes_.constFind(fileId);
  if (it == sizes_.constEnd()) return std::nullopt;
  return *it;
}

bool FileSizeLookup::lookUp(const QString& fileId, SizeReply reply) {
  if (fileId.isEmpty() || !api_ || sizes_.contains(fileId) || inFlight_.contains(fileId)) return false;
  inFlight_.insert(fileId);
  QPointer<FileSizeLookup> self(this);
  api_->request("GET", QStringLiteral("/v1/files/") + restPathSegment(fileId), {},
                [self, fileId, reply = std::move(reply)](const ApiResult& result) {
                  if (!self) return;
                  // Cleared before the result is checked, so a failed lookup can be tried again.
                  self->inFlight_.remove(fileId);
                  if (result.networkError || result.code != 0) return;
                  const QJsonObject data = QJsonDocument::fromJson(result.data).object();
                  // A missing or negative size becomes 0: -5 is stored as 0.
                  const qint64 size = qMax<qint64>(0, data.value(QStringLiteral("size")).toInteger(0));
                  self->sizes_.insert(fileId, size);
                  if (reply) reply(size);
                });
  return true;
}

}  // namespace pellumo::desktop
