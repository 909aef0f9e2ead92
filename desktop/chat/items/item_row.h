// One stored message on its way to a row: its body is parsed once and every fill reads it here.
#pragma once

#include <QString>

#include "core/proto/message.pb.h"
#include "core/store/stored_message.h"

namespace pellumo::desktop {

class ItemPage;

class ItemRow {
 public:
  explicit ItemRow(const StoredMessage& stored, const ItemPage* page = nullptr)
      : stored_(&stored), page_(page), convId_(QString::fromStdString(stored.convId)) {
    parsed_ = !stored.body.empty() && body_.ParseFromString(stored.body);
  }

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
  const StoredMessage* stored_;
  const ItemPage* page_;
  QString convId_;
  v1::Message body_;
  bool parsed_ = false;
};

}  // namespace pellumo::desktop
