// Local notification switches, read from the application settings on every call and written at once.
#pragma once

namespace pellumo::desktop {

[[nodiscard]] bool notificationsEnabled();
void setNotificationsEnabled(bool on);

// 0 names and content, 1 names only, 2 no details.
[[nodiscard]] int notificationDetailMode();
void setNotificationDetailMode(int mode);

[[nodiscard]] bool messageSoundEnabled();
void setMessageSoundEnabled(bool on);

[[nodiscard]] bool callRingtoneEnabled();
void setCallRingtoneEnabled(bool on);

[[nodiscard]] bool momentsDotEnabled();
void setMomentsDotEnabled(bool on);

[[nodiscard]] bool momentsNoticeDotEnabled();
void setMomentsNoticeDotEnabled(bool on);

// Whether this system has a notification settings page to open (Windows' "ms-settings:"; none here).
[[nodiscard]] bool canOpenSystemNotificationSettings();
// Opens the system's notification settings; false when this system has no such page or it did not open.
[[nodiscard]] bool openSystemNotificationSettings();

}  // namespace pellumo::desktop
