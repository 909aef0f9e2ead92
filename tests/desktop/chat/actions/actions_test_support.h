// Shared set-up for the chat action tests: English texts, message items and a list with actions.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

#include "desktop/chat/items/message_item.h"
#include "desktop/ui/i18n.h"
#include "tests/support/english_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {

constexpr qint64 kBaseMs = 1700000000000;

inline MessageItem messageItem(quint64 seq, int kind, bool mine, const QString& text = QStringLiteral("hello")) {
  MessageItem item;
  item.key = seq ? QStringLiteral("seq:%1").arg(seq) : QStringLiteral("local-%1").arg(kind);
  item.seq = seq;
  item.kind = kind;
  item.mine = mine;
  item.text = text;
  item.sendTimeMs = kBaseMs;
  item.senderId = mine ? QStringLiteral("1") : QStringLiteral("2");
  item.senderName = mine ? QStringLiteral("Me") : QStringLiteral("Alice");
  if (kind == MessageItem::KindFile) item.text = QStringLiteral("report.pdf");
  return item;
}

inline void spinEvents(int rounds = 4) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

// Waits with the event loop running until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& done, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(5);
  }
  return true;
}

}  // namespace pellumo::desktop::test
