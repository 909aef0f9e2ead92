// A flood of pushed messages into the open chat: the rows follow it in a few reconciles instead of
// one per message, the last message is shown and every message is stored once.
#include <QSet>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string>

#include "core/engine/message_index_text.h"
#include "desktop/chat/text/message_text_label.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {
namespace {

constexpr int kFlood = 400;

TEST_F(BinderTest, FloodIntoTheOpenChatEndsWithItsLastMessageShownAndEachStoredOnce) {
  storeRange(kChat, 1, 60);
  // The server numbers the flood after the stored messages.
  for (int i = 0; i < 60; ++i) (void)frames.makeIncoming(kChat.toStdString(), "200", std::string());
  binder->show(kChat, panel.get());
  ASSERT_EQ(list().rowCount(), ChatBinder::kFirstPage);
  const quint64 reloads = binder->reloadCount();

  // Written to the socket at once, as a server behind a burst does.
  for (int i = 0; i < kFlood; ++i) {
    ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "200", "flood " + std::to_string(i))));
  }
  const quint64 lastSeq = 60 + kFlood;
  ASSERT_TRUE(TestPeer::waitFor([&] { return rowSeqs().last() == lastSeq && !binder->engineChangesPending(); }, 20000));
  const std::optional<StoredMessage> newest = store().message(kChat.toStdString(), lastSeq);
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(newest->text, "flood " + std::to_string(kFlood - 1));
  EXPECT_EQ(binder->storedByKey(kChat, keys().last())->seq, lastSeq);

  // Every message once in the store, every shown row once in the list, in order.
  const std::vector<StoredMessage> all = store().history(kChat.toStdString(), 0, 10000);
  ASSERT_EQ(all.size(), size_t(60 + kFlood));
  QSet<quint64> seqs;
  QSet<std::string> texts;
  for (const StoredMessage& message : all) {
    seqs.insert(message.seq);
    texts.insert(message.text);
  }
  EXPECT_EQ(seqs.size(), 60 + kFlood);
  EXPECT_EQ(texts.size(), 60 + kFlood);
  const QStringList shown = keys();
  EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size());
  EXPECT_EQ(rowSeqs().last(), all.back().seq);
  const QList<quint64> inOrder = rowSeqs();
  EXPECT_TRUE(std::is_sorted(inOrder.cbegin(), inOrder.cend()));
  // Nothing between the first shown row and the last is missing.
  EXPECT_EQ(inOrder.last() - inOrder.first() + 1, quint64(inOrder.size()));

  // The changes were taken together: far fewer reconciles than messages.
  EXPECT_LT(binder->reloadCount() - reloads, quint64(kFlood / 4));
}

// One pushed message of any length: stored whole, shown as a row whose bubble lays out a bounded
// prefix of it, with the whole text kept for copying and reading.
TEST_F(BinderTest, HostilePushIsStoredWholeAndShownClipped) {
  std::string megabyte;
  while (megabyte.size() < (1u << 20)) megabyte += "lorem ipsum dolor sit amet ";
  std::string emoji;
  for (int i = 0; i < 50000; ++i) emoji += "\xF0\x9F\xA6\x84";
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += "line\n";
  storeRange(kChat, 1, 5);
  for (int i = 0; i < 5; ++i) (void)frames.makeIncoming(kChat.toStdString(), "200", std::string());
  binder->show(kChat, panel.get());
  quint64 seq = 5;
  for (const std::string& text : {megabyte, emoji, lines}) {
    ++seq;
    ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "200", text)));
    ASSERT_TRUE(TestPeer::waitFor([&] { return rowSeqs().last() == seq && !binder->engineChangesPending(); }, 20000));
    const std::optional<StoredMessage> stored = store().message(kChat.toStdString(), seq);
    ASSERT_TRUE(stored.has_value());
    v1::Message body;
    ASSERT_TRUE(body.ParseFromString(stored->body));
    EXPECT_TRUE(body.text().text() == text);
    // Search keeps its start only.
    EXPECT_TRUE(stored->text == boundedSearchText(text));
    QWidget* row = list().rowOfKey(keys().last());
    ASSERT_NE(row, nullptr);
    auto* label = row->findChild<MessageTextLabel*>(QStringLiteral("msgText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->sourceText(), QString::fromStdString(text));
    EXPECT_TRUE(label->isClipped());
    EXPECT_LE(label->displayText().size(), 2 * MessageTextLabel::kShownTextLimit + 32);
    EXPECT_LT(row->height(), 40000);
  }
}

