/*
 * Keeps the notification switches in QSettings and opens the system's notification page where the
 * platform has one. The yes/no switches go through two shared helpers, each with its own key, and
 * count as on until a value is stored. The detail mode reads and writes by itself, because it is
 * spread over a number and a yes/no key that have to agree.
 */
#include "desktop/ui/notify_preferences.h"

#include <QSettings>
#include <QString>

#ifdef Q_OS_WIN
#include <QUrl>

#include "desktop/ui/url_launcher.h"
#endif

namespace pellumo::desktop {
namespace {

bool readBool(const char* key, bool fallback) {
  QSettings settings;
  return settings.value(QLatin1String(key), fallback).toBool();
}

void writeValue(const char* key, const QVariant& value) {
  QSettings settings;
  settings.setValue(QLatin1String(key), value);
}

}  // namespace

bool notificationsEnabled() { return readBool("notify/enabled", true); }
void setNotificationsEnabled(bool on) { writeValue("notify/enabled", on); }

// The number decides when its key exists; without it the preview switch does: unset or true gives
// 0, false gives 1. A stored value that is not a number or not 0, 1 or 2, such as 7, reads as 0.
int notificationDetailMode() {
  QSettings settings;
  if (settings.contains(QStringLiteral("notify/detail"))) {
    bool ok = false;
    const int mode = settings.value(QStringLiteral("notify/detail")).toInt(&ok);
    return (ok && (mode == 1 || mode == 2)) ? mode : 0;
  }
  return settings.value(QStringLiteral("notify/preview"), true).toBool() ? 0 : 1;
}

void setNotificationDetailMode(int mode) {
  QSettings settings;
  settings.setValue(QStringLiteral("notify/detail"), mode);
  // Modes 1 and 2 both store false here, so this key alone can't tell them apart.
  settings.setValue(QStringLiteral("notify/preview"), mode == 0);
}

bool messageSoundEnabled() { return readBool("notify/sound", true); }
void setMessageSoundEnabled(bool on) { writeValue("notify/sound", on); }

bool callRingtoneEnabled() { return readBool("notify/call_sound", true); }
void setCallRingtoneEnabled(bool on) { writeValue("notify/call_sound", on); }

bool momentsDotEnabled() { return readBool("discover/moments_dot", true); }
void setMomentsDotEnabled(bool on) { writeValue("discover/moments_dot", on); }

bool momentsNoticeDotEnabled() { return readBool("discover/moments_notice_dot", true); }
void setMomentsNoticeDotEnabled(bool on) { writeValue("discover/moments_notice_dot", on); }

bool canOpenSystemNotificationSettings() {
#ifdef Q_OS_WIN
  return true;
#else
  // No desktop-neutral notification settings page exists here.
  return false;
#endif
}

bool openSystemNotificationSettings() {
#ifdef Q_OS_WIN
  UrlLauncher::open(QUrl(QStringLiteral("ms-settings:notifications")), nullptr);
  return true;
#else
  return false;
#endif
}

}  // namespace pellumo::desktop
