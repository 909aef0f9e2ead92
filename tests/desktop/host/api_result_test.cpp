#include "desktop/host/api_result.h"

#include <QJsonDocument>

#include <optional>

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

// Every answer, read by the scan or the whole way, gives the same result: padded past the scan's
// length it goes the scan's way when the scan takes it, and the parser's when the scan refuses it.
TEST(ParseApiResult, ScanAndTreeReadEveryAnswerAlike) {
  struct Case {
    const char* body;
    bool scanned;  // the scan takes it (else the parser decides)
  };
  const Case cases[] = {
      {R"({"code":0,"msg":"ok","data":{"friends":[{"id":"u1","n":{"a":[1,[2,{}]]}}],"version":3}})", true},
      {R"({"code":0,"data":[1, {"k":null}, [], {}, true, false, "s"]})", true},
      {R"({"data":{"s":"say \"hi\" \\ back\\","t":"\/\b\f\n\r\t"},"code":0,"msg":"\"quoted\""})", true},
      {R"({"code":0,"msg":"\u4f60\u597d \ud83d\ude00","data":{"k\u00e9y":"\u0041\u0000z"}})", true},
      {"{\"code\":0,\"msg\":\"名字 \xF0\x9F\x98\x80\",\"data\":{\"名\":\"\xE2\x82\xAC\"}}", true},
      {R"({"code":0,"data":{"i":-12,"z":0,"f":-0.5,"e":1.25e+10,"E":3E-7,"big":9007199254740993,"neg":-0}})", true},
      {" \t\r\n{ \"code\" : 0 , \"msg\" : \"a\" , \"data\" : { \"x\" : [ 1 , 2 ] } } \n", true},
      {R"({"code":0})", true},
      {R"({"code":0,"data":null})", true},
      {R"({"code":0,"data":"text"})", true},
      {R"({"code":0,"data":42})", true},
      {R"({"code":4001,"msg":"没有权限","data":null})", true},
      {R"({"code":2001,"msg":"expired"})", true},
      {R"({"code":2.5,"msg":"half"})", true},
      {R"({"code":1e3,"msg":7})", true},
      {R"({"code":"0","data":{}})", true},
      {R"({"msg":"no code","data":{"a":1}})", true},
      {R"({"code":true})", true},
      {R"({"other":{"code":5},"code":0,"data":{"code":9}})", true},
      {R"({})", true},
      // Refused by the scan: what the parser alone may judge.
      {R"({"code":0,"data":{"a":1})", false},
      {R"({"code":0,"data":{"a":1}}})", false},
      {R"({"code":0,"data":{"a":[1,2}})", false},
      {R"({"code":0,"data":{"a":"open})", false},
      {R"({"code":0,"msg":"x"} trailing)", false},
      {R"({"code":0,"data":{"a":"\q"}})", false},
      {R"({"code":0,"data":{"a":01}})", false},
      {R"({"code":0,"data":{"a":1.}})", false},
      {R"({"code":0,"data":{"a":1e999}})", false},
      {R"({"code":0,"data":{"a":tru}})", false},
      {R"({"code":0,"data":{"a":1,}})", false},
      {R"({"code":0,"data":["\ud83d"]})", false},
      {R"({"code":0,"data":["\ude00"]})", false},
      {"{\"code\":0,\"data\":[\"\xC0\xAF\"]}", false},
      {"{\"code\":0,\"data\":[\"\xFF\"]}", false},
      {"{\"code\":0,\"data\":[\"tab\there\"]}", false},
      {R"({"code":0,"code":1})", false},
      {R"({"co\u0064e":0,"data":{}})", false},
      {"\xEF\xBB\xBF{\"code\":0}", false},
      {"[1,2]", false},
      {"null", false},
      {"<html>502</html>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const QByteArray body(c.body);
    const ApiResult tree = parseApiResultAsTree(200, body);
    const std::optional<ApiResult> scan = parseApiResultByScan(200, body);
    ASSERT_EQ(scan.has_value(), c.scanned);
    const QByteArray padded = body + QByteArray(kEnvelopeScanBytes, ' ');
    // Trailing spaces are no part of the answer's meaning, so the tree is the same.
    const ApiResult paddedTree = parseApiResultAsTree(200, padded);
    const ApiResult read = parseApiResult(200, padded);
    for (const ApiResult* r : {&read, &paddedTree, scan ? &*scan : &tree}) {
      EXPECT_EQ(r->networkError, tree.networkError);
      EXPECT_EQ(r->httpStatus, tree.httpStatus);
      EXPECT_EQ(r->code, tree.code);
      EXPECT_EQ(r->msg, tree.msg);
      EXPECT_EQ(r->data.isEmpty(), tree.data.isEmpty());
      EXPECT_EQ(QJsonDocument::fromJson(r->data), QJsonDocument::fromJson(tree.data));
      EXPECT_EQ(r->dataTree(), tree.dataTree());
      EXPECT_EQ(r->dataObject(), tree.dataObject());
      EXPECT_EQ(r->dataArray(), tree.dataArray());
    }
  }
}

// A long answer's data goes on as the very bytes the server sent: it is parsed once, by its reader,
// not first into a tree of the whole answer and then written out again.
TEST(ParseApiResult, LongAnswerHandsOnItsDataBytesUnparsed) {
  const QByteArray data = R"({ "friends" : [ {"id":"u1", "name":"A \"b\" \/ c", "n": 1.50} ] , "version" : 7 })";
  QByteArray body = R"({"code":0, "msg":"ok", "data": )" + data + "}";
  body += QByteArray(kEnvelopeScanBytes, '\n');
  const ApiResult r = parseApiResult(200, body);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.msg, QStringLiteral("ok"));
  EXPECT_EQ(r.data, data);
  EXPECT_TRUE(r.dataValue.isUndefined());
  EXPECT_EQ(r.dataObject().value(QStringLiteral("version")).toInt(), 7);
}

// A long answer handed over whole becomes its own data, cut where it lies: no second copy of it is
// made. One still shared with its sender is left as it was, its data a copy.
TEST(ParseApiResult, LongAnswerHandedOverBecomesItsDataInPlace) {
  const QByteArray data = "[" + QByteArray(kEnvelopeScanBytes, ' ') + "1]";
  const QByteArray sent = R"({"code":0,"data":)" + data + R"(,"msg":"ok"})";
  const qsizetype dataAt = sent.indexOf('[');

  QByteArray whole = sent;
  whole.detach();
  const char* const dataBytes = whole.constData() + dataAt;
  const ApiResult handed = parseApiResult(200, std::move(whole));
  EXPECT_EQ(handed.data, data);
  EXPECT_EQ(handed.data.constData(), dataBytes);
  EXPECT_EQ(handed.msg, QStringLiteral("ok"));

  const QByteArray shared = sent;
  const ApiResult copied = parseApiResult(200, shared);
  EXPECT_EQ(copied.data, data);
  EXPECT_EQ(shared, sent);
  EXPECT_NE(copied.data.constData(), shared.constData() + dataAt);
}

}  // namespace
}  // namespace pellumo::desktop
