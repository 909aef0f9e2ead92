#include "desktop/host/database_check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include "desktop/host/store_check.h"

namespace pellumo::desktop {

namespace {

const QString kBrokenPrefix = QStringLiteral("db_broken_");

QString freeQuarantineName(const QDir& folder) {
  const QString base = kBrokenPrefix + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  QString name = base;
  for (int n = 2; folder.exists(name); ++n) name = base + QLatin1Char('_') + QString::number(n);
  return name;
}

// A set-aside folder beside the database, ordered by the stamp and number in its name.
struct Quarantine {
  QString name;
  QString stamp;  // empty when the name carries none: older than any stamped one
  qint64 number = 0;
  qint64 bytes = 0;
};

bool olderThan(const Quarantine& a, const Quarantine& b) {
  if (a.stamp != b.stamp) return a.stamp < b.stamp;
  if (a.number != b.number) return a.number < b.number;
  return a.name < b.name;
}

Quarantine describe(const QDir& folder, const QString& name) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("(\\d{8}_\\d{6})(?:_(\\d{1,9}))?")));
  Quarantine quarantine;
  quarantine.name = name;
  const QRegularExpressionMatch match = pattern.match(name.mid(kBrokenPrefix.size()));
  if (match.hasMatch()) {
    quarantine.stamp = match.captured(1);
    quarantine.number = match.captured(2).isEmpty() ? 1 : match.captured(2).toLongLong();
  }
  QDirIterator files(folder.filePath(name), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    files.next();
    quarantine.bytes += files.fileInfo().size();
  }
  return quarantine;
}

// Drops the oldest set-aside folders while more than the limits allow are kept; the one just
// made stays whatever its size.
void dropOldQuarantines(const QDir& folder, const QString& newest, const QuarantineLimits& limits) {
  std::vector<Quarantine> older;
  qint64 total = describe(folder, newest).bytes;
  const QStringList entries = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : entries) {
    if (name == newest || !name.startsWith(kBrokenPrefix, Qt::CaseInsensitive)) continue;
    older.push_back(describe(folder, name));
    total += older.back().bytes;
  }
  std::sort(older.begin(), older.end(), olderThan);
  size_t kept = older.size() + 1;
  for (const Quarantine& quarantine : older) {
    if (kept <= size_t(std::max(limits.keep, 1)) && total <= limits.maxBytes) break;
    qWarning("旧的损坏库 %s 超出保留上限，删掉", qUtf8Printable(quarantine.name));
    QDir(folder.filePath(quarantine.name)).removeRecursively();
    total -= quarantine.bytes;
    --kept;
  }
}

// Puts back what was moved into the folder and removes it: the database stays as it was.
void undoMove(QDir& folder, const QString& name, const QString& original, const QStringList& movedSuffixes) {
  const QString quarantine = folder.absoluteFilePath(name);
  const QString fileName = QFileInfo(original).fileName();
  bool whole = QFile::rename(quarantine + QLatin1Char('/') + fileName, original);
  for (const QString& suffix : movedSuffixes) {
    whole = QFile::rename(quarantine + QLatin1Char('/') + fileName + suffix, original + suffix) && whole;
  }
  if (!whole) {
    qWarning("损坏库没能全部挪回原处，留在 %s", qUtf8Printable(quarantine));
    return;
  }
  folder.rmdir(name);
}

}  // namespace

int isDatabaseCorrupt(const QString& path) { return StoreCheck(path).run(); }

QString moveDatabaseAside(const QString& path, const QuarantineLimits& limits) {
  const QFileInfo info(path);
  QDir folder = info.absoluteDir();
  const QString name = freeQuarantineName(folder);
  if (!folder.mkdir(name)) return {};
  const QString quarantine = folder.absoluteFilePath(name);
  const QString original = info.absoluteFilePath();
  const QString target = quarantine + QLatin1Char('/') + info.fileName();
  if (!QFile::rename(original, target)) {
    folder.rmdir(name);
    return {};
  }
  // A side file holds part of the store (a write-ahead log can hold committed rows): it goes
  // with the store or the store stays where it is; it is never deleted.
  QStringList moved;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const QString side = QLatin1String(suffix);
    QFile file(original + side);
    if (!file.exists()) continue;
    if (file.rename(target + side)) {
      moved.append(side);
      continue;
    }
    qWarning("挪不走 %s（%s），库留在原处", qUtf8Printable(file.fileName()), qUtf8Printable(file.errorString()));
    undoMove(folder, name, original, moved);
    return {};
  }
  dropOldQuarantines(folder, name, limits);
  return quarantine;
}

}  // namespace pellumo::desktop
