#include "desktop/host/database_check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace pellumo::desktop {

namespace {

constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
const QString kBrokenPrefix = QStringLiteral("db_broken_");

int verdictForSqliteCode(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? kDatabaseCorrupt : kDatabaseUnjudgeable;
}

// How many SQLite steps a check runs between two looks at its stop flag.
constexpr int kStopPollSteps = 1000;

int stopRequested(void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; }

int quickCheck(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) {
    const int verdict = verdictForSqliteCode(sqlite3_extended_errcode(db));
    sqlite3_finalize(stmt);
    return verdict;
  }
  int verdict = kDatabaseCorrupt;
  if (sqlite3_step(stmt) != SQLITE_ROW) {
    verdict = verdictForSqliteCode(sqlite3_extended_errcode(db));
  } else {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    verdict = text != nullptr && qstrcmp(text, "ok") == 0 ? kDatabaseSound : kDatabaseCorrupt;
  }
  sqlite3_finalize(stmt);
  return verdict;
}

QString freeQuarantineName(const QDir& folder) {
  const QString base = kBrokenPrefix + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  QString name = base;
  for (int n = 2; folder.exists(name); ++n) name = base + QLatin1Char('_') + QString::number(n);
  return name;
}

void removeOlderQuarantines(const QDir& folder, const QString& keep) {
  const QStringList entries = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : entries) {
    if (name == keep || !name.startsWith(kBrokenPrefix, Qt::CaseInsensitive)) continue;
    QDir(folder.filePath(name)).removeRecursively();
  }
}

}  // namespace

int isDatabaseCorrupt(const QString& path, const std::atomic<bool>* stop) {
  QFile file(path);
  if (!file.exists()) return kDatabaseSound;
  if (!file.open(QIODevice::ReadOnly)) return kDatabaseUnjudgeable;
  if (file.size() > 0) {
    const QByteArray header = file.read(16);
    if (header.size() < 16 || header != QByteArray(kSqliteHeader, 16)) return kDatabaseCorrupt;
  }
  file.close();

  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (opened != SQLITE_OK) {
    sqlite3_close(db);
    return verdictForSqliteCode(opened);
  }
  if (stop != nullptr) {
    sqlite3_progress_handler(db, kStopPollSteps, stopRequested, const_cast<std::atomic<bool>*>(stop));
  }
  const int verdict = quickCheck(db);
  sqlite3_close(db);
  return verdict;
}

QString moveDatabaseAside(const QString& path) {
  const QFileInfo info(path);
  QDir folder = info.absoluteDir();
  const QString name = freeQuarantineName(folder);
  if (!folder.mkdir(name)) return {};
  const QString quarantine = folder.absoluteFilePath(name);
  const QString fileName = info.fileName();
  if (!QFile::rename(info.absoluteFilePath(), quarantine + QLatin1Char('/') + fileName)) {
    folder.rmdir(name);
    return {};
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    QFile side(info.absoluteFilePath() + QLatin1String(suffix));
    if (!side.exists()) continue;
    if (side.rename(quarantine + QLatin1Char('/') + fileName + QLatin1String(suffix))) continue;
    qWarning("挪不走 %s（%s），直接删掉", qUtf8Printable(side.fileName()), qUtf8Printable(side.errorString()));
    side.remove();
  }
  removeOlderQuarantines(folder, name);
  return quarantine;
}

}  // namespace pellumo::desktop
