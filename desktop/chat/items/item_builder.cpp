/*
 * Builds display rows from stored messages. The toItem overloads that take a message go through
 * toItems, which puts the messages on a page, collects the key/value entries their rows will ask
 * for, reads those in one batch and only then builds each row. The toItem overload taking a row
 * runs the fill steps in a fixed order, and system notices and recall notes end it early. Lookups
 * try the page first and fall back to the store, adding to a shared read counter.
 */
#include "desktop/chat/items/item_builder.h"

#include "core/models/conv_ids.h"
#include "core/models/conv_preview.h"
#include "core/models/delivery_state.h"
#include "core/store/message_store.h"
#include "desktop/chat/items/item_page.h"
#include "desktop/chat/items/item_row.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/notices/recall_notice.h"
#include "desktop/chat/notices/system_notice.h"
#include "desktop/host/account_id.h"
#include "desktop/host/file_names.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// This fail code alone marks a message as needing friend verification, without looking at the
// stored flag.
constexpr int32_t kFailNeedsFriend = 3001;

bool isGroupConv(const QString& convId) { return convId.startsWith(QLatin1String("g_")); }

// What the forward action accepts, judged on the body parsed for the row.
bool forwardable(const StoredMessage& stored, const v1::Message* body) {
  // A message without a seq cannot be forwarded. The type range is tested on the stored row and
  // again on the parsed body, so both have to agree that the content is of a forwardable kind.
  if (stored.seq == 0 || stored.recalled) return false;
  if (stored.type < v1::MSG_TEXT || stored.type > v1::MSG_LOCATION) return false;
  if (body == nullptr || body->deleted()) return false;
  if (body->type() < v1::MSG_TEXT || body->type() > v1::MSG_LOCATION) return false;
  switch (body->content_case()) {
    case v1::Message::CONTENT_NOT_SET: return false;
    // Media can be forwarded only once it has a file id.
    case v1::Message::kMedia: return !body->media().file_id().empty();
    default: return true;
  }
}

QHash<QString, QString> systemArgs(const v1::SystemContent& system) {
  QHash<QString, QString> args;
  for (const auto& [name, value] : system.args()) {
    args.insert(QString::fromStdString(name), QString::fromStdString(value));
  }
  return args;
}

}  // namespace

// Returns the key itself when there is no translator. fillRecalled relies on comparing the result
// with the key to detect a missing text.
QString ItemBuilder::tr(const QString& key, const QHash<QString, QString>& args) const {
  return services_.i18n != nullptr ? services_.i18n->tr(key, args) : key;
}

QString ItemBuilder::trCount(const QString& key, qint64 count, const QHash<QString, QString>& args) const {
  return services_.i18n != nullptr ? services_.i18n->trCount(key, count, args) : key;
}

QString ItemBuilder::previewText(const QString& key, const QString& value) const {
  // The note's text names its value "title"; every other preview "name".
  return tr(key, {{QStringLiteral("name"), value}, {QStringLiteral("title"), value}});
}

QString ItemBuilder::unknownUserName() const { return tr(QStringLiteral("conv.title.user")); }

QString ItemBuilder::memberNameOr(const QString& convId, const QString& userId) const {
  if (services_.titleCache) {
    const QString name = services_.titleCache->memberName(convId, userId);
    if (!name.isEmpty()) return name;
  }
  return unknownUserName();
}

bool ItemBuilder::isMine(const StoredMessage& message) const {
  return QString::fromStdString(message.senderId) == services_.selfId;
}

// An entry found on the page is final even when it is empty: readPageMeta records absent keys as
// empty strings, so they do not cause a second read here.
std::string ItemBuilder::metaValue(const ItemRow& row, const std::string& key) const {
  std::string value;
  if (row.page() != nullptr && row.page()->findMeta(key, &value)) return value;
  if (services_.store == nullptr) return {};
  ++storeReads_;
  return services_.store->meta(key);
}

