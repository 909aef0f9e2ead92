// Forwarding a selection one by one and merged, and the other selection actions, against the frame
// peer with an offscreen panel.
#include "tests/desktop/chat/binder/forward_support.h"

#include <QSignalSpy>

#include "core/models/conv_ids.h"
#include "desktop/directory/title_cache.h"

namespace pellumo::desktop::test {
namespace {

// Drives a ChatBinder through the signals of its panel and message list, then checks which frames
// reach the peer, which toast appears and whether the selection stays. Tests that expect the
// forward dialog call answerForward before emitting, because the dialog is answered from inside
// the emit by a zero timer and the call returns only afterwards. Expected messages are awaited
// with waitSent, while missing ones are shown by running the event loop in settle before the
// check. The helper here reads message texts from index `from` on, so that a message sent during
// the preparation can be left out.
std::vector<std::string> sentTexts(const std::vector<v1::Message>& sent, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t i = from; i < sent.size(); ++i) out.push_back(sent[i].text().text());
  return out;
}

TEST_F(ForwardTest, OneByOneForwardSendsCopiesInOrderThenTheNote) {
  storeRange(kChat, 1, 3);
  binder->show(kChat, panel.get());
  list().setSelecting(true, QStringLiteral("c1"));
  // Row 0 is kTarget in the provider's list. The spaces around the note must be trimmed before it
  // is sent, as the expected "see these" shows.
  answerForward(0, QStringLiteral("  see these  "));
  emit panel->forwardSelected({QStringLiteral("c1"), QStringLiteral("c3")}, false);

  // Two copies and the note make three messages; c2 is stored but was not selected.
  ASSERT_TRUE(waitSent(3));
  const std::vector<v1::Message>& sent = frames.sentMessages();
  EXPECT_EQ(sentTexts(sent), (std::vector<std::string>{"message 1", "message 3", "see these"}));
  for (const v1::Message& message : sent) EXPECT_EQ(message.conv_id(), kTarget.toStdString());
  // A copy names the original sender in its forward field. The note is the user's own text, so the
  // last message must have no such field.
  EXPECT_EQ(sent[0].forward().from_user_id(), "200");
  EXPECT_FALSE(sent[2].has_forward());
  EXPECT_FALSE(list().isSelecting());
  EXPECT_EQ(panel->toastText(), QStringLiteral("Forwarded"));
}

TEST_F(ForwardTest, OnlySentMessagesAreForwardedAndAnEmptyNoteSendsNothing) {
  storeRange(kChat, 1, 2);
  StoredMessage recalled = stored(kChat, 3, QStringLiteral("200"), QStringLiteral("gone"));
  recalled.recalled = true;
  ASSERT_TRUE(store().upsert(recalled));
  // Without acknowledgements the message sent next stays pending, which makes it a row that must
  // not be forwarded. The copies sent later are held in the same way.
  frames.setAckSends(false);
  const std::string unsent = host->engine()->sendText(kChat.toStdString(), 1, "not yet");
  ASSERT_TRUE(waitSent(1));
  binder->show(kChat, panel.get());

  answerForward(0, QStringLiteral("   "));
  // Only two of the five keys qualify: one message is still pending, c3 is recalled and "nobody"
  // is not stored. c2 is given before c1 to show that copies follow the order of the conversation
  // and not that of the keys.
  emit panel->forwardSelected({QStringLiteral("c2"), QString::fromStdString(unsent), QStringLiteral("c3"),
                               QStringLiteral("c1"), QStringLiteral("nobody")},
                              false);
  // Three held sends are the pending message and the two copies. A note of blanks would arrive as
  // a fourth, so the loop runs on for a moment before the texts are compared.
  ASSERT_TRUE(TestPeer::waitFor([this] { return frames.heldSends() >= 3; }));
  settle();
  // Index 0 is "not yet", sent before the forward, so the comparison starts at 1.
  EXPECT_EQ(sentTexts(frames.sentMessages(), 1), (std::vector<std::string>{"message 1", "message 2"}));
}

TEST_F(ForwardTest, NothingForwardableSaysSoWithoutADialog) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("hello"));
  binder->show(kChat, panel.get());
  emit panel->forwardSelected({QStringLiteral("missing")}, true);
  // The keys are checked before the targets are asked for. No answer is queued in this test, so a
  // dialog opened here would have nothing to close it.
  EXPECT_EQ(targetCalls, 0);
  EXPECT_EQ(panel->toastText(), QStringLiteral("Nothing to forward"));
}

