// The decoded reply of one REST request and the decoder of the server's {code, msg, data} envelope.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace pellumo::desktop {

struct ApiResult {
  bool networkError = false;  // no HTTP response arrived; then httpStatus and code are 0
  int httpStatus = 0;
  int code = 0;               // 0 success; 1003 when the body is not the envelope
  QString msg;
  QByteArray data;            // "data" as compact JSON when it is an object or array, else empty
  // The same "data" as the decoder read it (undefined where `data` is empty): read from here, a
  // reply is never parsed a second time, and a large one never on the GUI thread.
  QJsonValue dataValue{QJsonValue::Undefined};

  [[nodiscard]] QJsonObject dataObject() const { return dataValue.toObject(); }
  [[nodiscard]] QJsonArray dataArray() const { return dataValue.toArray(); }
  [[nodiscard]] bool ok() const { return !networkError && code == 0; }
  // -1 for a network failure, otherwise the code.
  [[nodiscard]] int resultCode() const { return networkError ? -1 : code; }
};

[[nodiscard]] ApiResult parseApiResult(int httpStatus, const QByteArray& body);

}  // namespace pellumo::desktop
