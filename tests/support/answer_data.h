// Answers as the REST client hands them on, made from their data's JSON text, for tests of the
// readers that take them.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "desktop/host/api_result.h"

namespace pellumo::desktop::test {

// A successful answer whose "data" is `json`, decoded as the client decodes it.
[[nodiscard]] inline ApiResult answerWith(const QByteArray& json) {
  return parseApiResult(200, R"({"code":0,"msg":"","data":)" + (json.isEmpty() ? QByteArray("null") : json) + '}');
}

// The object `json` holds, as a reader gets an answer's data (empty for anything else).
[[nodiscard]] inline QJsonObject dataObjectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

}  // namespace pellumo::desktop::test
