// Small local preferences shared by several widgets; none is synchronised with the server.
#pragma once

#include <QKeySequence>
#include <QString>

namespace pellumo::desktop {

// Send-key modes.
enum SendKeyMode : int { kSendWithEnter = 0, kSendWithCtrlEnter = 1 };

// "Ctrl + <keyName>" for Ctrl+Enter, the key name alone for Enter.
[[nodiscard]] QString sendKeyLabel(int mode, const QString& keyName);
[[nodiscard]] bool sendWithCtrlEnter();
void setSendKeyMode(int mode);

[[nodiscard]] QString groupMemberNamesKey(const QString& userId, const QString& groupId);
// Whether sender names show in a group chat; read once per key, then served from memory.
[[nodiscard]] bool showGroupMemberNames(const QString& userId, const QString& groupId);
void setShowGroupMemberNames(const QString& userId, const QString& groupId, bool show);

// The lock-now shortcut: Ctrl+L by default, empty when the user cleared it.
[[nodiscard]] QKeySequence lockShortcut();
void setLockShortcut(const QKeySequence& sequence);
void resetLockShortcut();

}  // namespace pellumo::desktop
