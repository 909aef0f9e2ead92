// Server-made renditions of uploaded files (JPEG thumbnails, playable M4A audio), fetched once into
// the account's files folder.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

#include "desktop/host/reply_limits.h"

class QNetworkAccessManager;

namespace pellumo::desktop {

class ApiClient;

// 0 is Thumb; every other value counts as Play.
enum class DerivedKind : int { Thumb = 0, Play = 1 };

// "<file id>|thumb" or "<file id>|play".
[[nodiscard]] QString derivedKey(const QString& fileId, DerivedKind kind);
// The rendition's address in a "/v1/files/<id>" reply ("thumb_url" or "play_url"), or empty.
[[nodiscard]] QString derivedUrlFromReply(const QByteArray& data, DerivedKind kind);
// True for the suffixes m4a, mp3, aac and wav, in any case.
[[nodiscard]] bool isAudioFileName(const QString& name);

class DerivedFiles : public QObject {
  Q_OBJECT
 public:
  DerivedFiles(ApiClient& api, QString cacheDir, QObject* parent = nullptr);

  // True when a fetch was started; its outcome arrives as exactly one of the three signals.
  bool fetch(const QString& fileId, DerivedKind kind);
  [[nodiscard]] QString cacheFilePath(const QString& fileId, DerivedKind kind) const;
  [[nodiscard]] QString cachedPath(const QString& fileId, DerivedKind kind) const;
  [[nodiscard]] bool isUnavailable(const QString& fileId, DerivedKind kind) const;
  [[nodiscard]] bool hasFailed(const QString& fileId, DerivedKind kind) const;
  // The cached thumbnail, or empty with *useFallback true (none will come) or false (wait for a signal).
  QString thumbnailOrFetch(const QString& fileId, bool* useFallback);
  // Forgets every outcome; fetches still running end without a signal.
  void reset();
  // Replaces the limits of later downloads (transferLimits of twice their time-out); for tests.
  void setTransferLimits(const ReplyLimits& limits) { limits_ = limits; }

 signals:
  void ready(QString fileId, pellumo::desktop::DerivedKind kind, QString path);
  void unavailable(QString fileId, pellumo::desktop::DerivedKind kind);
  void failed(QString fileId, pellumo::desktop::DerivedKind kind, int code);

 private:
  void download(const QString& fileId, DerivedKind kind, const QString& address, quint64 generation);
  void finish(const QString& fileId, DerivedKind kind, const QString& path, int code);

  ApiClient& api_;
  QString cacheDir_;
  QNetworkAccessManager* network_;
  QSet<QString> inFlight_;
  QSet<QString> unavailableKeys_;
  QHash<QString, int> failedCodes_;
  quint64 generation_ = 0;
  std::optional<ReplyLimits> limits_;
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::DerivedKind)
