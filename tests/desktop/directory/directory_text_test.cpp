/*
 * Checks the small text helpers: reading an id from a JSON value, and converting between QString
 * and UTF-8.
 */
#include "desktop/directory/directory_text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

// Zero gives an empty id both as a number and as a string, fractions are cut (1.9 becomes 1), and
// other types or a missing key give an empty id.
TEST(JsonIdText, NumbersAndStringsBecomeIdsAndZeroMeansNone) {
  const QJsonObject object = QJsonDocument::fromJson(
      R"({"n":77,"zero":0,"szero":"0","s":"abc","big":9000000000000,"neg":-5,"frac":1.9,"null":null,"t":true,"o":{},"e":""})")
                                 .object();
  struct Case {
    const char* key;
    const char* text;
  };
  const Case cases[] = {{"n", "77"},   {"zero", ""},       {"szero", ""},   {"s", "abc"},
                        {"big", "9000000000000"}, {"neg", "-5"}, {"frac", "1"}, {"null", ""},
                        {"t", ""},     {"o", ""},          {"e", ""},       {"missing", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(jsonIdText(object.value(QLatin1String(c.key))), QString::fromLatin1(c.text)) << c.key;
  }
}

TEST(DirectoryText, Utf8RoundTrip) {
  const QString text = QStringLiteral("\u5F20\u4E09 \U0001F600");
  // The bytes are spelled out because a round trip alone would also pass if both directions were
  // wrong in the same way.
  EXPECT_EQ(utf8Text(text), std::string("\xE5\xBC\xA0\xE4\xB8\x89 \xF0\x9F\x98\x80"));
  EXPECT_EQ(fromUtf8Text(utf8Text(text)), text);
}

}  // namespace
}  // namespace pellumo::desktop