TEST_F(BinderTest, LoneChangeAfterAQuietSpellShowsAtOnce) {
  // The binder's clock stands still unless the test moves it: "closely" does not depend on load.
  qint64 now = 1000000000;
  binder->setReconcileClock([&now] { return now; });
  storeRange(kChat, 1, 5);
  binder->show(kChat, panel.get());
  now += qint64(ChatBinder::kFrameMs) * 2 * 1000000;
  stored(kChat, 6, QStringLiteral("200"), QStringLiteral("just one"));
  emit host->conversationChanged(kChat);
  EXPECT_EQ(rowSeqs().last(), 6u);
  EXPECT_FALSE(binder->engineChangesPending());

  // One that follows closely waits for its turn, and then shows too.
  stored(kChat, 7, QStringLiteral("200"), QStringLiteral("right after"));
  emit host->conversationChanged(kChat);
  EXPECT_TRUE(binder->engineChangesPending());
  EXPECT_EQ(rowSeqs().last(), 6u);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !binder->engineChangesPending(); }, 2000));
  EXPECT_EQ(rowSeqs().last(), 7u);
}

// Messages that come one at a time, each after the one before was shown, are a conversation and
// not a flood: none waits for the next frame.
TEST_F(BinderTest, MessagesComingOneAtATimeEachShowAtOnce) {
  qint64 now = 1000000000;
  binder->setReconcileClock([&now] { return now; });
  storeRange(kChat, 1, 5);
  binder->show(kChat, panel.get());
  const qint64 halfFrameNs = qint64(ChatBinder::kFrameMs) * 1000000 / 2;
  for (quint64 seq = 6; seq <= 10; ++seq) {
    now += halfFrameNs;
    stored(kChat, seq, QStringLiteral("200"), QStringLiteral("one at a time"));
    emit host->conversationChanged(kChat);
    EXPECT_EQ(rowSeqs().last(), seq);
    EXPECT_FALSE(binder->engineChangesPending());
  }
}

// Changes that pile up while one waits for its turn are a flood: the next one half a frame later
// waits too, and once a turn finds a single change, messages show at once again.
TEST_F(BinderTest, AfterABurstTheNextChangeWaitsForItsFrame) {
  qint64 now = 1000000000;
  binder->setReconcileClock([&now] { return now; });
  storeRange(kChat, 1, 5);
  binder->show(kChat, panel.get());
  const qint64 msNs = 1000000;
  for (quint64 seq = 6; seq <= 8; ++seq) {
    now += msNs;
    stored(kChat, seq, QStringLiteral("200"), QStringLiteral("burst"));
    emit host->conversationChanged(kChat);
  }
  ASSERT_TRUE(TestPeer::waitFor([&] { return !binder->engineChangesPending(); }, 2000));
  EXPECT_EQ(rowSeqs().last(), 8u);

  now += qint64(ChatBinder::kFrameMs) * msNs / 2;
  stored(kChat, 9, QStringLiteral("200"), QStringLiteral("half a frame later"));
  emit host->conversationChanged(kChat);
  EXPECT_TRUE(binder->engineChangesPending());
  EXPECT_EQ(rowSeqs().last(), 8u);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !binder->engineChangesPending(); }, 2000));
  EXPECT_EQ(rowSeqs().last(), 9u);

  now += qint64(ChatBinder::kFrameMs) * msNs / 2;
  stored(kChat, 10, QStringLiteral("200"), QStringLiteral("calm again"));
  emit host->conversationChanged(kChat);
  EXPECT_EQ(rowSeqs().last(), 10u);
  EXPECT_FALSE(binder->engineChangesPending());
}

// The user's own message shows the moment it is sent, even while pushed ones wait for their turn
// (they show with it, above it).
TEST_F(BinderTest, OwnMessageShowsAtOnceWhilePushedOnesWait) {
  qint64 now = 1000000000;
  binder->setReconcileClock([&now] { return now; });
  storeRange(kChat, 1, 5);
  binder->show(kChat, panel.get());
  stored(kChat, 6, QStringLiteral("200"), QStringLiteral("shown"));
  emit host->conversationChanged(kChat);
  stored(kChat, 7, QStringLiteral("200"), QStringLiteral("waits"));
  emit host->conversationChanged(kChat);
  ASSERT_TRUE(binder->engineChangesPending());
  const quint64 applied = binder->changesApplied();

  binder->sendComposedText(panel.get(), kChat, QStringLiteral("mine"), QString(), {});
  EXPECT_FALSE(binder->engineChangesPending());
  ASSERT_EQ(list().rowCount(), 8);
  EXPECT_EQ(rowSeqs().mid(0, 7), (QList<quint64>{1, 2, 3, 4, 5, 6, 7}));
  const std::optional<StoredMessage> mine = binder->storedByKey(kChat, keys().last());
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(mine->text, "mine");
  // Taken in from the store's change log, not by reading the page again.
  EXPECT_GT(binder->changesApplied(), applied);
}

}  // namespace
}  // namespace pellumo::desktop::test
