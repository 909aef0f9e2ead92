/*
 * Posts a stored file's id for recognition and turns the reply into a RecognizedText.
 * recognizeOnServer and the function built by serverRecognizer share send(), but differ in what
 * must still live when the reply comes: the context alone, or the context and the owner.
 * recognizedTextOf maps the reply to a text or an error.
 */
#include "desktop/chat/media/text_recognition.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include "desktop/host/api_client.h"
#include "desktop/host/request_options.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kNotAvailable = 3009;
constexpr int kNotRecognizable = 3010;

RecognizedText failure(QString error) {
  RecognizedText result;
  result.error = std::move(error);
  return result;
}

// `watchOwner` is needed because a null `owner` is ambiguous: it may never have been set, or the
// object may have died since.
void send(ApiClient& api, const I18n& i18n, const QString& fileId, QObject* context, QPointer<QObject> owner,
          bool watchOwner, RecognizeDone done) {
  const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("file_id"), fileId}}).toJson(QJsonDocument::Compact);
  RequestOptions options;
  options.timeoutMs = kOcrTimeoutMs;
  QPointer<QObject> guard(context);
  // Held as a bare pointer until the reply, so the translations must live at least as long as the
  // objects checked in the callback.
  const I18n* texts = &i18n;
  api.requestWithOptions("POST", QStringLiteral("/v1/ocr"), body, options,
                         [guard, owner, watchOwner, texts, done = std::move(done)](const ApiResult& result) {
                           // Checked before `texts` is used. A null context also ends here, and
                           // the completion then does not run.
                           if (!guard || (watchOwner && !owner)) return;
                           if (done) done(recognizedTextOf(*texts, result.networkError, result.code, result.data));
                         });
}

}  // namespace

RecognizedText recognizedTextOf(const I18n& i18n, bool networkError, int code, const QByteArray& data) {
  // Code 0 is a success even when the body is not JSON or has no string "text"; the result is then
  // ok with an empty text.
  if (!networkError && code == 0) {
    RecognizedText result;
    result.ok = true;
    const QJsonValue text = QJsonDocument::fromJson(data).object().value(QStringLiteral("text"));
    if (text.isString()) result.text = text.toString();
    return result;
  }
  if (!networkError && (code == kNotAvailable || code == kNotRecognizable)) return failure(i18n.errorText(code));
  // Code -1 is worded as a network failure even without the flag. Any code left after this line
  // gives an empty error, which leaves the wording to the window.
  if (networkError || code == -1) return failure(i18n.tr(QStringLiteral("common.network_error")));
  return failure(QString());
}

void recognizeOnServer(ApiClient* api, const I18n& i18n, const QString& fileId, QObject* context, RecognizeDone done) {
  if (fileId.isEmpty() || api == nullptr) {
    if (done) done(failure(i18n.errorText(kNotRecognizable)));
    return;
  }
  send(*api, i18n, fileId, context, nullptr, false, std::move(done));
}

Recognizer serverRecognizer(QPointer<QObject> owner, QPointer<ApiClient> api, const I18n* i18n, const QString& fileId) {
  return [owner, api, i18n, fileId](const QImage&, const QString&, QObject* context, RecognizeDone done) {
    // A lost owner ends the call silently, before `i18n` is dereferenced; a missing client or file
    // id is still answered below.
    if (!owner || i18n == nullptr) return;
    if (fileId.isEmpty() || !api) {
      if (done) done(failure(i18n->errorText(kNotRecognizable)));
      return;
    }
    send(*api, *i18n, fileId, context, owner, true, std::move(done));
  };
}

}  // namespace pellumo::desktop
