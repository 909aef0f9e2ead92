#include "desktop/host/api_result.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace pellumo::desktop {

namespace {

constexpr int kMalformedReply = 1003;

}  // namespace

ApiResult parseApiResult(int httpStatus, const QByteArray& body) {
  ApiResult result;
  result.httpStatus = httpStatus;
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  const QJsonValue code = doc.isObject() ? doc.object().value(QStringLiteral("code")) : QJsonValue();
  if (!code.isDouble()) {
    result.code = kMalformedReply;
    result.msg = QStringLiteral("回复格式不正确");
    return result;
  }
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

}  // namespace pellumo::desktop
