// One row of the conversation list, and the same row as the saved snapshot keeps it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

// The texts first and the flags together: no padding between them, 16 bytes less a row than in
// reading order, in lists of tens of thousands of rows.
struct ConversationItem {
  QString id;
  QString title;
  QString preview;         // last message, or the removal notice of a removed conversation
  QString time_text;
  QString draft;           // trimmed; empty for the shown, chat-locked and removed conversations
  QString removed_reason;  // "removed" or "dissolved"; empty while the user belongs
  quint64 unread = 0;
  int send_state = 1;      // 0 sending, 1 sent, 2 failed
  bool mentioned = false;
  bool muted = false;
  bool pinned = false;
  bool archived = false;
  bool locked = false;
  bool background = false;
  bool marked_unread = false;

  // Rows are compared whole on every list update; a copy shares its texts, which compare equal
  // at once, without a call per text.
  bool operator==(const ConversationItem& other) const {
    const auto same = [](const QString& a, const QString& b) {
      return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    };
    return same(id, other.id) && same(title, other.title) && same(preview, other.preview) &&
           mentioned == other.mentioned && unread == other.unread && muted == other.muted && pinned == other.pinned &&
           same(time_text, other.time_text) && same(draft, other.draft) && archived == other.archived &&
           locked == other.locked && background == other.background && marked_unread == other.marked_unread &&
           same(removed_reason, other.removed_reason) && send_state == other.send_state;
  }
};
// A field added above belongs in the comparison too: the size check catches most additions,
// ConversationItemCompare's table of fields the rest.
static_assert(sizeof(ConversationItem) == 6 * sizeof(QString) + 24, "compare every field of ConversationItem");

// A row with its last activity time, from which the time text is computed when it is shown.
struct SnapshotRow : ConversationItem {
  qint64 time_ms = 0;

  bool operator==(const SnapshotRow&) const = default;
};

}  // namespace pellumo::desktop