TEST_F(ForwardTest, CancelledDialogSendsNothingAndKeepsTheSelection) {
  storeRange(kChat, 1, 2);
  binder->show(kChat, panel.get());
  list().setSelecting(true, QStringLiteral("c1"));
  // The note is filled in before the dialog is rejected, so the test also shows that a cancelled
  // note is not sent on its own.
  answerForward(-1, QStringLiteral("a note"));
  emit panel->forwardSelected({QStringLiteral("c1"), QStringLiteral("c2")}, true);
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(targetCalls, 1);
  settle();
  EXPECT_TRUE(frames.sentMessages().empty());
  EXPECT_TRUE(list().isSelecting());
}

// Two rows are selected, yet the row menu acts on its own row alone: c2 goes out as a plain text
// message, without c1 and not as a merged record.
TEST_F(ForwardTest, RowMenuForwardIsNeverMerged) {
  storeRange(kChat, 1, 2);
  binder->show(kChat, panel.get());
  list().setSelecting(true, QStringLiteral("c1"));
  list().toggleSelected(QStringLiteral("c2"));
  // Row 1 is the group chat, the second target of the provider; the note keeps its empty default.
  answerForward(1);
  emit list().forwardRequested(QStringLiteral("c2"));
  ASSERT_TRUE(waitSent(1));
  // waitSent is satisfied by the first message, so a wrongly sent second one needs this extra time
  // to show up before the count is checked.
  settle();
  ASSERT_EQ(frames.sentMessages().size(), 1u);
  EXPECT_EQ(frames.sentMessages()[0].type(), v1::MSG_TEXT);
  EXPECT_EQ(frames.sentMessages()[0].conv_id(), kGroupChat.toStdString());
  EXPECT_EQ(frames.sentMessages()[0].text().text(), "message 2");
}

TEST_F(ForwardTest, HundredMessagesAreRefusedWithTheLimitOf99) {
  storeRange(kChat, 1, 100);
  binder->show(kChat, panel.get());
  QStringList keys;
  for (int seq = 1; seq <= 100; ++seq) keys << QStringLiteral("c%1").arg(seq);
  list().setSelecting(true, QStringLiteral("c1"));
  // If the refusal comes without a dialog, this answer finds none and does nothing. If a dialog
  // did open, it would be answered and the test would fail on the checks below instead of hanging.
  answerForward(0, QStringLiteral("note"));
  emit panel->forwardSelected(keys, false);
  EXPECT_EQ(panel->toastText(), QStringLiteral("You can select up to 99 messages"));
  EXPECT_TRUE(list().isSelecting());
  settle();
  EXPECT_TRUE(frames.sentMessages().empty());
}

TEST_F(ForwardTest, MergedForwardCarriesTheGroupTitleAndEachSenderOnce) {
  TitleCache titles(*api, nullptr);
  titles.setUserSummary(QStringLiteral("201"), QStringLiteral("Ann"));
  titles.setUserSummary(QStringLiteral("202"), QStringLiteral("Bob"));
  binder->setTitleCache(&titles);
  stored(kGroupChat, 1, QStringLiteral("201"), QStringLiteral("one"));
  stored(kGroupChat, 2, QStringLiteral("202"), QStringLiteral("two"));
  // Sender 201 appears a second time, so three rows must give only two entries in the map of
  // sender names.
  stored(kGroupChat, 3, QStringLiteral("201"), QStringLiteral("three"));
  binder->show(kGroupChat, panel.get());

  answerForward(0, QStringLiteral("fyi"));
  emit panel->forwardSelected({QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}, true);
  // The merged record counts as one message and the note as the second.
  ASSERT_TRUE(waitSent(2));
  const v1::Message& record = frames.sentMessages()[0];
  ASSERT_EQ(record.type(), v1::MSG_MERGED);
  EXPECT_EQ(record.merged().title(), "Group chat history");
  ASSERT_EQ(record.merged().messages_size(), 3);
  EXPECT_EQ(record.merged().messages(1).text().text(), "two");
  EXPECT_EQ(record.merged().sender_names_size(), 2);
  EXPECT_EQ(record.merged().sender_names().at("201"), "Ann");
  EXPECT_EQ(record.merged().sender_names().at("202"), "Bob");
  EXPECT_EQ(frames.sentMessages()[1].text().text(), "fyi");
  // The cache is a local of this test while the binder belongs to the fixture, so the pointer has
  // to be cleared before the cache goes out of scope.
  binder->setTitleCache(nullptr);
}