// Returns a copy, from the page if the message is there, otherwise from the store. Seq 0 never
// identifies a message, so it gives no result.
std::optional<StoredMessage> ItemBuilder::storedMessage(const ItemRow& row, uint64_t seq) const {
  if (seq == 0) return std::nullopt;
  if (row.page() != nullptr) {
    if (const StoredMessage* onPage = row.page()->message(seq)) return *onPage;
  }
  if (services_.store == nullptr) return std::nullopt;
  ++storeReads_;
  return services_.store->message(row.stored().convId, seq);
}

// Without a single peer or a store the marks stay unset, which deliveryState is told through
// marks.set. Otherwise this costs two store reads, so callers building many rows should fetch the
// marks once and pass them in.
PeerMarks ItemBuilder::peerMarks(const QString& convId) const {
  const std::string conv = convId.toStdString();
  const std::string peer = peerOfSingleConv(conv, services_.selfId.toStdString());
  if (peer.empty() || services_.store == nullptr) return {};
  PeerMarks marks;
  marks.set = true;
  storeReads_ += 2;
  marks.deliveredSeq = services_.store->deliveredSeq(conv, peer);
  marks.readSeq = services_.store->readSeq(conv, peer);
  return marks;
}

MessageItem ItemBuilder::toItem(const StoredMessage& message) const {
  return toItem(message, peerMarks(QString::fromStdString(message.convId)));
}

// toItems returns exactly one item per message, so the first item exists.
MessageItem ItemBuilder::toItem(const StoredMessage& message, const PeerMarks& marks) const {
  return toItems({message}, marks).constFirst();
}

// The rows point at the local page, which therefore has to outlive them. All messages are added
// before any row is built, so that storedMessage can find neighbours on the page, and the entries
// must be loaded before the final loop or each lookup would go to the store separately.
QList<MessageItem> ItemBuilder::toItems(const std::vector<StoredMessage>& messages, const PeerMarks& marks) const {
  ItemPage page;
  for (const StoredMessage& message : messages) page.addMessage(message, message.seq);
  std::vector<ItemRow> rows;
  rows.reserve(messages.size());
  for (const StoredMessage& message : messages) rows.emplace_back(message, &page);

  const std::string language = targetLanguage().toStdString();
  std::vector<std::string> keys;
  for (const ItemRow& row : rows) collectMetaKeys(row, language, &keys);
  readPageMeta(keys, &page);

  QList<MessageItem> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const ItemRow& row : rows) items.append(toItem(row, marks));
  return items;
}

// Has to mirror the conditions under which the fill steps look entries up. A key left out here
// still works through metaValue, but costs its own store read for each row.
void ItemBuilder::collectMetaKeys(const ItemRow& row, const std::string& language,
                                  std::vector<std::string>* keys) const {
  const StoredMessage& stored = row.stored();
  const bool mine = isMine(stored);
  // Only fail code 0 needs the stored flag; with another code, toItem decides from the code alone.
  if (mine && stored.status == kMessageFailed && !stored.recalled && !stored.clientMsgId.empty() &&
      stored.failCode == 0) {
    keys->push_back(friendVerificationKey(stored.clientMsgId));
  }
  if (stored.recalled) return;
  if (stored.seq != 0 && stored.type == v1::MSG_VOICE) {
    // The played mark is requested only for voice messages from others; the transcript and its
    // hidden flag for both sides.
    if (!mine) keys->push_back(voicePlayedKey(stored));
    keys->push_back(voiceTextKey(stored.convId, stored.seq));
    keys->push_back(voiceTextHiddenKey(stored.convId, stored.seq));
  }
  if (stored.seq != 0 && stored.type == v1::MSG_TEXT && isTranslatable(QString::fromStdString(stored.text))) {
    keys->push_back(translationHiddenKey(stored.convId, stored.seq));
    keys->push_back(translationMetaKey(stored.convId, stored.seq, language));
  }
  const v1::Message* body = row.body();
  if (stored.type == v1::MSG_LINK && body != nullptr && body->content_case() == v1::Message::kLink) {
    // The image reference is trimmed before it becomes part of the key, so a lookup has to trim it
    // the same way to hit the page entry.
    const QString image = QString::fromStdString(body->link().image()).trimmed();
    if (!image.isEmpty()) keys->push_back("local_file:" + image.toStdString());
  }
}

