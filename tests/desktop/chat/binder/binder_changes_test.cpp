// An open chat that applies only the rows the store changed must end up showing what a full
// read of the same store shows, whatever the kind of change.
#include <QHash>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {
namespace {

// Compares the rows of a chat that stayed open with those of a second panel opened afterwards on
// the same host. A test shows the chat, writes to the store, calls notice() to announce the change
// and wait until the binder has taken it in, and then compares signatures(list()) with fullRead().
// Rows are compared as text, so a difference in place, divider, quote or visible label shows up.
// The binder's changesApplied() counter tells whether a change was applied row by row or the page
// was read again.
class ChatBinderChanges : public BinderTest {
 public:
  // What a user sees of a row: its place, divider, quote, and every visible text.
  QStringList rowSignature(MessageListView& view, const QString& key) {
    QStringList parts;
    QWidget* row = view.rowOfKey(key);
    // A key without a widget still gives an entry, so the mismatch is reported in its place and
    // the test does not crash.
    if (row == nullptr) return {key, QStringLiteral("(no widget)")};
    for (QLabel* label : row->findChildren<QLabel*>()) {
      // Visibility is asked relative to the row, so the result does not depend on whether the
      // window around it is shown.
      if (!label->isVisibleTo(row)) continue;
      parts << label->objectName() + QLatin1Char('=') + label->text();
    }
    // Labels are sorted because findChildren follows the widget tree, and a row updated in place
    // may have gained its labels in another order than a new one. The prepends below then put key,
    // number, divider and quote in front, in that order.
    std::sort(parts.begin(), parts.end());
    parts.prepend(view.quoteText(key));
    parts.prepend(view.timeDividerText(key));
    parts.prepend(QString::number(view.seqOfKey(key)));
    parts.prepend(key);
    return parts;
  }

  std::vector<std::string> signatures(MessageListView& view) {
    std::vector<std::string> out;
    for (const QString& key : view.rowKeys()) out.push_back(rowSignature(view, key).join(QStringLiteral(" | ")).toStdString());
    return out;
  }

  // The rows a freshly opened panel shows for the same store.
  std::vector<std::string> fullRead() {
    // The binder is declared before its panel, so the panel is destroyed first when the function
    // returns.
    ChatBinder other(host.get(), api.get(), i18n, kSelfId);
    other.readGate = [](ChatPanel*) { return false; };
    ChatPanel fresh(i18n, nullptr, false);
    installChatPanelParts(i18n, &fresh);
    fresh.resize(720, 640);
    fresh.show();
    other.show(kChat, &fresh);
    QCoreApplication::processEvents();
    return signatures(*fresh.messageList());
  }

  // A failed ASSERT here returns from this helper only, and the calling test goes on.
  void notice() {
    emit host->conversationChanged(kChat);
    // A notice close behind another waits for its turn.
    ASSERT_TRUE(TestPeer::waitFor([this] { return !binder->engineChangesPending(); }));
    QCoreApplication::processEvents();
  }

  // The preview is fixed to "old words", whatever the quoted message holds, so later steps can
  // edit or recall that message and compare how the quote is shown.
  StoredMessage quoting(quint64 seq, quint64 quoted) {
    v1::Message message = incoming(kChat, seq, QStringLiteral("200"), QStringLiteral("about that"));
    message.set_client_msg_id("c" + std::to_string(seq));
    message.mutable_quote()->set_seq(quoted);
    message.mutable_quote()->set_sender_id("100");
    message.mutable_quote()->set_preview("old words");
    return storeMessage(message);
  }

  // The row is pending and its message is numbered 0, as it has no place in the sequence until
  // markSent gives it one. The text goes both into the serialized body and into the row's own
  // column.
  StoredMessage own(const std::string& clientId, qint64 timeMs, const QString& text) {
    v1::Message message = incoming(kChat, 0, kSelfId, text);
    message.set_client_msg_id(clientId);
    message.set_send_time_ms(timeMs);
    StoredMessage row;
    row.convId = message.conv_id();
    row.clientMsgId = clientId;
    row.senderId = kSelfId.toStdString();
    row.type = v1::MSG_TEXT;
    row.sendTimeMs = timeMs;
    row.body = message.SerializeAsString();
    row.text = text.toStdString();
    row.status = kMessagePending;
    // The function returns a value, so ASSERT, which returns nothing, cannot be used here.
    EXPECT_TRUE(store().insertPending(row)) << store().lastError();
    return row;
  }

