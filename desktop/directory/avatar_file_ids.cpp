#include "desktop/directory/avatar_file_ids.h"

#include <algorithm>

#include "desktop/host/file_names.h"

namespace pellumo::desktop {
namespace {

// What lets a name joined to a folder leave it: a separator, or a NUL that cuts the name short.
bool leavesTheFolder(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0; }

}  // namespace

bool isSafeAvatarFileId(const QString& fileId) {
  if (fileId.isEmpty() || fileId == QLatin1String(".") || fileId == QLatin1String("..")) return false;
  return std::none_of(fileId.cbegin(), fileId.cend(), leavesTheFolder);
}

QString avatarTargetName(const QString& fileId) { return QStringLiteral("avatar-") + sanitizeFileName(fileId); }

}  // namespace pellumo::desktop
