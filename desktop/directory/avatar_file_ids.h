// Avatar file ids on their way to the disk. File ids come from the server and from snapshots;
// an id must never be able to name a file outside the account's files folder.
#pragma once

#include <QString>

namespace pellumo::desktop {

// False for ids that, joined to a folder, could name something outside it: empty, "." or "..", or
// holding a slash, a backslash or a NUL. AvatarImages never hands such an id to its path resolver.
[[nodiscard]] bool isSafeAvatarFileId(const QString& fileId);

// The download name of an avatar file: "avatar-" followed by the id made one harmless file-name
// component (sanitizeFileName: separators and reserved characters become "_", "." and ".." "file").
[[nodiscard]] QString avatarTargetName(const QString& fileId);

}  // namespace pellumo::desktop