  // Builds the replacement body for an edit: the new text under the same number, with the edited
  // flag set and a client id made as in quoting().
  static std::string textBody(quint64 seq, const std::string& text) {
    v1::Message message = incoming(kChat, seq, QStringLiteral("200"), QString::fromStdString(text));
    message.set_client_msg_id("c" + std::to_string(seq));
    message.set_edited(true);
    return message.SerializeAsString();
  }
};

// The steps form one story on a single store, and each starts from what the earlier ones left.
// Numbers and client ids depend on that order, so a step cannot be moved or removed without
// checking the later ones.
TEST_F(ChatBinderChanges, RowsAfterEachKindOfChangeEqualAFullRead) {
  const qint64 base = 1700000000000;
  {
    // The inner block ends the batch before the chat is shown.
    MessageStore::BatchScope batch(&store());
    for (quint64 seq = 1; seq <= 20; ++seq) {
      if (seq == 15) continue;  // arrives late, between shown rows
      stored(kChat, seq, seq % 3 == 0 ? kSelfId : QStringLiteral("200"), QStringLiteral("message %1").arg(seq));
    }
  }
  binder->show(kChat, panel.get());
  QCoreApplication::processEvents();
  // The two views must agree before anything changes, or the later comparisons would say nothing
  // about the changes.
  ASSERT_EQ(signatures(list()), fullRead());

  struct Step {
    const char* what;
    std::function<void()> change;
    bool applied = false;  // answered without reading the page again
  };
  const std::vector<Step> steps = {
      {"a pushed message", [&] { stored(kChat, 21, QStringLiteral("200"), QStringLiteral("new one")); }},
      {"a message from the next day", [&] {
         v1::Message m = incoming(kChat, 22, QStringLiteral("200"), QStringLiteral("next day"));
         m.set_client_msg_id("c22");
         // 86400000 ms is one day, so this message falls 22 seconds and a day after the base time,
         // and the later own messages are timed from that same next day.
         m.set_send_time_ms(base + 22 * 1000 + 86400000);
         storeMessage(m);
       }},
      {"an own message waiting", [&] { own("own-1", base + 86400000 + 30000, QStringLiteral("on my way")); }},
      {"a pushed message under the waiting one", [&] { stored(kChat, 23, QStringLiteral("200"), QStringLiteral("hello")); }},
      {"the waiting one acknowledged", [&] { store().markSent(kChat.toStdString(), "own-1", 24, base + 86400000 + 40000); }},
      {"an edit far up", [&] { store().edit(kChat.toStdString(), 4, textBody(4, "changed far up"), "changed far up"); }},
      {"a quote of a message", [&] { quoting(25, 9); }},
      {"the quoted message edited", [&] { store().edit(kChat.toStdString(), 9, textBody(9, "new words"), "new words"); }},
      {"the quoted message recalled", [&] { store().recall(kChat.toStdString(), 9, "200"); }},
      {"a recall at the bottom", [&] { store().recall(kChat.toStdString(), 25, "200"); }},
      {"a message stored late between shown rows", [&] { stored(kChat, 15, QStringLiteral("200"), QStringLiteral("late")); }},
      {"an own message that fails", [&] {
         own("own-2", base + 86400000 + 50000, QStringLiteral("lost"));
         // The extra notice shows the row while it is still waiting, so the failure that follows
         // changes a shown row and does not arrive together with it.
         notice();
         store().markFailed(kChat.toStdString(), "own-2", 7);
       }},
      {"a pushed message after the failed one", [&] { stored(kChat, 26, QStringLiteral("200"), QStringLiteral("after")); }},
      {"the failed one retried", [&] { store().markRetry(kChat.toStdString(), "own-2"); }},
      {"an operation row", [&] {
         v1::Message m = incoming(kChat, 27, QStringLiteral("200"), QString());
         m.set_client_msg_id("c27");
         m.set_type(v1::MSG_OP);
         storeMessage(m);
       }},
      {"two messages stored newest first", [&] {
         // Both writes are covered by one notice, so the rows must be placed by number and not by
         // the order of storing.
         stored(kChat, 29, QStringLiteral("200"), QStringLiteral("twenty-nine"));
         stored(kChat, 28, QStringLiteral("200"), QStringLiteral("twenty-eight"));
       }},
      {"a deletion at the bottom", [&] { store().deleteSeqs(kChat.toStdString(), {29}); }},
      {"a deletion far up", [&] { store().deleteSeqs(kChat.toStdString(), {2}); }},
      {"the peer read up to here", [&] { store().saveRead(kChat.toStdString(), "200", 28); }},
      {"a pushed message after the read", [&] { stored(kChat, 30, QStringLiteral("200"), QStringLiteral("thirty")); }},
      {"six own messages waiting", [&] {
         // Six rows, own-3 to own-8, with times one millisecond apart, so no two of them tie.
         for (int i = 3; i <= 8; ++i) own("own-" + std::to_string(i), base + 86400000 + 60000 + i, QStringLiteral("own %1").arg(i));
       }},
      {"the upper waiting one acknowledged", [&] { store().markSent(kChat.toStdString(), "own-3", 31, base + 86400000 + 63000); },
       true},
      {"the lowest waiting one acknowledged before the others",
       [&] { store().markSent(kChat.toStdString(), "own-8", 32, base + 86400000 + 64000); }},
      {"the others acknowledged together", [&] {
         // With 31 and 32 already given out, 29 + i numbers own-4 to own-7 as 33 to 36.
         for (int i = 4; i <= 7; ++i) store().markSent(kChat.toStdString(), "own-" + std::to_string(i), 29 + quint64(i), base + 86400000 + 65000 + i);
       }},
      {"an acknowledgement numbered below shown rows",
       [&] {
         // own-9 will get number 2, freed by the earlier deletion, so it has to leave the waiting
         // rows at the bottom for a place far up, while own-10 goes on waiting.
         own("own-9", base + 86400000 + 70000, QStringLiteral("late number"));
         own("own-10", base + 86400000 + 71000, QStringLiteral("waiting"));
         notice();
         EXPECT_TRUE(store().markSent(kChat.toStdString(), "own-9", 2, base + 86400000 + 72000));
       }},
      {"three more own messages waiting", [&] {
         for (int i = 11; i <= 13; ++i) own("own-" + std::to_string(i), base + 86400000 + 80000 + i, QStringLiteral("own %1").arg(i));
       }},
      {"a waiting one between waiting ones acknowledged first",
       [&] { store().markSent(kChat.toStdString(), "own-12", 37, base + 86400000 + 90000); }, true},
      {"an acknowledgement and a pushed message together", [&] {
         // Number 38 goes to an own row already shown and 39 to a new one, and a single notice has
         // to bring in both kinds of change.
         store().markSent(kChat.toStdString(), "own-13", 38, base + 86400000 + 91000);
         stored(kChat, 39, QStringLiteral("200"), QStringLiteral("right after"));
       }},
  };
  const quint64 appliedBefore = binder->changesApplied();
  for (const Step& step : steps) {
    const quint64 appliedAt = binder->changesApplied();
    step.change();
    notice();
    // EXPECT lets the remaining steps run after a mismatch, and the step's text names the one that
    // failed.
    EXPECT_EQ(signatures(list()), fullRead()) << step.what;
    // Just the marked steps must be applied without a page read, and as exactly one change. The
    // others may take either way as long as the rows match.
    if (step.applied) {
      EXPECT_EQ(binder->changesApplied(), appliedAt + 1) << step.what;
    }
  }
  // Most of these are answered without reading the page again.
  EXPECT_GE(binder->changesApplied() - appliedBefore, 10u);
}

TEST_F(ChatBinderChanges, AnAcknowledgedSendMovesAboveWaitingRowsWithoutBuildingThemAgain) {
  storeRange(kChat, 1, 20);
  binder->show(kChat, panel.get());
  QCoreApplication::processEvents();
  const qint64 base = 1700000000000;
  for (int i = 1; i <= 6; ++i) own("own-" + std::to_string(i), base + 100000 + i, QStringLiteral("own %1").arg(i));
  notice();
  // A QPointer turns null when its widget is deleted, so a rebuilt row cannot pass for the old one
  // below, even if it were created at the same address.
  QHash<QString, QPointer<QWidget>> widgets;
  for (int i = 1; i <= 6; ++i) {
    const QString key = QStringLiteral("own-%1").arg(i);
    widgets.insert(key, list().rowOfKey(key));
    ASSERT_NE(widgets.value(key), nullptr) << key.toStdString();
  }

  const quint64 applied = binder->changesApplied();
  // Number 21 follows the stored 1 to 20, so own-3 belongs right after them and above the five
  // still waiting, which keep their order: 3, 1, 2, 4, 5, 6.
  ASSERT_TRUE(store().markSent(kChat.toStdString(), "own-3", 21, base + 200000));
  notice();
  EXPECT_EQ(binder->changesApplied(), applied + 1);
  EXPECT_EQ(signatures(list()), fullRead());
  const QStringList keys = list().rowKeys();
  EXPECT_EQ(keys.mid(keys.size() - 6),
            QStringList({QStringLiteral("own-3"), QStringLiteral("own-1"), QStringLiteral("own-2"), QStringLiteral("own-4"),
                         QStringLiteral("own-5"), QStringLiteral("own-6")}));
  for (auto it = widgets.cbegin(); it != widgets.cend(); ++it) {
    EXPECT_EQ(list().rowOfKey(it.key()), it.value().data()) << it.key().toStdString() << " was built again";
  }
}

TEST_F(ChatBinderChanges, ALongBurstOfWritesFallsBackToTheFullRead) {
  storeRange(kChat, 1, 10);
  binder->show(kChat, panel.get());
  QCoreApplication::processEvents();
  const quint64 applied = binder->changesApplied();
  // This adds messages 11 to 60, fifty writes behind one notice. The unchanged counter below shows
  // they were not applied row by row.
  storeRange(kChat, 11, 60);
  notice();
  EXPECT_EQ(binder->changesApplied(), applied);
  // The ten rows above the newest page stay as they were; the page is what a full read shows
  // (but for the divider a list's top row always has).
  ASSERT_EQ(list().rowKeys().size(), 60);
  const std::vector<std::string> rows = signatures(list());
  const std::vector<std::string> full = fullRead();
  // The sizes are asserted first because the iterator arithmetic below relies on them.
  ASSERT_EQ(full.size(), 50u);
  // The open chat holds 60 rows and the fresh one the newest 50, so rows[10] matches full[0]. That
  // pair is skipped because of the divider, leaving 49 rows on both sides to compare.
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 11, rows.end()), std::vector<std::string>(full.begin() + 1, full.end()));
}

}  // namespace
}  // namespace pellumo::desktop::test