TEST_F(ForwardTest, MergedTitleNamesBothSidesOfAOneToOneChat) {
  const QString selfChat = QString::fromStdString(selfConvId(kSelfId.toStdString()));
  // With neither a name of one's own nor a title cache set, both sides fall back to the same
  // placeholder name.
  EXPECT_EQ(binder->mergedTitle(kChat), QStringLiteral("Chat history of Tessavo User and Tessavo User"));
  binder->setSelfName(QStringLiteral("Me"));
  EXPECT_EQ(binder->mergedTitle(selfChat), QStringLiteral("Chat history of Me and File Transfer"));
  TitleCache titles(*api, nullptr);
  titles.setUserSummary(QStringLiteral("100"), QStringLiteral("Zed"));
  titles.setUserSummary(QStringLiteral("200"), QStringLiteral("Amy"));
  binder->setTitleCache(&titles);
  // The cached name for user 100 wins over "Me", which was set with setSelfName above.
  EXPECT_EQ(binder->mergedTitle(kChat), QStringLiteral("Chat history of Zed and Amy"));
  binder->setTitleCache(nullptr);
}

TEST_F(ForwardTest, MergedRecordOverTheSizeCapIsRefused) {
  // Eight texts of 120000 characters make 960000 in all. Eight rows are far below the limit of 99,
  // so it is the size and not the count that causes the refusal.
  const QString big(120000, QLatin1Char('x'));
  MessageStore::BatchScope batch(&store());
  for (quint64 seq = 1; seq <= 8; ++seq) stored(kChat, seq, QStringLiteral("200"), big);
  binder->show(kChat, panel.get());
  QStringList keys;
  for (int seq = 1; seq <= 8; ++seq) keys << QStringLiteral("c%1").arg(seq);
  answerForward(0, QStringLiteral("note"));
  emit panel->forwardSelected(keys, true);
  EXPECT_EQ(panel->toastText(), QStringLiteral("Too many messages to forward at once"));
  settle();
  // Neither the record nor the note may go out; a note alone would refer to nothing.
  EXPECT_TRUE(frames.sentMessages().empty());
}

// This path takes a conversation and a key directly, without show() or a selection, and returns
// the text to display: a reason when nothing can be forwarded, an empty string after a cancel,
// "Forwarded" after a send.
TEST_F(ForwardTest, DocumentViewerForwardAnswersWithItsText) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("doc"));
  EXPECT_EQ(binder->forwardMessage(kChat, QStringLiteral("nothing"), nullptr), QStringLiteral("Nothing to forward"));
  answerForward(-1);
  EXPECT_EQ(binder->forwardMessage(kChat, QStringLiteral("c1"), nullptr), QString());
  answerForward(0, QStringLiteral("look"));
  EXPECT_EQ(binder->forwardMessage(kChat, QStringLiteral("c1"), nullptr), QStringLiteral("Forwarded"));
  ASSERT_TRUE(waitSent(2));
  EXPECT_EQ(sentTexts(frames.sentMessages()), (std::vector<std::string>{"doc", "look"}));
}

TEST_F(ForwardTest, BinderGoneWhileTheDialogIsOpenGivesAnEmptyChoice) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("hello"));
  binder->show(kChat, panel.get());
  ChatBinder* raw = binder.get();
  // Resetting the fixture's pointer destroys the binder while its own call is still waiting for
  // the dialog. The raw pointer exists only to make that call and must not be used after it.
  answerForward(0, QStringLiteral("note"), [this] { binder.reset(); });
  // Once the dialog's loop ends, the call can no longer rely on the binder's members, so it has to
  // return an empty choice although a note had been queued.
  const ForwardChoice choice = raw->chooseForwardTargets(panel.get(), 1);
  EXPECT_TRUE(choice.target.isEmpty());
  EXPECT_TRUE(choice.note.isEmpty());
  EXPECT_EQ(openForwardDialog(), nullptr);
}

