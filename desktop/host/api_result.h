// The decoded reply of one REST request and the decoder of the server's {code, msg, data} envelope.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace pellumo::desktop {

struct ApiResult {
  bool networkError = false;  // no HTTP response arrived; then httpStatus and code are 0
  int httpStatus = 0;
  int code = 0;               // 0 success; 1003 when the body is not the envelope
  QString msg;
  // "data" as JSON text when it is an object or array, else empty: compact for a short answer, the
  // answer's own bytes for a long one, so its reader parses it once, and no tree of it is made first.
  QByteArray data;
  // The same "data" as a short answer's decoder read it; undefined for a long one and where `data`
  // is empty. Read through dataTree(), which parses `data` when no tree was made.
  QJsonValue dataValue{QJsonValue::Undefined};

  // "data" as a tree (an object or array), or undefined; parsed here when the decoder made none, so
  // a long answer's is best taken where the answer is read (ApiClient::requestRead).
  [[nodiscard]] QJsonValue dataTree() const;
  [[nodiscard]] QJsonObject dataObject() const { return dataTree().toObject(); }
  [[nodiscard]] QJsonArray dataArray() const { return dataTree().toArray(); }
  [[nodiscard]] bool ok() const { return !networkError && code == 0; }
  // -1 for a network failure, otherwise the code.
  [[nodiscard]] int resultCode() const { return networkError ? -1 : code; }
};

// From this length on, the envelope is found by a scan and "data" handed on as it came.
inline constexpr qsizetype kEnvelopeScanBytes = 64 * 1024;

// Decodes an answer: by a scan from kEnvelopeScanBytes on, the whole way below, or when the scan
// refuses it (then the JSON parser decides, malformed answers included). Both give the same result.
// A body handed over whole (moved in, shared with nothing) becomes the scanned "data" itself, cut
// in place, not copied.
[[nodiscard]] ApiResult parseApiResult(int httpStatus, QByteArray body);
// The two ways on their own, whatever the length; the scan gives nothing for what it refuses.
[[nodiscard]] ApiResult parseApiResultAsTree(int httpStatus, const QByteArray& body);
[[nodiscard]] std::optional<ApiResult> parseApiResultByScan(int httpStatus, QByteArray body);

}  // namespace pellumo::desktop
