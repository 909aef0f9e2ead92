// Avatars of the demonstration mode: six coloured squares for the members "u0" to "u5" and the
// member lists of the demonstration groups, so grids mix pictures with letter avatars.
#pragma once

#include <QString>

namespace pellumo::desktop {

// Writes u0.png to u5.png into `folder` (a private folder of this run) and installs the resolvers
// and the group members on AvatarImages. Returns how many pictures were written.
int setupDemoGridAvatars(const QString& folder);

// The avatar file of an owner: an id "u<N>" with N below six (an unreadable N counts as 0) is its
// own file; every other owner has none.
[[nodiscard]] QString demoAvatarFileId(const QString& ownerId);

}  // namespace pellumo::desktop
