// The signed-in user's privacy settings: keys, values and the check every server reply passes.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

class QJsonValue;

namespace pellumo::desktop {

// "show_phone", "show_last_seen", "show_avatar", "show_bio", "find_by_phone", "allow_stranger_msg",
// "allow_add_to_group": required, each an audience.
[[nodiscard]] const QStringList& privacyAudienceKeys();
// "allow_forward", "allow_peer_delete", "allow_peer_edit": required, each a JSON boolean.
[[nodiscard]] const QStringList& privacySwitchKeys();
// "allow_voice_call", "allow_video_call": optional audiences.
[[nodiscard]] const QStringList& privacyCallKeys();
// The months "auto_delete_months" may hold: 1, 3, 6, 12.
[[nodiscard]] const QList<int>& autoDeleteMonthOptions();

// "everyone", "friends" or "nobody", exactly.
[[nodiscard]] bool isPrivacyAudience(const QJsonValue& value);

// The validated copy of a privacy reply: every required key valid, optional keys valid when present,
// nothing else. Any fault gives an empty object with `ok` (may be null) false.
[[nodiscard]] QJsonObject normalizePrivacy(const QByteArray& data, bool* ok);

}  // namespace pellumo::desktop
