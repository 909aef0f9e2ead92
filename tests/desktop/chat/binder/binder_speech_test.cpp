// Server transcripts of voice messages and translations of text messages: requests against the
// test peer with delayed replies, one request per message at a time, stale and failed replies.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "desktop/chat/items/message_keys.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {
namespace {

// Emits the list's request and hide signals for transcripts and translations, then checks what the
// binder asks of the test peer, what the store's meta values hold and what rows and toasts show.
// The fixture answers HTTP requests from two replaceable responses after a delay, so a test can
// act while a reply is outstanding. Tests set the answer first, emit the signal and wait for the
// effect. Where nothing must happen, they wait a fixed time before checking, so a stray request or
// late reply would have shown.
const QByteArray kTranscribe = "/v1/speech/transcribe";
const QByteArray kTranslate = "/v1/translate";

std::string utf8Of(const QString& text) { return text.toStdString(); }

class ChatBinderSpeech : public BinderTest {
 public:
  void SetUp() override {
    BinderTest::SetUp();
    // Set after the base set-up, so requests made while the host connects get the base handler's
    // plain success. The answer is copied when a request arrives: changing it later affects only
    // later requests. Any path but kTranscribe gets the translation answer.
    http = [this](const PeerRequest& request) {
      PeerResponse response = request.path == kTranscribe ? transcribeAnswer : translateAnswer;
      response.delayMs = replyDelayMs;
      return response;
    };
  }

  StoredMessage storedVoice(const QString& convId, quint64 seq) {
    v1::Message message;
    message.set_conv_id(convId.toStdString());
    message.set_conv_type(v1::CONV_SINGLE);
    message.set_seq(seq);
    message.set_sender_id("200");
    message.set_client_msg_id("c" + std::to_string(seq));
    message.set_send_time_ms(1700000000000 + qint64(seq) * 1000);
    message.set_type(v1::MSG_VOICE);
    // Sequence 1 gives "voice-file-1", the id the transcription request must name. The id is kept
    // only inside the serialized body, and row.text stays unset.
    message.mutable_media()->set_file_id("voice-file-" + std::to_string(seq));
    message.mutable_media()->set_duration_ms(3000);
    StoredMessage row;
    row.convId = message.conv_id();
    row.seq = seq;
    row.clientMsgId = message.client_msg_id();
    row.senderId = message.sender_id();
    row.type = v1::MSG_VOICE;
    row.sendTimeMs = message.send_time_ms();
    row.body = message.SerializeAsString();
    EXPECT_TRUE(store().upsert(row)) << store().lastError();
    return row;
  }

  static PeerResponse textAnswer(const QString& text) {
    // The text goes out exactly as given, blanks included, so any trimming a test sees was done by
    // the binder.
    return PeerResponse::envelope(
        0, QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact));
  }

  // The row the binder builds now for a key of the conversation.
  MessageItem rowOf(const QString& convId, const QString& key) {
    quint64 oldest = 0;
    // Builds the items afresh instead of reading the list widget. Only the first page is searched,
    // and a missing key records a failure on each call, so inside waitFor the row must already
    // exist.
    for (const MessageItem& item : binder->loadItems(convId, 0, ChatBinder::kFirstPage, &oldest)) {
      if (item.key == key) return item;
    }
    ADD_FAILURE() << "no row " << key.toStdString();
    return {};
  }

  std::string meta(const std::string& key) { return store().meta(key); }

  // Both default answers carry outer blanks on purpose: "  hello there  " must end up as "hello
  // there" and " Hallo " as "Hallo".
  PeerResponse transcribeAnswer = textAnswer(QStringLiteral("  hello there  "));
  PeerResponse translateAnswer = textAnswer(QStringLiteral(" Hallo "));
  // Long enough for a second signal, or a switch of conversation, to come before the reply.
  int replyDelayMs = 200;
};

// ---- Voice transcripts ----

