// Ids of the conversation list's built-in archive rows; never ids of real conversations.
#pragma once

#include <QString>

namespace pellumo::desktop {

inline const QString kArchiveRowId = QStringLiteral("#archive");
inline const QString kArchiveBackRowId = QStringLiteral("#archive-back");

}  // namespace pellumo::desktop
