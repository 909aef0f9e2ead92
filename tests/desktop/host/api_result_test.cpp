#include "desktop/host/api_result.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

struct EnvelopeCase {
  const char* body;
  int code;
  const char* msg;
  const char* data;
};

TEST(ParseApiResult, DecodesTheEnvelope) {
  const EnvelopeCase cases[] = {
      {R"({"code":0,"msg":"ok","data":{"b":[1, 2],"a":"x"}})", 0, "ok", R"({"a":"x","b":[1,2]})"},
      {R"({"code":0,"data":[1, {"k":null}]})", 0, "", R"([1,{"k":null}])"},
      {R"({"code":4001,"msg":"没有权限","data":null})", 4001, "没有权限", ""},
      {R"({"code":0,"data":"text"})", 0, "", ""},
      {R"({"code":0,"data":42})", 0, "", ""},
      {R"({"code":0,"msg":7})", 0, "", ""},
      {R"({"code":2.5,"msg":"half"})", 0, "half", ""},
      {R"({"code":0})", 0, "", ""},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiResult r = parseApiResult(200, c.body);
    EXPECT_FALSE(r.networkError);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.msg, QString::fromUtf8(c.msg));
    EXPECT_EQ(r.data, QByteArray(c.data));
    // The value read is the same data, for readers that take it without parsing the text again.
    if (r.data.isEmpty()) {
      EXPECT_TRUE(r.dataValue.isUndefined());
    } else if (r.dataValue.isObject()) {
      EXPECT_EQ(QJsonDocument(r.dataObject()).toJson(QJsonDocument::Compact), r.data);
    } else {
      EXPECT_EQ(QJsonDocument(r.dataArray()).toJson(QJsonDocument::Compact), r.data);
    }
  }
}

TEST(ParseApiResult, AnythingButTheEnvelopeIs1003) {
  const char* bodies[] = {R"({"code":"0","data":{}})", "[1,2]", "", "<html>502</html>", R"({"msg":"no code"})",
                          "null", R"({"code":true})", R"({"code":0)"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const ApiResult r = parseApiResult(502, body);
    EXPECT_EQ(r.code, 1003);
    EXPECT_EQ(r.msg, QStringLiteral("回复格式不正确"));
    EXPECT_EQ(r.httpStatus, 502);
    EXPECT_TRUE(r.data.isEmpty());
    EXPECT_TRUE(r.dataValue.isUndefined());
  }
}

TEST(ParseApiResult, HttpErrorKeepsTheServersCode) {
  const ApiResult r = parseApiResult(401, R"({"code":2001,"msg":"expired"})");
  EXPECT_EQ(r.httpStatus, 401);
  EXPECT_EQ(r.code, 2001);
  EXPECT_EQ(r.resultCode(), 2001);
  ApiResult network;
  network.networkError = true;
  EXPECT_EQ(network.resultCode(), -1);
}

}  // namespace
}  // namespace pellumo::desktop
