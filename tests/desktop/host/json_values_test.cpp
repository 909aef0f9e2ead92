// Numbers read from JSON text as the server wrote them: ids past 2^53 keep every digit.
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "desktop/host/json_values.h"

namespace pellumo::desktop {
namespace {

// Wraps the text as the value of v, since a JSON document is read here through its root object and
// a bare number has none.
QJsonValue parsed(const char* json) {
  return QJsonDocument::fromJson(QByteArray(R"({"v":)") + json + "}").object().value(QStringLiteral("v"));
}

TEST(JsonValues, IdsAndIntegersKeepEveryDigit) {
  // One JSON text with what both readers make of it: nullopt means it is no integer, an empty id
  // means it cannot serve as one.
  struct Case {
    const char* json;
    std::optional<qint64> integer;
    const char* id;
  };
  // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992.
  // 9223372036854775808 is one past the largest qint64, so it must be refused, not wrapped or
  // clamped.
  const Case cases[] = {
      {"9007199254740993", 9007199254740993LL, "9007199254740993"},
      {"-9007199254740993", -9007199254740993LL, "-9007199254740993"},
      {"9223372036854775807", 9223372036854775807LL, "9223372036854775807"},
      {"-9223372036854775808", std::numeric_limits<qint64>::min(), "-9223372036854775808"},
      {"42", 42, "42"},
      {"0", 0, "0"},
      {"1e3", 1000, "1000"},
      {"12.0", 12, "12"},
      {"12.5", std::nullopt, ""},
      {"9223372036854775808", std::nullopt, ""},
      {"1e300", std::nullopt, ""},
      {R"("9007199254740993")", std::nullopt, "9007199254740993"},
      {R"("a/b")", std::nullopt, "a/b"},
      {"true", std::nullopt, ""},
      {"null", std::nullopt, ""},
      {"[1]", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const QJsonValue value = parsed(c.json);
    EXPECT_EQ(jsonInteger(value), c.integer);
    EXPECT_EQ(jsonIdExact(value), QString::fromLatin1(c.id));
  }
}

}  // namespace
}  // namespace pellumo::desktop