TEST_F(ChatBinderSpeech, TranscriptIsAskedOnceAndStoredTrimmed) {
  storedVoice(kChat, 1);
  binder->show(kChat, panel.get());
  EXPECT_TRUE(list().transcriptsEnabled);

  emit list().toTextRequested(QStringLiteral("c1"));
  emit list().toTextRequested(QStringLiteral("c1"));  // still in flight
  // Waits for the stored text, not for the request, so the count of one below is taken after the
  // whole exchange.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !meta(voiceTextKey(utf8Of(kChat), 1)).empty(); }));
  const QList<PeerRequest> sent = peer.requestsTo(kTranscribe);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.first().method, "POST");
  EXPECT_EQ(sent.first().body, R"({"file_id":"voice-file-1"})");
  EXPECT_EQ(meta(voiceTextKey(utf8Of(kChat), 1)), "hello there");

  // Hidden, then asked again: shown from the store without a request.
  emit list().hideTextRequested(QStringLiteral("c1"));
  // Hiding sets a flag beside the transcript and leaves the text stored. Asking again clears the
  // flag at once, which is why the next check needs no wait.
  EXPECT_EQ(meta(voiceTextHiddenKey(utf8Of(kChat), 1)), "1");
  emit list().toTextRequested(QStringLiteral("c1"));
  EXPECT_EQ(meta(voiceTextHiddenKey(utf8Of(kChat), 1)), "");
  // Gives an unwanted second request time to reach the peer; counting right after the signal could
  // miss it.
  QTest::qWait(50);
  EXPECT_EQ(peer.requestsTo(kTranscribe).size(), 1);
}

