// The line under a bubble: server transcripts of voice messages and server translations of text
// messages, kept in the account's store; one request per message at a time.
#include <QJsonDocument>
#include <QJsonObject>

#include "core/engine/media_view.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/request_options.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kTranscribeTimeoutMs = 120000;
constexpr int kTranslateTimeoutMs = 60000;
constexpr int kCodeNoConnection = -1;
// Also stands in for code 0 when a translation reply succeeded but held no usable text.
constexpr int kCodeBadReply = 1003;
constexpr int kCodeSpeechOff = 3008;
constexpr int kCodeUnrecognizable = 3010;
constexpr int kCodeTranslationOff = 3007;

// Broken JSON, a missing field, a value that is not a string and plain whitespace all come out as
// an empty string, so callers need one check. For example, {"text":" hi "} gives "hi".
QString replyText(const QByteArray& data) {
  return QJsonDocument::fromJson(data).object().value(QStringLiteral("text")).toString().trimmed();
}

QByteArray compactJson(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A stored text message that may get a translation line.
bool takesPartInTranslation(const StoredMessage& stored) {
  // The sequence number is needed because the store keys for a translation and its hidden mark are
  // built from it.
  return stored.type == v1::MSG_TEXT && stored.seq != 0 && !stored.recalled;
}

}  // namespace

// ---- Voice transcripts ----

void ChatBinder::requestTranscript(ChatPanel* panel, const QString& key) {
  if (panel == nullptr || host_->store() == nullptr) return;
  MessageStore& store = *host_->store();
  const QString convId = panel->conversationId();
  const std::optional<StoredMessage> stored = storedByKey(convId, key);
  if (!stored) return;
  const std::optional<MediaView> media = mediaViewOf(*stored, store, std::string(), selfId_.toStdString());
  // Only a voice message that has both a sequence number and a file id can go on: the number keys
  // the stored result, and the file id is what the server is sent.
  if (!media || media->type != v1::MSG_VOICE || media->fileId.empty() || stored->seq == 0) return;

  const quint64 seq = stored->seq;
  const std::string conv = convId.toStdString();
  // Asking again undoes an earlier hide. This comes before the cache check, so a transcript
  // already in the store reappears without a new request.
  store.setMeta(voiceTextHiddenKey(conv, seq), std::string());
  const QString inFlight = convSeqKey(convId, seq);
  // A stored transcript, a request still running or a missing API client each end here with a
  // reload alone. The running check keeps a second click from sending the same message twice.
  if (!store.meta(voiceTextKey(conv, seq)).empty() || transcribing_.contains(inFlight) || !api_) {
    onConversationChanged(convId);
    return;
  }
  // Forgets that an earlier attempt came back empty, so that outcome does not linger while the new
  // request runs.
  emptyTranscripts_.remove(inFlight);
  // Marked before the reload below, so the reload can already see the request as running.
  transcribing_.insert(inFlight);
  onConversationChanged(convId);

  RequestOptions options;
  options.timeoutMs = kTranscribeTimeoutMs;
  const QByteArray body = compactJson({{QStringLiteral("file_id"), QString::fromStdString(media->fileId)}});
  // The reply may come after the binder or the panel is destroyed, so both are held weakly. The
  // ids are captured by value for the same reason.
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weakPanel(panel);
  api_->requestWithOptions("POST", QStringLiteral("/v1/speech/transcribe"), body, options,
                           [self, weakPanel, convId, seq, inFlight](const ApiResult& result) {
                             // Removing the mark frees the message for another request. If the
                             // mark is already gone, the reply is dropped.
                             if (!self || !self->transcribing_.remove(inFlight)) return;
                             if (result.ok()) {
                               self->storeTranscript(convId, seq, result.data);
                               return;
                             }
                             self->onConversationChanged(convId);
                             // The panel may have switched conversations while waiting; the error
                             // is then not shown over an unrelated chat.
                             if (weakPanel && weakPanel->conversationId() == convId) {
                               weakPanel->showToast(self->transcriptErrorText(result.resultCode()));
                             }
                           });
}

void ChatBinder::hideTranscript(ChatPanel* panel, const QString& key) {
  if (panel == nullptr || host_->store() == nullptr) return;
  const QString convId = panel->conversationId();
  const std::optional<StoredMessage> stored = storedByKey(convId, key);
  if (!stored || stored->seq == 0) return;
  emptyTranscripts_.remove(convSeqKey(convId, stored->seq));
  // Only the hidden mark is written. The transcript stays in the store, so requestTranscript can
  // bring it back at no cost.
  host_->store()->setMeta(voiceTextHiddenKey(convId.toStdString(), stored->seq), "1");
  onConversationChanged(convId);
}

