// What the main-window benchmarks share: the English tables and a synthetic conversation list
// (groups, channels and one-to-one chats with pins, mutes, archives, unread counts), as rows and as
// the server lists it.
#pragma once

#include <QList>
#include <QString>

#include <string>

#include "bench/support/english.h"
#include "desktop/main/conversation_item.h"

namespace pellumo::desktop::bench {

using ::pellumo::bench::english;

inline QString convId(int i) {
  if (i % 10 < 3) return QStringLiteral("g_%1").arg(i);
  if (i % 10 == 3) return QStringLiteral("c_%1").arg(i);
  return QStringLiteral("s_%1_100").arg(i);
}

// Conversation `i` as the server lists it at `version`, its last message a text sent at `timeMs`.
inline std::string conversationJson(int i, int version, qint64 timeMs) {
  const QString id = convId(i);
  const int type = id.startsWith(u'g') ? 2 : id.startsWith(u'c') ? 3 : 1;
  const int unread = i % 4 == 0 ? i % 17 : 0;
  const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral(R"({"conv_id":"%1","conv_type":%2,"version":%3,"pinned":%4,"muted":%5,"archived":%6,)"
                        R"("unread":%7,"max_seq":%8,"read_seq":%9,"last_message":{"sender_id":"%10",)"
                        R"("send_time_ms":%11,"type":"MSG_TEXT","text":{"text":"message %12 with some words"}}})")
      .arg(id)
      .arg(type)
      .arg(version)
      .arg(flag(i % 97 == 0), flag(i % 11 == 0), flag(i % 23 == 0))
      .arg(unread)
      .arg(1000 + version)
      .arg(1000 + version - unread)
      .arg(200 + i % 50)
      .arg(timeMs)
      .arg(version)
      .toStdString();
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
