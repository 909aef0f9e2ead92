// The two storage switches kept on this device: downloading small files by themselves, and keeping
// an account's chat history on this computer when it logs out.
#pragma once

#include <QString>

namespace pellumo::desktop {

// "files/auto_download"; on when never set.
[[nodiscard]] bool autoDownloadEnabled();
void setAutoDownloadEnabled(bool on);

// "history/keep_" followed by the user id; on when never set.
[[nodiscard]] bool keepHistoryEnabled(const QString& userId);
void setKeepHistoryEnabled(const QString& userId, bool on);

}  // namespace pellumo::desktop
