// Reading the friend-request and user replies. Absent keys and values of the wrong type give
// defaults; only a reply that names one request twice, or has no request array, is refused.
#pragma once

#include <QList>

#include "desktop/contacts/friend_requests.h"

class QJsonObject;
class QJsonValue;

namespace pellumo::desktop {

struct ParsedFriendRequests {
  QList<FriendRequest> requests;
  bool ok = false;
  qint64 seenMs = -1;  // -1: the reply carries no usable marker
};

// A whole non-negative millisecond value from a number or a decimal text, else -1.
[[nodiscard]] qint64 readMs(const QJsonValue& value);

// A user object; an id that is not an account id (digits only) is left empty.
[[nodiscard]] FoundUser parseFoundUser(const QJsonObject& object);

[[nodiscard]] ParsedFriendRequests parseFriendRequests(const QJsonObject& data);

}  // namespace pellumo::desktop
