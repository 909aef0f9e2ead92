/*
 * Turns a serialized answer into the lists and counts of a ReadMembersResult, parsing it whole
 * first so that a bad payload leaves the result untouched.
 */
#include "core/engine/read_members_result.h"

#include <utility>

#include "core/proto/protocol.pb.h"

namespace pellumo {

bool decodeReadMembers(const std::string& payload, ReadMembersResult& result) {
  v1::ReadMembersResp response;
  if (!response.ParseFromString(payload)) return false;
  // The ids are moved out of the parsed answer, not copied.
  result.read.reserve(size_t(response.read_size()));
  for (v1::ReadMember& member : *response.mutable_read()) {
    result.read.push_back(ReadMemberEntry{std::move(*member.mutable_user_id()), member.read_at_ms()});
  }
  result.unread.reserve(size_t(response.unread_size()));
  for (std::string& userId : *response.mutable_unread()) result.unread.push_back(std::move(userId));
  // The counts are taken as sent, not compared with the lengths of the lists.
  result.readCount = response.read_count();
  result.unreadCount = response.unread_count();
  return true;
}

}  // namespace pellumo
