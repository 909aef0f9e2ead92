#include "core/engine/message_rows.h"

#include "core/engine/message_index_text.h"

namespace pellumo {

StoredMessage toStoredMessage(const v1::Message& message, const std::string& body) {
  StoredMessage row;
  row.convId = message.conv_id();
  row.seq = message.seq();
  row.clientMsgId = message.client_msg_id();
  row.senderId = message.sender_id();
  row.type = static_cast<int32_t>(message.type());
  row.sendTimeMs = message.send_time_ms();
  row.body = body;
  row.text = messageIndexText(message);
  row.status = kMessageStored;
  row.recalled = message.recalled();
  row.recalledBy = message.recalled_by();
  row.edited = message.edited();
  row.failCode = 0;
  return row;
}

}  // namespace pellumo
