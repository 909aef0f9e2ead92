#include "core/engine/message_index_text.h"

namespace pellumo {
namespace {

std::string_view contentText(const v1::Message& message) {
  switch (message.content_case()) {
    case v1::Message::kLocation: return message.location().name();
    case v1::Message::kText: return message.text().text();
    case v1::Message::kCard: return message.card().nickname();
    case v1::Message::kNote: return message.note().title();
    case v1::Message::kMedia:
      return message.type() == v1::MSG_FILE ? std::string_view(message.media().name()) : std::string_view();
    default: return {};
  }
}

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string messageIndexText(const v1::Message& message) { return boundedSearchText(contentText(message)); }

std::string boundedSearchText(std::string_view text) {
  if (text.size() <= kSearchTextMaxBytes) return std::string(text);
  std::size_t end = kSearchTextMaxBytes;
  // Back to the lead byte of the sequence the bound falls in; a run of stray continuation bytes
  // longer than any sequence is cut where the bound is.
  for (std::size_t back = 0; back < 3 && end > 0 && continuationByte(text[end]); ++back) --end;
  if (continuationByte(text[end])) end = kSearchTextMaxBytes;
  return std::string(text.substr(0, end));
}

}  // namespace pellumo
