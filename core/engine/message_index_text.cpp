#include "core/engine/message_index_text.h"

namespace pellumo {

std::string messageIndexText(const v1::Message& message) {
  switch (message.content_case()) {
    case v1::Message::kLocation: return message.location().name();
    case v1::Message::kText: return message.text().text();
    case v1::Message::kCard: return message.card().nickname();
    case v1::Message::kNote: return message.note().title();
    case v1::Message::kMedia:
      return message.type() == v1::MSG_FILE ? message.media().name() : std::string();
    default: return {};
  }
}

}  // namespace pellumo
