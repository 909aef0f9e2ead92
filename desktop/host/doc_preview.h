// PDF previews of documents, converted by the server and kept in the account's files folder.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

#include "desktop/host/reply_limits.h"

class QNetworkAccessManager;

namespace pellumo::desktop {

class ApiClient;

// 1 for a PDF, 2 for one of the 16 office suffixes, 0 otherwise (suffix after the last dot, any case).
[[nodiscard]] int isPreviewableDocument(const QString& name);
// The "preview_url" of a "/v1/files/preview/<id>" reply, or empty.
[[nodiscard]] QString previewUrlFromReply(const QByteArray& data);

class DocPreview : public QObject {
  Q_OBJECT
 public:
  DocPreview(ApiClient& api, QString cacheDir, QObject* parent = nullptr);

  // True when a fetch was started; ready or failed follows. Failures are not remembered.
  bool fetch(const QString& fileId);
  [[nodiscard]] QString cacheFilePath(const QString& fileId) const;
  [[nodiscard]] QString cachedPath(const QString& fileId) const;
  void reset();
  // Replaces the limits of later downloads (transferLimits of twice their time-out); for tests.
  void setTransferLimits(const ReplyLimits& limits) { limits_ = limits; }

 signals:
  void ready(QString fileId, QString path);
  void failed(QString fileId, int code);

 private:
  void download(const QString& fileId, const QString& address, quint64 generation);
  void finish(const QString& fileId, const QString& path, int code);

  ApiClient& api_;
  QString cacheDir_;
  QNetworkAccessManager* network_;
  QSet<QString> inFlight_;
  quint64 generation_ = 0;
  std::optional<ReplyLimits> limits_;
};

}  // namespace pellumo::desktop