TEST_F(ChatBinderSpeech, BlankTranscriptIsNotStoredAndMayBeAskedAgain) {
  transcribeAnswer = textAnswer(QStringLiteral("   "));
  storedVoice(kChat, 1);
  binder->show(kChat, panel.get());
  emit list().toTextRequested(QStringLiteral("c1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo(kTranscribe).size() == 1; }));
  // 200 ms of delay plus a margin of 150: the blank reply has been handled by then, so the empty
  // value is its result and the next request is not dropped as still in flight.
  QTest::qWait(replyDelayMs + 150);
  EXPECT_EQ(meta(voiceTextKey(utf8Of(kChat), 1)), "");
  emit list().toTextRequested(QStringLiteral("c1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo(kTranscribe).size() == 2; }));
}

// A failing reply code and the toast it must lead to. With alone set, reasonCode is not read.
// {987654, false, 1003} expects the text of 1003 inside "chat.to_text_failed", while {3008, true,
// 3008} expects the bare text of 3008.
struct TranscriptFailure {
  int code;
  bool alone;      // the code's text alone, not inside "chat.to_text_failed"
  int reasonCode;  // whose text is the reason
};

// GoogleTest finds this by argument type and prints the code in place of the raw bytes of the
// struct.
void PrintTo(const TranscriptFailure& failure, std::ostream* out) { *out << failure.code; }

class ChatBinderTranscriptFailures : public ChatBinderSpeech,
                                     public ::testing::WithParamInterface<TranscriptFailure> {};

TEST_P(ChatBinderTranscriptFailures, ToastExplainsTheFailure) {
  const TranscriptFailure failure = GetParam();
  transcribeAnswer = PeerResponse::envelope(failure.code);
  storedVoice(kChat, 1);
  binder->show(kChat, panel.get());
  emit list().toTextRequested(QStringLiteral("c1"));
  const QString expected =
      failure.alone ? i18n.errorText(failure.code)
                    : i18n.tr(QStringLiteral("chat.to_text_failed"),
                              {{QStringLiteral("reason"), i18n.errorText(failure.reasonCode)}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == expected; })) << panel->toastText().toStdString();
  EXPECT_EQ(meta(voiceTextKey(utf8Of(kChat), 1)), "");
}

INSTANTIATE_TEST_SUITE_P(Codes, ChatBinderTranscriptFailures,
                         ::testing::Values(TranscriptFailure{3008, true, 3008}, TranscriptFailure{1002, false, 1002},
                                           TranscriptFailure{987654, false, 1003}));

TEST_F(ChatBinderSpeech, FailureAfterSwitchingConversationsShowsNoToast) {
  transcribeAnswer = PeerResponse::envelope(1002);
  storedVoice(kChat, 1);
  stored(kGroupChat, 1, QStringLiteral("200"), QStringLiteral("elsewhere"));
  binder->show(kChat, panel.get());
  emit list().toTextRequested(QStringLiteral("c1"));
  // Switches before the reply can arrive, so the failure comes back to a panel that shows another
  // conversation.
  binder->show(kGroupChat, panel.get());
  // Proves the request did go out; otherwise the empty toast below would also pass if nothing had
  // been asked.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo(kTranscribe).size() == 1; }));
  QTest::qWait(replyDelayMs + 200);
  EXPECT_EQ(panel->toastText(), QString());
}

TEST_F(ChatBinderSpeech, TextMessagesAreNotTranscribed) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("plain"));
  binder->show(kChat, panel.get());
  emit list().toTextRequested(QStringLiteral("c1"));
  QTest::qWait(100);
  EXPECT_TRUE(peer.requestsTo(kTranscribe).isEmpty());
}

// ---- Translations ----

TEST_F(ChatBinderSpeech, TranslationShowsAHintThenTheStoredText) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral(" Hello "));
  binder->show(kChat, panel.get());
  EXPECT_TRUE(list().translationsEnabled);

  emit list().translateRequested(QStringLiteral("c1"));
  emit list().translateRequested(QStringLiteral("c1"));  // still in flight
  // Read before the event loop runs again, so the hint has to be in place as soon as the signal
  // returns. The transcript field carries both the hint and the final text; transcriptHint tells
  // them apart.
  const MessageItem waiting = rowOf(kChat, QStringLiteral("c1"));
  EXPECT_EQ(waiting.transcript, i18n.tr(QStringLiteral("chat.translating")));
  EXPECT_TRUE(waiting.transcriptHint);

  ASSERT_TRUE(TestPeer::waitFor([&] { return rowOf(kChat, QStringLiteral("c1")).transcript == QStringLiteral("Hallo"); }));
  const QList<PeerRequest> sent = peer.requestsTo(kTranslate);
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
  // The stored text is " Hello ", so the request must carry it trimmed.
  EXPECT_EQ(body.value(QStringLiteral("text")).toString(), QStringLiteral("Hello"));
  EXPECT_EQ(body.value(QStringLiteral("target_lang")).toString(), QStringLiteral("en"));
  EXPECT_FALSE(rowOf(kChat, QStringLiteral("c1")).transcriptHint);

  // Hidden, then asked again: back from the store without a request.
  emit list().hideTranslationRequested(QStringLiteral("c1"));
  EXPECT_EQ(rowOf(kChat, QStringLiteral("c1")).transcript, QString());
  emit list().translateRequested(QStringLiteral("c1"));
  // Checked without waiting: the text has to come back from the store within the signal itself.
  EXPECT_EQ(rowOf(kChat, QStringLiteral("c1")).transcript, QStringLiteral("Hallo"));
  QTest::qWait(50);
  EXPECT_EQ(peer.requestsTo(kTranslate).size(), 1);
}

