/*
 * Checks, mostly with tables of inputs and expected results, the functions that turn call data
 * from the server into what the client shows or requests. JSON becomes an optional call record, an
 * id becomes a request path, and error codes, end reasons and durations become text keys or clock
 * text. The functions are called with plain values and share no state here, so rows and tests can
 * be added in any order. Table checks print their input, which identifies the row that failed.
 */
#include "desktop/calls/call_records.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include "desktop/calls/call_record_text.h"

namespace pellumo::desktop {
namespace {

// Malformed JSON gives an empty object without any error, so a typo in a row that expects no call
// would go unnoticed.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Ids may arrive as numbers or strings and come out as strings, and unknown keys are ignored.
TEST(CallRecords, ParseCallInfo) {
  const auto numeric = parseCallInfo(
      object(R"({"call_id":12345,"caller_id":7,"callee_id":"8","media":"video","state":"ringing","extra":1})"));
  ASSERT_TRUE(numeric);
  EXPECT_EQ(numeric->callId, QStringLiteral("12345"));
  EXPECT_EQ(numeric->callerId, QStringLiteral("7"));
  EXPECT_EQ(numeric->calleeId, QStringLiteral("8"));
  EXPECT_TRUE(numeric->video);
  EXPECT_EQ(numeric->state, QStringLiteral("ringing"));
  EXPECT_TRUE(numeric->endReason.isEmpty());

  // Only the exact "video" makes a video call; "VIDEO" or no media at all gives a voice call. A
  // call_id that is empty, missing, null or a boolean gives no record.
  const struct {
    const char* json;
    bool present, video;
  } cases[] = {
      {R"({"call_id":"c","media":"VIDEO"})", true, false},
      {R"({"call_id":"c"})", true, false},
      {R"({"call_id":"c","media":"voice","end_reason":"busy"})", true, false},
      {R"({"call_id":""})", false, false},
      {R"({"caller_id":"a"})", false, false},
      {R"({"call_id":null})", false, false},
      {R"({"call_id":true})", false, false},
  };
  for (const auto& c : cases) {
    const auto info = parseCallInfo(object(c.json));
    EXPECT_EQ(info.has_value(), c.present) << c.json;
    // Rows without a record carry a `video` value that is never compared.
    if (info) {
      EXPECT_EQ(info->video, c.video) << c.json;
    }
  }
  // A wrong type in an optional field leaves that field empty and keeps the record.
  EXPECT_EQ(parseCallInfo(object(R"({"call_id":"c","state":5,"end_reason":["x"]})"))->state, QString());
}

// An unescaped "/" would split the id into two segments, and "." or ".." could be resolved away as
// a path step. Dots inside a longer id stay as they are, and other characters are escaped by their
// UTF-8 bytes.
TEST(CallRecords, ActionPathsKeepTheIdOneSegment) {
  const struct {
    const char* id;
    const char* path;
  } cases[] = {
      {"abc-1", "/v1/calls/abc-1/accept"},
      {"a/b c", "/v1/calls/a%2Fb%20c/accept"},
      {"..", "/v1/calls/%2E%2E/accept"},
      {".", "/v1/calls/%2E/accept"},
      {"a.b~c_d", "/v1/calls/a.b~c_d/accept"},
      {"\xc3\xa9", "/v1/calls/%C3%A9/accept"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(callActionPath(QString::fromUtf8(c.id), QStringLiteral("accept")), QString::fromLatin1(c.path)) << c.id;
}

TEST(CallRecords, ErrorAndEndKeys) {
  // Codes without a text of their own, 0 among them, fall back to the general start failure.
  const struct {
    int code;
    const char* key;
  } errors[] = {{7001, "error.7001"},       {7002, "error.7002"},       {7003, "error.7003"},
                {7004, "error.7004"},       {3002, "call.blocked"},     {-1, "call.network_error"},
                {7005, "call.start_failed"}, {7006, "call.start_failed"}, {0, "call.start_failed"},
                {1003, "call.start_failed"}};
  for (const auto& e : errors) EXPECT_EQ(callErrorKey(e.code), QString::fromLatin1(e.key)) << e.code;

  // The same reason reads differently at each end: "busy" tells the caller that the peer was busy
  // and the callee that a call was missed. Matching is case-sensitive, so "Busy" gets the default.
  const struct {
    const char* reason;
    const char* caller;
    const char* callee;
  } ends[] = {
      {"rejected", "call.record_peer_rejected", "call.record_rejected"},
      {"canceled", "call.record_canceled", "call.end_peer_canceled"},
      {"busy", "call.record_peer_busy", "call.record_missed"},
      {"missed", "call.record_peer_no_answer", "call.record_missed"},
      {"failed", "call.end_failed", "call.end_failed"},
      {"Busy", "call.end_done", "call.end_done"},
      {"", "call.end_done", "call.end_done"},
      {"hangup", "call.end_done", "call.end_done"},
  };
  for (const auto& e : ends) {
    EXPECT_EQ(endReasonKey(QString::fromLatin1(e.reason), true), QString::fromLatin1(e.caller)) << e.reason;
    EXPECT_EQ(endReasonKey(QString::fromLatin1(e.reason), false), QString::fromLatin1(e.callee)) << e.reason;
  }
}

TEST(CallRecordText, KeysForBothDirections) {
  // The missed flag decides only for incoming calls; on one's own calls the reason does. The
  // length is 19 in each row, so "failed" can end as a duration here.
  const struct {
    const char* reason;
    bool missed, mine;
    const char* key;
  } cases[] = {
      {"", true, false, "call.record_missed"},
      {"failed", true, false, "call.record_missed"},
      {"rejected", false, false, "call.record_rejected"},
      {"rejected", false, true, "call.record_peer_rejected"},
      {"canceled", false, true, "call.record_canceled"},
      {"canceled", false, false, "call.record_canceled"},
      {"busy", false, true, "call.record_peer_busy"},
      {"busy", false, false, "call.record_peer_busy"},
      {"missed", false, false, "call.record_peer_no_answer"},
      {"missed", true, true, "call.record_peer_no_answer"},
      {"", false, true, "call.record_duration"},
      {"failed", false, false, "call.record_duration"},
      {"Busy", false, true, "call.record_duration"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(callRecordKey(QString::fromLatin1(c.reason), c.missed, c.mine, 19), QString::fromLatin1(c.key))
        << c.reason << " missed=" << c.missed << " mine=" << c.mine;
  // A call that failed without a length never connected: no "Duration 00:00".
  EXPECT_EQ(callRecordKey(QStringLiteral("failed"), false, true, 0), QStringLiteral("call.end_failed"));
  // For an incoming call, missed wins over failed even with no length.
  EXPECT_EQ(callRecordKey(QStringLiteral("failed"), true, false, 0), QStringLiteral("call.record_missed"));
  EXPECT_FALSE(callMissedByMe(true, true));
  EXPECT_TRUE(callMissedByMe(true, false));
  EXPECT_FALSE(callMissedByMe(false, false));
}

// Hours appear from 3600 seconds on and are not padded: 36125 is 10 hours, 2 minutes and 5
// seconds. Negative lengths show as zero, and the largest row needs more than a signed 32-bit
// count.
TEST(CallRecordText, DurationClock) {
  const struct {
    qint64 seconds;
    const char* text;
  } cases[] = {{0, "00:00"},        {59, "00:59"},       {60, "01:00"},      {75, "01:15"},
               {3599, "59:59"},     {3600, "1:00:00"},   {36125, "10:02:05"}, {86400, "24:00:00"},
               {-5, "00:00"},       {-7200, "00:00"},    {4294967295LL, "1193046:28:15"}};
  for (const auto& c : cases) EXPECT_EQ(formatCallDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

}  // namespace
}  // namespace pellumo::desktop
