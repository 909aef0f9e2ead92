// Shared set-up for chat panel tests: the application, English texts, a panel and message rows.
#pragma once

#include <QCoreApplication>
#include <QDir>

#include "desktop/chat/items/message_item.h"
#include "desktop/ui/i18n.h"
#include "tests/support/english_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {

// Send times lie one second apart per sequence number: seq 3 is sent 3000 ms after timeMs. The key
// comes from seq alone, so rows of one list need different numbers.
inline MessageItem textItem(quint64 seq, const QString& text, bool mine = false, qint64 timeMs = 1700000000000) {
  MessageItem item;
  item.key = QStringLiteral("seq:%1").arg(seq);
  item.seq = seq;
  item.mine = mine;
  item.text = text;
  item.sendTimeMs = timeMs + static_cast<qint64>(seq) * 1000;
  item.senderId = mine ? QStringLiteral("1") : QStringLiteral("2");
  return item;
}

// Ownership alternates by position, not by number, so the first row is mine whatever from is.
inline MessageItems textItems(quint64 from, int count) {
  MessageItems items;
  for (int i = 0; i < count; ++i) items.append(textItem(from + i, QStringLiteral("message %1").arg(from + i), i % 2 == 0));
  return items;
}

// Handling one event may post another, such as a layout after a resize, hence several rounds.
inline void spinEvents(int rounds = 4) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

}  // namespace pellumo::desktop::test