// Uses the injected batch reader when there is one, counted as one read; otherwise the store's own
// bulk query, counted as one read per started group of 32 keys: 33 keys give (33 + 31) / 32 = 2.
void ItemBuilder::readPageMeta(const std::vector<std::string>& keys, ItemPage* page) const {
  if (keys.empty() || services_.store == nullptr) return;
  std::map<std::string, std::string> values;
  if (services_.readMetaBatch) {
    ++storeReads_;
    values = services_.readMetaBatch(keys);
  } else {
    // The store answers a few dozen keys per query.
    storeReads_ += (keys.size() + 31) / 32;
    values = services_.store->metaMany(keys);
  }
  // Goes over the requested keys, not the returned values, so that keys without a value are also
  // marked as read.
  for (const std::string& key : keys) {
    const auto it = values.find(key);
    page->setMeta(key, it == values.end() ? std::string() : it->second);
  }
}

MessageItem ItemBuilder::toItem(const ItemRow& row, const PeerMarks& marks) const {
  const StoredMessage& stored = row.stored();
  MessageItem item;
  item.key = rowKey(stored);
  item.seq = stored.seq;
  item.senderId = QString::fromStdString(stored.senderId);
  item.mine = item.senderId == services_.selfId;
  item.sendTimeMs = stored.sendTimeMs;
  item.state = static_cast<int>(
      deliveryState(stored.status, stored.seq, marks.set, marks.deliveredSeq, marks.readSeq));
  item.edited = stored.edited;

  const QString& convId = row.convId();
  // Sender names are set only for other people's messages in groups. Without a callback for the
  // member-name setting, they are shown.
  if (!item.mine && isGroupConv(convId)) {
    item.senderName = memberNameOr(convId, item.senderId);
    item.hideSenderName =
        services_.showGroupMemberNames ? !services_.showGroupMemberNames(services_.selfId, convId) : false;
  }

  if (item.mine && item.state == MessageItem::StateFailed && !stored.recalled && !stored.clientMsgId.empty()) {
    // The fail code is tested first, so the stored flag is read only when the code is 0. Any other
    // code means no verification is needed.
    const bool needsFriend =
        stored.failCode == kFailNeedsFriend ||
        (stored.failCode == 0 && metaValue(row, friendVerificationKey(stored.clientMsgId)) == "1");
    if (needsFriend) {
      item.friendVerifyPeer =
          QString::fromStdString(peerOfSingleConv(stored.convId, services_.selfId.toStdString()));
    }
  }

  // These steps run before the text handling below, which applies only if the item's kind is still
  // KindText afterwards.
  if (services_.fillMedia) services_.fillMedia(item, row);
  fillQuote(item, row);
  fillMergedCard(item, row);
  fillCoinCard(item, row);
  (void)fillNoteCard(item, row);
  (void)fillLocationCard(item, row);
  (void)fillLinkCard(item, row);
  // Set before fillSystem, which resets it to false for notices.
  item.forwardable = forwardable(stored, row.body());
  fillCallRecord(item, row);
  // The store drops a recalled message's body: a notice with nothing left to render becomes a
  // recall note rather than an empty line.
  if (fillSystem(item, row) && !(stored.recalled && item.text.isEmpty())) return item;

  // Comes after the fill steps, so fillRecalled can overwrite the kind and upload progress they
  // may have set.
  if (stored.recalled) {
    fillRecalled(item, row);
    return item;
  }
  item.recalled = false;
  if (item.kind != MessageItem::KindText) return item;

  const QString storedText = row.text();
  const QString previewKey = QString::fromLatin1(previewKeyForType(stored.type));
  // An empty preview key means the stored text is shown as it is, and only then is a translation
  // line added. Other types left as text show their preview phrase, with file names passed through
  // displayFileName first.
  if (previewKey.isEmpty()) {
    item.text = storedText;
    fillTranslation(item, row);
    return item;
  }
  item.text = previewText(previewKey, stored.type == v1::MSG_FILE ? displayFileName(storedText) : storedText);
  return item;
}

