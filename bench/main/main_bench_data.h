// What the main-window benchmarks share: the English tables and a synthetic conversation list
// (groups, channels and one-to-one chats with pins, mutes, archives, unread counts).
#pragma once

#include <QList>
#include <QString>

#include "desktop/main/conversation_item.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop::bench {

inline const I18n& english() {
  static const I18n tables = [] {
    I18n i18n;
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i18n;
  }();
  return tables;
}

inline QString convId(int i) {
  if (i % 10 < 3) return QStringLiteral("g_%1").arg(i);
  if (i % 10 == 3) return QStringLiteral("c_%1").arg(i);
  return QStringLiteral("s_%1_100").arg(i);
}

// `count` rows; with `drafts`, every twentieth carries a draft.
inline QList<ConversationItem> syntheticRows(int count, bool drafts) {
  QList<ConversationItem> items;
  items.reserve(count);
  for (int i = 0; i < count; ++i) {
    ConversationItem item;
    item.id = convId(i);
    item.title = QStringLiteral("Title %1").arg(i);
    item.preview = QStringLiteral("message number %1 with some words").arg(i);
    item.time_text = QStringLiteral("12/%1").arg(1 + i % 28);
    item.pinned = i % 97 == 0;
    item.muted = i % 11 == 0;
    item.archived = i % 23 == 0;
    item.unread = i % 4 == 0 ? static_cast<quint64>(i % 17) : 0;
    if (drafts && i % 20 == 0) item.draft = QStringLiteral("draft text");
    items.append(item);
  }
  return items;
}

}  // namespace pellumo::desktop::bench
