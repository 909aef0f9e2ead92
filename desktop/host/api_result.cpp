#include "desktop/host/api_result.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <utility>

#include "desktop/host/envelope_scan.h"

namespace pellumo::desktop {

namespace {

constexpr int kMalformedReply = 1003;

ApiResult malformed(ApiResult result) {
  result.code = kMalformedReply;
  result.msg = QStringLiteral("回复格式不正确");
  return result;
}

// A small value (the code, the message) read by the JSON parser itself, so it means what it would
// have meant inside the whole answer.
QJsonValue smallValue(const QByteArray& body, const EnvelopeMember& member) {
  if (!member.present()) return QJsonValue(QJsonValue::Undefined);
  QByteArray wrapped;
  wrapped.reserve(member.size + 2);
  wrapped.append('[').append(body.constData() + member.begin, member.size).append(']');
  return QJsonDocument::fromJson(wrapped).array().at(0);
}

}  // namespace

QJsonValue ApiResult::dataTree() const {
  if (!dataValue.isUndefined() || data.isEmpty()) return dataValue;
  const QJsonDocument doc = QJsonDocument::fromJson(data);
  if (doc.isObject()) return doc.object();
  if (doc.isArray()) return doc.array();
  return QJsonValue(QJsonValue::Undefined);
}

ApiResult parseApiResultAsTree(int httpStatus, const QByteArray& body) {
  ApiResult result;
  result.httpStatus = httpStatus;
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  const QJsonValue code = doc.isObject() ? doc.object().value(QStringLiteral("code")) : QJsonValue();
  if (!code.isDouble()) return malformed(std::move(result));
  const QJsonObject envelope = doc.object();
  result.code = code.toInt();  // a number that is not a whole int gives 0
  result.msg = envelope.value(QStringLiteral("msg")).toString();
  const QJsonValue data = envelope.value(QStringLiteral("data"));
  if (data.isObject()) {
    result.data = QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact);
    result.dataValue = data;
  } else if (data.isArray()) {
    result.data = QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact);
    result.dataValue = data;
  }
  return result;
}

namespace {

// "data" of the scan: the answer's bytes themselves, no tree of them made here nor any text made
// again. A body shared with nothing is cut down to them where it lies.
QByteArray scannedData(QByteArray& body, const EnvelopeMember& data) {
  if (!body.isDetached()) return body.sliced(data.begin, data.size);
  body.truncate(data.begin + data.size);
  body.remove(0, data.begin);  // moves where the bytes begin, nothing more
  return std::exchange(body, QByteArray());
}

// The scan; `body` is taken only when it gives a result.
std::optional<ApiResult> scanned(int httpStatus, QByteArray& body) {
  EnvelopeMembers members;
  if (!scanEnvelope(body, &members)) return std::nullopt;
  ApiResult result;
  result.httpStatus = httpStatus;
  const QJsonValue code = smallValue(body, members.code);
  if (!code.isDouble()) return malformed(std::move(result));
  result.code = code.toInt();
  if (members.msg.present() && body.at(members.msg.begin) == '"') result.msg = smallValue(body, members.msg).toString();
  const EnvelopeMember& data = members.data;
  if (data.present() && (body.at(data.begin) == '{' || body.at(data.begin) == '[')) result.data = scannedData(body, data);
  return result;
}

}  // namespace

std::optional<ApiResult> parseApiResultByScan(int httpStatus, QByteArray body) { return scanned(httpStatus, body); }

ApiResult parseApiResult(int httpStatus, QByteArray body) {
  if (body.size() >= kEnvelopeScanBytes) {
    if (std::optional<ApiResult> result = scanned(httpStatus, body)) return std::move(*result);
  }
  return parseApiResultAsTree(httpStatus, body);
}

}  // namespace pellumo::desktop
