// Fixed values shared across the desktop layer: reserved ids of built-in list entries and local
// settings keys. Static UTF-16 text: building or copying one allocates nothing.
#pragma once

#include <QString>

namespace pellumo::desktop {

// Reserved ids of built-in entries.
inline const QString kMentionAllId = QStringLiteral("all");
inline const QString kArchiveRowId = QStringLiteral("#archive");
inline const QString kArchiveBackRowId = QStringLiteral("#archive-back");
inline const QString kNewFriendsId = QStringLiteral("new_friends");
// The system account (the coin assistant); its one-to-one chat is a read-only notice chat.
inline const QString kSystemAccountId = QStringLiteral("9000000000000");

// Local settings keys.
inline const QString kUiLanguageKey = QStringLiteral("ui/language");
inline const QString kUiIpEligibleKey = QStringLiteral("ui/ip_eligible");
inline const QString kUiIpLanguageKey = QStringLiteral("ui/ip_language");
inline const QString kUiLanguageManualKey = QStringLiteral("ui/language_manual");
inline const QString kUiThemeKey = QStringLiteral("ui/theme");
inline const QString kNotifyEnabledKey = QStringLiteral("notify/enabled");
inline const QString kNotifyDetailKey = QStringLiteral("notify/detail");
inline const QString kNotifyPreviewKey = QStringLiteral("notify/preview");
inline const QString kNotifySoundKey = QStringLiteral("notify/sound");
inline const QString kQrStyleKey = QStringLiteral("qr/style");
inline const QString kRecentEmojiKey = QStringLiteral("chat/recent_emoji");
inline const QString kSendKeyKey = QStringLiteral("chat/send_key");
inline const QString kSendKeyEnter = QStringLiteral("enter");
inline const QString kSendKeyModified = QStringLiteral("modified");
inline const QString kLockShortcutKey = QStringLiteral("shortcuts/lock");
inline const QString kLoginDraftKey = QStringLiteral("ui/login_draft");
inline const QString kDeviceIdKey = QStringLiteral("device/id");

}  // namespace pellumo::desktop
