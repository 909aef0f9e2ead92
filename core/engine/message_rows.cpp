/*
 * Turns a decoded message into the row the store keeps, and words the log line for values outside
 * their range. The two are independent: toStoredMessage neither checks nor corrects such values,
 * and outOfRangeValues only reports them.
 */
#include "core/engine/message_rows.h"

#include <utility>

#include "core/engine/message_index_text.h"
#include "core/util/value_bounds.h"

namespace pellumo {

StoredMessage toStoredMessage(const v1::Message& message, std::string body) {
  StoredMessage row;
  row.convId = message.conv_id();
  row.seq = message.seq();
  row.clientMsgId = message.client_msg_id();
  row.senderId = message.sender_id();
  row.type = static_cast<int32_t>(message.type());
  row.sendTimeMs = message.send_time_ms();
  // The bytes are kept as given and not compared with `message`, so the caller must pass the body
  // this message was decoded from.
  row.body = std::move(body);
  row.text = messageIndexText(message);
  row.status = kMessageStored;
  row.recalled = message.recalled();
  row.recalledBy = message.recalled_by();
  row.edited = message.edited();
  row.failCode = 0;
  return row;
}

std::string outOfRangeValues(const v1::Message& message) {
  std::string values;
  const auto add = [&values](const std::string& value) { values += (values.empty() ? "" : ", ") + value; };
  // 0 stands for a time not given.
  if (message.send_time_ms() != 0 && !isShowableTimeMs(message.send_time_ms())) {
    add("send time " + std::to_string(message.send_time_ms()) + " ms");
  }
  // A red packet may leave its amount out.
  const int64_t amount = message.has_coin() ? message.coin().amount() : 0;
  // A transfer is checked even with amount 0, while a red packet with 0 is not, as that is also
  // what a missing amount reads as.
  const bool coinCard = message.type() == v1::MSG_TRANSFER || (message.type() == v1::MSG_RED_PACKET && amount != 0);
  if (coinCard && message.has_coin() && !isCoinCardAmount(amount)) {
    add("amount " + std::to_string(amount));
  }
  if (message.has_call() && !isCallDurationS(message.call().duration_s())) {
    add("call duration " + std::to_string(message.call().duration_s()) + " s");
  }
  // Empty means nothing to report. If an amount of -5 is rejected in message 7 of "c1", the line
  // begins "message c1/7 carries amount -5".
  if (values.empty()) return values;
  return "message " + message.conv_id() + "/" + std::to_string(message.seq()) + " carries " + values +
         " out of range: shown as unknown";
}

}  // namespace pellumo
