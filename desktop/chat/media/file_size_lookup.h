// The server's size of uploaded files, asked once per file id ("/v1/files/<id>") and remembered for
// the account's session. The size in a message is the sender's claim; this one decides whether a
// video, a large picture or a link thumbnail downloads by itself.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "desktop/host/api_client.h"

namespace pellumo::desktop {

class FileSizeLookup : public QObject {
  Q_OBJECT
 public:
  // Called once the size is known (0 when the reply had none); not called on failure.
  using SizeReply = std::function<void(qint64 size)>;

  explicit FileSizeLookup(ApiClient* api, QObject* parent = nullptr);

  [[nodiscard]] std::optional<qint64> knownSize(const QString& fileId) const;
  [[nodiscard]] bool isLookingUp(const QString& fileId) const { return inFlight_.contains(fileId); }
  // Sends one request per file id at a time; a running one answers nothing new.
  // False when no request was sent (empty id, no REST client, size known, already asked).
  bool lookUp(const QString& fileId, SizeReply reply);

 private:
  QPointer<ApiClient> api_;
  QHash<QString, qint64> sizes_;
  QSet<QString> inFlight_;
};

}  // namespace pellumo::desktop
