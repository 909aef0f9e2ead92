// Whether two reads of a message row hold the same stored data: the page cache keeps a built row
// only while this holds.
#pragma once

#include "core/store/message_store.h"

namespace pellumo::desktop {

inline bool sameStored(const StoredMessage& a, const StoredMessage& b) {
  return a.seq == b.seq && a.status == b.status && a.recalled == b.recalled && a.edited == b.edited &&
         a.failCode == b.failCode && a.sendTimeMs == b.sendTimeMs && a.type == b.type &&
         a.clientMsgId == b.clientMsgId && a.senderId == b.senderId && a.recalledBy == b.recalledBy &&
         a.text == b.text && a.body == b.body;
}

}  // namespace pellumo::desktop
