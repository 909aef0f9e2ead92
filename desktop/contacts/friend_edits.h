// Changing a friend's remark, star and tags, removing a friend, the block list, and the two text
// rules checked before a change is asked for.
// Callback codes: 0 success, -1 network failure, 1001 refused locally (answered inside the call,
// nothing sent), otherwise the server's code. A reply after the context object is gone is dropped.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ApiClient;

inline constexpr int kRemarkMaxCodePoints = 64;
inline constexpr int kTagMaxUnits = 16;
inline constexpr int kMaxTags = 20;

using FriendEditDone = std::function<void(int code)>;

void setFriendRemark(ApiClient& api, const QString& friendId, const QString& remark, QObject* context,
                     FriendEditDone done);
void setFriendStar(ApiClient& api, const QString& friendId, bool star, QObject* context, FriendEditDone done);
void setFriendTags(ApiClient& api, const QString& friendId, const QStringList& tags, QObject* context,
                   FriendEditDone done);
void deleteFriend(ApiClient& api, const QString& friendId, QObject* context, FriendEditDone done);
void blockUser(ApiClient& api, const QString& userId, QObject* context, FriendEditDone done);
void unblockUser(ApiClient& api, const QString& userId, QObject* context, FriendEditDone done);
void loadBlockedUsers(ApiClient& api, QObject* context, std::function<void(int code, const QList<QString>& ids)> done);

// At most 64 code points after trimming.
[[nodiscard]] bool fitsNameLimit(const QString& text);

// Splits at ",，、;；", trims, drops empty and repeated pieces; `out` always receives the kept tags.
// False when a tag is longer than 16 UTF-16 units or more than 20 tags were kept.
[[nodiscard]] bool splitTags(const QString& text, QStringList& out);

}  // namespace pellumo::desktop