TEST_F(ChatBinderSpeech, EditedTextDropsTheOldTranslationAndIsTranslatedAnew) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("Hello"));
  binder->show(kChat, panel.get());
  emit list().translateRequested(QStringLiteral("c1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return rowOf(kChat, QStringLiteral("c1")).transcript == QStringLiteral("Hallo"); }));

  // Same sequence and client id with new text, so the row keeps the key "c1". The store is written
  // directly, hence the explicit call that tells the binder.
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("Good morning"));
  binder->onConversationChanged(kChat);
  EXPECT_EQ(rowOf(kChat, QStringLiteral("c1")).transcript, QString());

  translateAnswer = textAnswer(QStringLiteral("Guten Morgen"));
  emit list().translateRequested(QStringLiteral("c1"));
  ASSERT_TRUE(TestPeer::waitFor(
      [&] { return rowOf(kChat, QStringLiteral("c1")).transcript == QStringLiteral("Guten Morgen"); }));
  // One request for each text: the second was not answered with the translation kept for "Hello".
  EXPECT_EQ(peer.requestsTo(kTranslate).size(), 2);
}

TEST_F(ChatBinderSpeech, TextsBeyondTheLimitAreNotTranslated) {
  // The limit counts trimmed text: c1 has 2000 letters and three blanks, 2003 characters in all,
  // and still qualifies, while c2 is one letter over. Asking for c2 first gives a wrong request
  // for it the longest time to show up in the count.
  stored(kChat, 1, QStringLiteral("200"), QString(2000, QLatin1Char('a')) + QStringLiteral("   "));
  stored(kChat, 2, QStringLiteral("200"), QString(2001, QLatin1Char('a')));
  binder->show(kChat, panel.get());
  emit list().translateRequested(QStringLiteral("c2"));
  emit list().translateRequested(QStringLiteral("c1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo(kTranslate).size() == 1; }));
  QTest::qWait(50);
  EXPECT_EQ(peer.requestsTo(kTranslate).size(), 1);
}

TEST_F(ChatBinderSpeech, FailedTranslationToastsOnlyWhereTheConversationIsShown) {
  translateAnswer = PeerResponse::envelope(3007);
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("Hello"));
  stored(kChat, 2, QStringLiteral("200"), QStringLiteral("Again"));
  stored(kGroupChat, 1, QStringLiteral("200"), QStringLiteral("elsewhere"));
  binder->show(kChat, panel.get());

  emit list().translateRequested(QStringLiteral("c1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == i18n.errorText(3007); }));
  EXPECT_EQ(rowOf(kChat, QStringLiteral("c1")).transcript, QString());

  translateAnswer = textAnswer(QStringLiteral("  "));  // success without text
  // A reply with code 0 but only blanks is a failure too, worded with the text of 1003 inside
  // "chat.translate_failed". Code 3007 above shows its own text alone.
  emit list().translateRequested(QStringLiteral("c2"));
  const QString noText =
      i18n.tr(QStringLiteral("chat.translate_failed"), {{QStringLiteral("reason"), i18n.errorText(1003)}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == noText; })) << panel->toastText().toStdString();

  // Clears the toast of the step before, or the final check would find that text instead of an
  // empty one.
  panel->showToast(QString());
  translateAnswer = PeerResponse::envelope(1002);
  emit list().translateRequested(QStringLiteral("c1"));
  binder->show(kGroupChat, panel.get());
  // Three in all: c1, c2 and c1 again, which may be asked anew because its first attempt failed.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo(kTranslate).size() == 3; }));
  QTest::qWait(replyDelayMs + 200);
  EXPECT_EQ(panel->toastText(), QString());
}

TEST_F(ChatBinderSpeech, ReplyAfterTheBinderIsGoneIsDropped) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("Hello"));
  binder->show(kChat, panel.get());
  emit list().translateRequested(QStringLiteral("c1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo(kTranslate).size() == 1; }));
  // Destroys the binder while the reply is still delayed. The API client, the panel and the host
  // live on, so the reply can still arrive and must neither reach the binder nor leave a
  // translation in the store.
  binder.reset();
  QTest::qWait(replyDelayMs + 200);
  EXPECT_EQ(meta(translationMetaKey(utf8Of(kChat), 1, "en")), "");
}

}  // namespace
}  // namespace pellumo::desktop::test
