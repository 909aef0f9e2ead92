/*
 * Decides which stored messages may be forwarded and builds the copy for the target conversation.
 * The copy starts as an empty message and takes over chosen fields one by one, so the source's
 * sequence and other fields not named here stay behind.
 */
#include "core/engine/forwarding.h"

#include <string_view>

#include "core/engine/message_predicates.h"

namespace pellumo {

namespace {

constexpr std::string_view kFileScheme = "file://";

// A numeric range, so a kind added between the two ends of the enum passes this check too.
bool isForwardableType(int32_t type) { return type >= v1::MSG_TEXT && type <= v1::MSG_LOCATION; }

}  // namespace

bool canForward(const StoredMessage& row) {
  if (row.seq == 0 || row.recalled || !isForwardableType(row.type)) return false;
  return isForwardableBody(row.body);
}

v1::Message copyForForward(const v1::Message& source, const std::string& convId, v1::ConvType convType) {
  v1::Message copy;
  copy.set_conv_id(convId);
  copy.set_conv_type(convType);
  copy.set_type(source.type());
  switch (source.content_case()) {
    case v1::Message::kLocation:
      *copy.mutable_location() = source.location();
      break;
    case v1::Message::kText:
      *copy.mutable_text() = source.text();
      copy.mutable_text()->clear_at_users();
      break;
    case v1::Message::kMedia:
      *copy.mutable_media() = source.media();
      // A local path in somebody's body must not become a path our own copy would open.
      if (std::string_view(copy.media().url()).substr(0, kFileScheme.size()) == kFileScheme) {
        copy.mutable_media()->clear_url();
      }
      break;
    case v1::Message::kCard:
      *copy.mutable_card() = source.card();
      break;
    case v1::Message::kLink:
      *copy.mutable_link() = source.link();
      break;
    case v1::Message::kMerged:
      *copy.mutable_merged() = source.merged();
      break;
    case v1::Message::kNote:
      *copy.mutable_note() = source.note();
      break;
    // Other content is left out: the copy then carries a type but no body.
    default:
      break;
  }
  return copy;
}

}  // namespace pellumo
