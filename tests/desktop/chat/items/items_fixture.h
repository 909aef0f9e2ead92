// Message items built from a temporary store, with the title cache of the directory tests (signed
// in as 100; friend 200 remarked "Bobby", friend 201 "Carol"; group g_1 where 200 is "B in group"
// and 300 "Danny") and the English translation tables.
#pragma once

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/directory/title_cache_fixture.h"

namespace pellumo::desktop::testing {

// Runs item tests through real storage: a wire message is filled by the test, saved by stored() or
// pending(), read back from the database and only then given to the builder. SetUp prepares the
// title cache first, then the store and the tables, and creates the builder last because its
// services point at all of them. Since these are pointers to fixture members, a test can reload
// the tables or recall a message and see the change in the next item it builds.
inline const QString kSelf = QStringLiteral("100");
inline const std::string kSingle = "s_100_200";  // with 200, remarked "Bobby"
inline const std::string kGroup = "g_1";
inline const std::string kChannel = "c_7";

// A wire message of a type with its content filled by the caller.
inline v1::Message wire(v1::MsgType type) {
  v1::Message message;
  message.set_type(type);
  return message;
}

class ItemsTest : public TitleCacheTest {
 protected:
  void SetUp() override {
    TitleCacheTest::SetUp();
    loadLists();
    loadMembers(QStringLiteral("g_1"), kMembersG1);
    // An assertion leaves SetUp at once, so the database is not opened under an invalid directory.
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(store.open((dir.path() + QStringLiteral("/pellumo.db")).toStdString()));
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    ItemServices services;
    services.store = &store;
    services.i18n = &i18n;
    services.selfId = kSelf;
    services.filesDir = (dir.path() + QStringLiteral("/files")).toStdString();
    services.titleCache = cache.get();
    services.recalledTexts = &recalledTexts;
    services.transcribing = &transcribing;
    services.emptyTranscripts = &emptyTranscripts;
    services.translating = &translating;
    builder = std::make_unique<ItemBuilder>(services);
  }

  // Stores an acknowledged message and reads it back the way a page does.
  StoredMessage stored(const std::string& convId, uint64_t seq, const std::string& senderId, v1::Message message,
                       const std::string& text = {}) {
    // The ids go both into the message and into the row's own columns, so the two agree. They must
    // be set before the body is serialized below.
    message.set_conv_id(convId);
    message.set_seq(seq);
    message.set_sender_id(senderId);
    // Send times follow the sequence number, one millisecond apart: seq 5 gives 1700000000005.
    message.set_send_time_ms(1700000000000 + static_cast<int64_t>(seq));
    StoredMessage row;
    row.convId = convId;
    row.seq = seq;
    row.senderId = senderId;
    row.type = message.type();
    row.sendTimeMs = message.send_time_ms();
    row.body = message.SerializeAsString();
    row.text = text;
    // EXPECT and not ASSERT: an assertion returns without a value, which a function returning a
    // row can't do.
    EXPECT_TRUE(store.upsert(row)) << store.lastError();
    const std::optional<StoredMessage> back = store.message(convId, seq);
    EXPECT_TRUE(back.has_value());
    // If the read failed, the row as written keeps the test going after the recorded failure.
    return back.value_or(row);
  }

  // The body is passed twice, as message content and as the row's plain text.
  StoredMessage text(const std::string& convId, uint64_t seq, const std::string& senderId, const std::string& body) {
    v1::Message message = wire(v1::MSG_TEXT);
    message.mutable_text()->set_text(body);
    return stored(convId, seq, senderId, message, body);
  }

  // A pending message of mine, as composing stores it.
  StoredMessage pending(const std::string& convId, const std::string& clientId, v1::Message message,
                        const std::string& text = {}) {
    // No sequence number is set, so the client id is what finds the row again.
    message.set_conv_id(convId);
    message.set_client_msg_id(clientId);
    message.set_sender_id(kSelf.toStdString());
    StoredMessage row;
    row.convId = convId;
    row.clientMsgId = clientId;
    row.senderId = kSelf.toStdString();
    row.type = message.type();
    row.sendTimeMs = 1700000000000;
    row.body = message.SerializeAsString();
    row.text = text;
    row.status = kMessagePending;
    EXPECT_TRUE(store.insertPending(row)) << store.lastError();
    return readBack(convId, clientId);
  }

  StoredMessage readBack(const std::string& convId, const std::string& clientId) {
    for (const StoredMessage& row : store.history(convId, 0, 1000)) {
      if (row.clientMsgId == clientId) return row;
    }
    // Marks the test as failed but does not stop it; the caller goes on with an empty row.
    ADD_FAILURE() << "no stored row " << clientId;
    return {};
  }

  MessageItem item(const StoredMessage& message) { return builder->toItem(message); }

  QString tr(const char* key, const QHash<QString, QString>& args = {}) const {
    return i18n.tr(QString::fromLatin1(key), args);
  }

  // Members are destroyed in reverse order, so the builder goes before the objects it points to,
  // and the store before the directory that holds its file.
  QTemporaryDir dir;
  MessageStore store;
  I18n i18n;
  QHash<QString, QString> recalledTexts;
  QSet<QString> transcribing;
  QSet<QString> emptyTranscripts;
  QSet<QString> translating;
  std::unique_ptr<ItemBuilder> builder;
};

}  // namespace pellumo::desktop::testing
