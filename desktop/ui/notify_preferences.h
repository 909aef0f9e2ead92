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

// Opens the system's notification settings; false when this system has no such page.
[[nodiscard]] bool openSystemNotificationSettings();

}  // namespace pellumo::desktop
