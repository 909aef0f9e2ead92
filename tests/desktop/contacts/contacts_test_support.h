// Shared pieces of the contacts tests: the English tables, a REST client on the local test peer,
// and friend books built from short descriptions.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/models/contact_book.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/english_texts.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::contacts_test {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Supplies what the contacts tests share: text tables, successful server replies and friend books.
// A test lists FriendSpec values with just the fields it cares about, and bookOf() passes each
// through entryOf() and stores it under its id. The fixture alias gives the tests the peer and the
// API client of the common base.
inline const I18n& english() { return test::englishTexts(); }

// Loaded once, on the first call, after the Qt application is there. The tables are static, so the
// reference stays valid for later tests.
inline const I18n& chinese() {
  static const I18n tables = [] {
    test::qtApp();
    I18n i18n;
    i18n.load(QStringLiteral("zh-CN"), QStringLiteral(":/i18n"));
    return i18n;
  }();
  return tables;
}

// The data must already be JSON text. The default is the JSON value null, for replies whose code
// alone matters.
inline PeerResponse ok(const QByteArray& data = "null") { return PeerResponse::envelope(0, data); }

using pellumo::testing::delayed;
using pellumo::testing::dropped;
using pellumo::testing::jsonBody;

using PeerTest = test::ApiPeerTest;

// One friend: id, remark, nickname, index letter, pinyin, tags, starred.
struct FriendSpec {
  std::string id = {};
  std::string remark = {};
  std::string nickname = {};
  // Not derived from the name: a spec that leaves it out is filed under "#", whatever its
  // nickname.
  std::string initial = "#";
  std::vector<std::string> tags = {};
  bool starred = false;
  std::string source = {};
};

inline ContactEntry entryOf(const FriendSpec& spec) {
  ContactEntry entry;
  entry.friendId = spec.id;
  entry.remark = spec.remark;
  entry.nickname = spec.nickname;
  entry.initial = spec.initial;
  std::string pinyin;
  // The remark wins over the nickname when there is one. Only ASCII letters survive, in lower
  // case: "Dana (design lead)" gives "danadesignlead", "Tomás Ruiz" gives "tomsruiz", and a purely
  // Chinese name gives an empty string.
  for (char c : spec.remark.empty() ? spec.nickname : spec.remark) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') pinyin.push_back(c);
  }
  entry.pinyin = pinyin;
  entry.tags = spec.tags;
  entry.starred = spec.starred;
  entry.source = spec.source;
  return entry;
}

inline ContactBook bookOf(const std::vector<FriendSpec>& specs) {
  ContactBook book;
  // A repeated id replaces the earlier friend, so the book may be smaller than the list.
  for (const FriendSpec& spec : specs) book.friends[spec.id] = entryOf(spec);
  return book;
}

}  // namespace pellumo::desktop::contacts_test
