// One stored message on its way to a row: its body is parsed once and every fill reads it here.
#pragma once

#include <QString>

#include <limits>
#include <optional>

#include "core/engine/merged_view.h"
#include "core/proto/message.pb.h"
#include "core/store/stored_message.h"

namespace pellumo::desktop {

class ItemPage;

class ItemRow {
 public:
  explicit ItemRow(const StoredMessage& stored, const ItemPage* page = nullptr)
      : stored_(&stored), page_(page), convId_(QString::fromStdString(stored.convId)) {
    parsed_ = !stored.body.empty() && parse(stored);
  }

  // Of a merged record a row reads only the first messages (its card shows a few, and names the
  // senders of these): a record of any length costs a row what these cost.
  static constexpr size_t kMergedRowsRead = 150;

  [[nodiscard]] const StoredMessage& stored() const { return *stored_; }
  // The parsed body; null when it is empty or does not parse.
  [[nodiscard]] const v1::Message* body() const { return parsed_ ? &body_ : nullptr; }
  // The page the row is built with; null for a row built alone.
  [[nodiscard]] const ItemPage* page() const { return page_; }
  [[nodiscard]] const QString& convId() const { return convId_; }
  // The text a row shows: a text message's as its body holds it, whole (the search column keeps
  // only its start); the search text for every other row.
  [[nodiscard]] QString text() const {
    const bool whole = parsed_ && stored_->type == v1::MSG_TEXT && body_.content_case() == v1::Message::kText;
    return QString::fromStdString(whole ? body_.text().text() : stored_->text);
  }

 private:
  bool parse(const StoredMessage& stored) {
    if (stored.type != v1::MSG_MERGED) return body_.ParseFromString(stored.body);
    const std::optional<MergedPrefix> prefix =
        mergedPrefix(stored.body, kMergedRowsRead, std::numeric_limits<size_t>::max());
    return prefix && body_.ParseFromString(prefix->body);
  }

  const StoredMessage* stored_;
  const ItemPage* page_;
  QString convId_;
  v1::Message body_;
  bool parsed_ = false;
};

}  // namespace pellumo::desktop