void ItemBuilder::fillRecalled(MessageItem& item, const ItemRow& row) const {
  item.recalled = true;
  item.kind = MessageItem::KindText;
  item.uploadPercent = -1;
  const QString convId = row.convId();
  // Turns a missing translation into an empty string, so that recallNoticeText can tell it from a
  // real text instead of showing the raw key.
  const RecallTranslate translate = [this](const QString& key, const QHash<QString, QString>& args) {
    const QString text = tr(key, args);
    return text == key ? QString() : text;
  };
  const RecallNameOf nameOf = [this, convId](const QString& userId) { return memberNameOr(convId, userId); };
  item.text = recallNoticeText(item.senderId, QString::fromStdString(row.stored().recalledBy), services_.selfId,
                               translate, nameOf, tr(QStringLiteral("chat.you")));
  if (item.mine && services_.recalledTexts != nullptr) {
    // The lookup key is conversation id, newline, row key; whoever fills recalledTexts must
    // compose it identically.
    item.reeditText = services_.recalledTexts->value(convId + QLatin1Char('\n') + item.key);
  }
}

// Returns true for every message of the system type, even if its body cannot be parsed. The
// fallback text is the body's own text, then the stored text, and without a translator it is shown
// directly.
bool ItemBuilder::fillSystem(MessageItem& item, const ItemRow& row) const {
  const StoredMessage& stored = row.stored();
  if (stored.type != v1::MSG_SYSTEM) return false;
  const v1::Message* body = row.body();
  const bool parsed = body != nullptr && body->content_case() == v1::Message::kSystem;
  QString fallback;
  QHash<QString, QString> args;
  QString key;
  if (parsed) {
    fallback = QString::fromStdString(body->system().text());
    args = systemArgs(body->system());
    key = QString::fromStdString(body->system().key());
  }
  if (fallback.isEmpty()) fallback = QString::fromStdString(stored.text);

  const QString convId = row.convId();
  const NoticeNameResolver nameOf = [this, convId](const QString& userId) {
    // The signed-in user is named with the word for "you", but only when a translator is present;
    // otherwise the member name is used.
    if (userId == services_.selfId && services_.i18n != nullptr) return youWord(*services_.i18n);
    return memberNameOr(convId, userId);
  };
  item.text = services_.i18n != nullptr
                  ? renderSystemNotice(*services_.i18n, key, args, fallback, nameOf, services_.selfId)
                  : fallback;
  // Notices carry the recalled flag too, so item.recalled alone does not prove that a message was
  // recalled.
  item.recalled = true;
  item.forwardable = false;
  return true;
}

// Parses the body itself, as no row is at hand. Other message types, empty bodies and unparsable
// ones give an empty list.
QStringList ItemBuilder::systemNoticeUserIds(const StoredMessage& message) const {
  if (message.type != v1::MSG_SYSTEM || message.body.empty()) return {};
  v1::Message body;
  if (!body.ParseFromString(message.body) || body.content_case() != v1::Message::kSystem) return {};
  // The names are fetched from the server: only real account ids leave the client.
  QStringList ids;
  for (const QString& id : noticeUserIds(systemArgs(body.system()))) {
    if (isAccountId(id.toStdString())) ids.append(id);
  }
  return ids;
}

}  // namespace pellumo::desktop
