/*
 * Takes a rendition's address out of a reply, names its cache file and stores the body there.
 * renditionCachePath gives the path that storeRendition fills and nonEmptyFileOrEmpty checks. An
 * empty string stands for "none" throughout.
 */
#include "desktop/host/rendition_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "desktop/host/file_names.h"

namespace pellumo::desktop {

QString renditionUrlFromReply(const QByteArray& data, const QString& member) {
  // Data that is not JSON, and a member that is missing or no string, all end as empty text here.
  const QJsonObject object = QJsonDocument::fromJson(data).object();
  const QString text = object.value(member).toString().trimmed();
  if (text.isEmpty()) return {};
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return {};
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return {};
  if (url.host(QUrl::FullyDecoded).isEmpty()) return {};
  return url.toString();
}

QString renditionCachePath(const QString& cacheDir, const QString& fileId, const QString& suffix) {
  if (cacheDir.isEmpty()) return {};
  // The whole name, with the ".part" written first, stays within what the file system takes.
  const qsizetype room = kMaxFileNameBytes - fileNameBytes(suffix) - fileNameBytes(QStringLiteral(".part"));
  return QDir(cacheDir).filePath(sanitizeFileName(fileId, room) + suffix);
}

QString nonEmptyFileOrEmpty(const QString& path) {
  if (path.isEmpty()) return {};
  const QFileInfo info(path);
  return info.isFile() && info.size() > 0 ? path : QString();
}

bool storeRendition(const QString& target, const QByteArray& body) {
  const QString part = target + QStringLiteral(".part");
  QFile file(part);
  bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  if (ok) {
    ok = file.write(body) == body.size();
    file.close();
    // Buffered bytes may reach the disk only in close(), so a full disk can show up in error()
    // after a write that looked complete.
    ok = ok && file.error() == QFileDevice::NoError;
  }
  if (ok) {
    // QFile::rename does not overwrite, so an older target has to go first.
    if (QFile::exists(target)) QFile::remove(target);
    ok = QFile::rename(part, target);
  }
  if (!ok) {
    QFile::remove(target);
    QFile::remove(part);
  }
  return ok;
}

}  // namespace pellumo::desktop
