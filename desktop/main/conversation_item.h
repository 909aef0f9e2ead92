// One row of the conversation list, and the same row as the saved snapshot keeps it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

struct ConversationItem {
  QString id;
  QString title;
  QString preview;       // last message, or the removal notice of a removed conversation
  bool mentioned = false;
  quint64 unread = 0;
  bool muted = false;
  bool pinned = false;
  QString time_text;
  QString draft;         // trimmed; empty for the shown, chat-locked and removed conversations
  bool archived = false;
  bool locked = false;
  bool background = false;
  bool marked_unread = false;
  QString removed_reason;  // "removed" or "dissolved"; empty while the user belongs
  int send_state = 1;      // 0 sending, 1 sent, 2 failed

  bool operator==(const ConversationItem&) const = default;
};

// A row with its last activity time, from which the time text is computed when it is shown.
struct SnapshotRow : ConversationItem {
  qint64 time_ms = 0;

  bool operator==(const SnapshotRow&) const = default;
};

}  // namespace pellumo::desktop
