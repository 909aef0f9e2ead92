#include "desktop/host/file_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pellumo::desktop {

namespace {
constexpr qint64 kChunkBytes = 1024 * 1024;
}  // namespace

bool copyFileReplacing(const QString& source, const QString& target) {
  if (source.isEmpty() || target.isEmpty()) return false;
  const QFileInfo from(source);
  if (!from.isFile()) return false;
  const QString to = QFileInfo(target).canonicalFilePath();
  if (!to.isEmpty() && to == from.canonicalFilePath()) return true;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) return false;
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(kChunkBytes);
    if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
      out.cancelWriting();
      return false;
    }
    if (out.write(chunk) != chunk.size()) {
      out.cancelWriting();
      return false;
    }
  }
  return out.commit();
}

}  // namespace pellumo::desktop
