// Text recognition of pictures already stored on the server ("/v1/ocr").
#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "desktop/host/api_client.h"

class QImage;
class QObject;

namespace pellumo::desktop {

class I18n;

// What every recogniser hands to its completion.
struct RecognizedText {
  bool ok = false;
  QString text;   // as the server sent it, untrimmed; empty unless ok
  QString error;  // when not ok: a translated failure text, or empty for the window's own
};

using RecognizeDone = std::function<void(const RecognizedText&)>;
// Called with the window's image, the interface language, the window as context and the completion;
// the completion runs at most once, and never once the context is gone.
using Recognizer = std::function<void(const QImage& image, const QString& language, QObject* context, RecognizeDone done)>;

inline constexpr int kOcrTimeoutMs = 120000;

// The result of an "/v1/ocr" answer (network failure, code, reply data).
[[nodiscard]] RecognizedText recognizedTextOf(const I18n& i18n, bool networkError, int code, const QByteArray& data);

// Asks the server to recognise the stored file. Without a file id or a REST client it answers
// "error.3010" at once without a request.
void recognizeOnServer(ApiClient* api, const I18n& i18n, const QString& fileId, QObject* context, RecognizeDone done);

// A recogniser for one stored file; it ignores the image and language it is given. The REST client
// and translations are held weakly and by pointer: `owner` gone means nothing happens.
[[nodiscard]] Recognizer serverRecognizer(QPointer<QObject> owner, QPointer<ApiClient> api, const I18n* i18n,
                                          const QString& fileId);

}  // namespace pellumo::desktop