TEST_F(ForwardTest, DeletingASelectionSendsOneOperationForTheSentOnes) {
  storeRange(kChat, 1, 3);
  binder->show(kChat, panel.get());
  frames.setAckSends(false);
  const std::string unsent = host->engine()->sendText(kChat.toStdString(), 1, "pending");
  ASSERT_TRUE(waitSent(1));

  list().setSelecting(true, QString::fromStdString(unsent));
  // A selection holding nothing but a pending message gives no operation, and it is kept.
  emit panel->deleteSelected({QString::fromStdString(unsent)});
  settle();
  EXPECT_EQ(frames.count(v1::CMD_MSG_OP), 0);
  EXPECT_TRUE(list().isSelecting());

  emit panel->deleteSelected({QStringLiteral("c3"), QString::fromStdString(unsent), QStringLiteral("c1")});
  ASSERT_TRUE(TestPeer::waitFor([this] { return frames.count(v1::CMD_MSG_OP) == 1; }));
  v1::MsgOp op;
  ASSERT_TRUE(op.ParseFromString(frames.framesOf(v1::CMD_MSG_OP).front().payload()));
  EXPECT_EQ(op.conv_id(), kChat.toStdString());
  // One operation carries both sequence numbers in the order of the keys, 3 before 1; the pending
  // message between them is dropped.
  EXPECT_EQ(std::vector<uint64_t>(op.seqs().begin(), op.seqs().end()), (std::vector<uint64_t>{3, 1}));
  EXPECT_FALSE(list().isSelecting());

  // Offline nothing is queued: the user is told and the selection stays.
  host->setNetworkAvailable(false);
  ASSERT_TRUE(TestPeer::waitFor([this] { return host->engine()->connectionState() != ConnectionState::online; }));
  // The successful delete ended the selection, so a new one is needed to show that the offline
  // attempt keeps it.
  list().setSelecting(true, QStringLiteral("c2"));
  emit panel->deleteSelected({QStringLiteral("c2")});
  EXPECT_EQ(panel->toastText(), QStringLiteral("Network connection failed. Check network and try again"));
  EXPECT_TRUE(list().isSelecting());
  // The count runs over the whole test: 1 is the earlier operation, so the offline attempt added
  // none.
  EXPECT_EQ(frames.count(v1::CMD_MSG_OP), 1);
}

TEST_F(ForwardTest, ReportFavouriteAndStickerRequestsCarryStoredMessages) {
  storeRange(kChat, 1, 2);
  storedMessage(kChat, 3, QStringLiteral("200"), picture("f-77"));
  binder->show(kChat, panel.get());
  QSignalSpy reports(binder.get(), &ChatBinder::reportMessagesRequested);
  QSignalSpy favourites(binder.get(), &ChatBinder::favoriteRequested);
  QSignalSpy stickers(binder.get(), &ChatBinder::addStickerRequested);

  // The unknown key is skipped and the order of the others is kept, giving 2 and 1. The next
  // request has only an unknown key and must not raise the signal at all, hence a single report
  // below.
  emit panel->reportSelected({QStringLiteral("c2"), QStringLiteral("gone"), QStringLiteral("c1")});
  emit panel->reportSelected({QStringLiteral("gone")});
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0][1].toString(), kChat);
  EXPECT_EQ(reports[0][2].value<QList<quint64>>(), (QList<quint64>{2, 1}));

  emit list().favoriteRequested(QStringLiteral("c2"));
  emit list().favoriteRequested(QStringLiteral("gone"));
  ASSERT_EQ(favourites.size(), 1);
  EXPECT_EQ(favourites[0][2].toULongLong(), 2u);

  // c1 is a text and gives no sticker request; c3 is the stored picture, so only its file id
  // arrives.
  emit list().addStickerRequested(QStringLiteral("c1"));
  emit list().addStickerRequested(QStringLiteral("c3"));
  ASSERT_EQ(stickers.size(), 1);
  EXPECT_EQ(stickers[0][1].toString(), QStringLiteral("f-77"));
}

TEST_F(ForwardTest, ReportEntryNeedsARestClient) {
  binder->show(kChat, panel.get());
  EXPECT_TRUE(list().reportEnabled);
  // This binder gets nullptr where the fixture's binder has its REST client, and needs its own
  // panel so that the first one stays as it is.
  ChatBinder offline(host.get(), nullptr, i18n, kSelfId);
  ChatPanel other(i18n, nullptr, false);
  installChatPanelParts(i18n, &other);
  offline.show(kChat, &other);
  EXPECT_FALSE(other.messageList()->reportEnabled);
}

}  // namespace
}  // namespace pellumo::desktop::test