void ChatBinder::storeTranscript(const QString& convId, quint64 seq, const QByteArray& data) {
  const QString text = replyText(data);
  if (text.isEmpty()) {
    // An empty result is remembered in memory and not in the store, so a later request finds no
    // stored transcript and asks the server again.
    emptyTranscripts_.insert(convSeqKey(convId, seq));
  } else if (host_->store() != nullptr) {
    host_->store()->setMeta(voiceTextKey(convId.toStdString(), seq), text.toStdString());
  }
  onConversationChanged(convId);
}

QString ChatBinder::transcriptErrorText(int code) const {
  // These two codes have texts that stand by themselves. Other codes are put as the reason into
  // the general failure sentence, with -1 giving the network text.
  if (code == kCodeSpeechOff || code == kCodeUnrecognizable) return i18n_.errorText(code);
  const QString reason =
      code == kCodeNoConnection ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code);
  return i18n_.tr(QStringLiteral("chat.to_text_failed"), {{QStringLiteral("reason"), reason}});
}

// ---- Translations ----

void ChatBinder::requestTranslation(ChatPanel* panel, const QString& key) {
  if (panel == nullptr || host_->store() == nullptr) return;
  MessageStore& store = *host_->store();
  const QString convId = panel->conversationId();
  const std::optional<StoredMessage> stored = storedByKey(convId, key);
  if (!stored || !takesPartInTranslation(*stored)) return;
  const QString text = QString::fromStdString(stored->text);
  if (!isTranslatable(text)) return;

  const quint64 seq = stored->seq;
  const std::string conv = convId.toStdString();
  const QString inFlight = convSeqKey(convId, seq);
  // Fixed at the time of the request and captured by the reply handler, so the result is filed
  // under the language that was asked for even if the setting changes meanwhile.
  const QString language = builder_->targetLanguage();
  store.setMeta(translationHiddenKey(conv, seq), std::string());
  const std::string cached = store.meta(translationMetaKey(conv, seq, language.toStdString()));
  // The cached value is checked against the current text, not just for being present. As with
  // transcripts, a running request or a missing API client leads to a reload only.
  if (!cachedTranslation(cached, text).isEmpty() || translating_.contains(inFlight) || !api_) {
    onConversationChanged(convId);
    return;
  }
  translating_.insert(inFlight);
  onConversationChanged(convId);

  RequestOptions options;
  options.timeoutMs = kTranslateTimeoutMs;
  // The server gets the trimmed text, while the handler keeps the untrimmed one, the same form
  // that was passed to the cache check above.
  const QByteArray body =
      compactJson({{QStringLiteral("text"), text.trimmed()}, {QStringLiteral("target_lang"), language}});
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weakPanel(panel);
  api_->requestWithOptions(
      "POST", QStringLiteral("/v1/translate"), body, options,
      [self, weakPanel, convId, seq, inFlight, language, text](const ApiResult& result) {
        if (!self || !self->translating_.remove(inFlight)) return;
        const int code = result.resultCode();
        // A reply with code 0 but no text leaves this empty too, and is then treated as a failure:
        // nothing is stored and the toast is shown.
        const QString translation = code == 0 ? replyText(result.data) : QString();
        if (!translation.isEmpty() && self->host_->store() != nullptr) {
          // The first line ties the translation to the source text it was made from; the
          // translation follows after the newline.
          const QString value = translationKey(text) + QLatin1Char('\n') + translation;
          self->host_->store()->setMeta(translationMetaKey(convId.toStdString(), seq, language.toStdString()),
                                        value.toStdString());
        }
        self->onConversationChanged(convId);
        // A failure is told only where the conversation is still shown, as for transcripts.
        if (translation.isEmpty() && weakPanel && weakPanel->conversationId() == convId) {
          weakPanel->showToast(self->translationErrorText(code));
        }
      });
}

void ChatBinder::hideTranslation(ChatPanel* panel, const QString& key) {
  if (panel == nullptr || host_->store() == nullptr) return;
  const QString convId = panel->conversationId();
  const std::optional<StoredMessage> stored = storedByKey(convId, key);
  if (!stored || stored->seq == 0) return;
  // The mark is per message and not per language, so it covers a translation into whichever
  // language is set. The cached text itself is kept.
  host_->store()->setMeta(translationHiddenKey(convId.toStdString(), stored->seq), "1");
  onConversationChanged(convId);
}

QString ChatBinder::translationErrorText(int code) const {
  if (code == kCodeTranslationOff) return i18n_.errorText(code);
  QString reason;
  if (code == kCodeNoConnection) {
    reason = i18n_.tr(QStringLiteral("common.network_error"));
  } else {
    // Code 0 gets here when the reply had no usable text, and an error text for success would make
    // no sense. So 0 is looked up as 1003, while a code such as 1002 keeps its own text.
    reason = i18n_.errorText(code == 0 ? kCodeBadReply : code);
  }
  return i18n_.tr(QStringLiteral("chat.translate_failed"), {{QStringLiteral("reason"), reason}});
}

}  // namespace pellumo::desktop
