/*
 * Checks how lists of ICE servers are read from JSON, from raw bytes with parseIceServers and from
 * a parsed value with iceServersFromJson. Both take a bare array or an object whose ice_servers
 * member is the array, and give an empty list for input they can't use. Entries without a usable
 * address are dropped while the rest keep their order, and the servers, like the addresses within
 * one, are cut at a bound.
 */
#include "desktop/calls/media/ice_server.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

QJsonValue jsonValue(const char* text) {
  // QJsonDocument is built around a top-level array or object, so the text is wrapped in an array
  // and taken out again; that lets callers pass bare values such as 7 or null.
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(IceServers, ParseTable) {
  const IceServer stunA{{QStringLiteral("stun:a")}, {}, {}};
  const struct {
    const char* json;
    QList<IceServer> expected;
  } cases[] = {
      {R"({"ice_servers":[{"urls":"stun:a"}]})", {stunA}},
      {R"([{"urls":"stun:a"}])", {stunA}},
      {R"([{"urls":["turn:b","",7],"username":"u","credential":"c"}])",
       {IceServer{{QStringLiteral("turn:b")}, QStringLiteral("u"), QStringLiteral("c")}}},
      {R"([{"urls":"stun:a","username":5,"credential":null}])", {stunA}},
      {R"([{"urls":[]},{"username":"u"},7,"x",{"urls":"stun:a"}])", {stunA}},
      {R"([{"urls":"stun:a"},{"urls":"stun:a"}])", {stunA, stunA}},
      {R"([{"urls":"stun:first","urls2":"x"},{"urls":["turn:x","turn:y"]}])",
       {IceServer{{QStringLiteral("stun:first")}, {}, {}},
        IceServer{{QStringLiteral("turn:x"), QStringLiteral("turn:y")}, {}, {}}}},
      {R"({"ice_servers":{"urls":"stun:a"}})", {}},
      {R"({"other":[{"urls":"stun:a"}]})", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIceServers(QByteArray(c.json)), c.expected) << c.json;
}

TEST(IceServers, TheIceMemberMayBeAnArrayOrAnObject) {
  EXPECT_EQ(iceServersFromJson(jsonValue(R"([{"urls":"stun:a"}])")).size(), 1);
  EXPECT_EQ(iceServersFromJson(jsonValue(R"({"ice_servers":[{"urls":"stun:a"}]})")).size(), 1);
  for (const char* other : {R"("stun:a")", "7", "null", "true"})
    EXPECT_TRUE(iceServersFromJson(jsonValue(other)).isEmpty()) << other;
  EXPECT_TRUE(iceServersFromJson(QJsonValue(QJsonValue::Undefined)).isEmpty());
}

// A reply may list any number of servers and addresses: the first usable ones are held, up to the
// bounds, in their order.
TEST(IceServers, AListOfAnyLengthHoldsItsFirstServersAndAddresses) {
  QByteArray json = "[{\"urls\":[]}";
  for (int i = 0; i < 1000; ++i) {
    // The empty address in front must be skipped without using up a place: the first address held
    // is turn:s0u0, and the last one held still has index kMaxIceUrls - 1.
    json += ",{\"urls\":[\"\"";
    for (int k = 0; k < 100; ++k) json += ",\"turn:s" + QByteArray::number(i) + "u" + QByteArray::number(k) + "\"";
    json += "]}";
  }
  json += ']';
  const QList<IceServer> servers = parseIceServers(json);
  ASSERT_EQ(servers.size(), kMaxIceServers);
  EXPECT_EQ(servers.first().urls.first(), QStringLiteral("turn:s0u0"));
  EXPECT_EQ(servers.last().urls.size(), kMaxIceUrls);
  EXPECT_EQ(servers.last().urls.last(), QStringLiteral("turn:s%1u%2").arg(kMaxIceServers - 1).arg(kMaxIceUrls - 1));
  EXPECT_EQ(iceServersFromJson(jsonValue(json.constData())).size(), kMaxIceServers);
}

}  // namespace
}  // namespace pellumo::desktop
