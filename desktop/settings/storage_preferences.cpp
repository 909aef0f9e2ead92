/*
 * Each call opens its own default QSettings for one boolean, so nothing is cached here and a read
 * after a set sees the new value.
 */
#include "desktop/settings/storage_preferences.h"

#include <QSettings>

namespace pellumo::desktop {
namespace {

const char kAutoDownloadKey[] = "files/auto_download";

// The id is appended unchanged, so an empty one yields the bare key "history/keep_".
QString keepHistoryKey(const QString& userId) { return QStringLiteral("history/keep_") + userId; }

}  // namespace

bool autoDownloadEnabled() { return QSettings().value(QLatin1String(kAutoDownloadKey), true).toBool(); }

void setAutoDownloadEnabled(bool on) { QSettings().setValue(QLatin1String(kAutoDownloadKey), on); }

bool keepHistoryEnabled(const QString& userId) { return QSettings().value(keepHistoryKey(userId), true).toBool(); }

void setKeepHistoryEnabled(const QString& userId, bool on) { QSettings().setValue(keepHistoryKey(userId), on); }

}  // namespace pellumo::desktop
