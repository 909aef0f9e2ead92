// Turns stored messages into message rows: the row record, the peer's ticks, sender names, recall
// notes and system notices, and the cards of coins, notes, locations, links, calls and merged records,
// with quotes, voice, transcript and translation lines. Reads the store, never writes it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_records.h"
#include "core/engine/media_view.h"
#include "core/engine/merged_view.h"
#include "desktop/chat/composer/mentions.h"
#include "desktop/chat/items/coin_card_ref.h"
#include "desktop/chat/items/item_services.h"
#include "desktop/chat/items/merged_record.h"
#include "desktop/chat/items/message_item.h"
#include "desktop/chat/items/peer_marks.h"

namespace pellumo {
struct StoredMessage;
}

namespace pellumo::desktop {

class ItemPage;
class ItemRow;

class ItemBuilder {
 public:
  explicit ItemBuilder(ItemServices services) : services_(std::move(services)) {}

  [[nodiscard]] ItemServices& services() { return services_; }
  [[nodiscard]] const ItemServices& services() const { return services_; }

  // Rows. A page is built with its key/value entries read together; prefer it for lists.
  [[nodiscard]] PeerMarks peerMarks(const QString& convId) const;
  [[nodiscard]] MessageItem toItem(const StoredMessage& message) const;
  [[nodiscard]] MessageItem toItem(const StoredMessage& message, const PeerMarks& marks) const;
  [[nodiscard]] QList<MessageItem> toItems(const std::vector<StoredMessage>& messages, const PeerMarks& marks) const;
  [[nodiscard]] MessageItem toItem(const ItemRow& row, const PeerMarks& marks) const;

  // System notices.
  bool fillSystem(MessageItem& item, const ItemRow& row) const;
  [[nodiscard]] QStringList systemNoticeUserIds(const StoredMessage& message) const;

  // Coin, note, location, link and call cards. Each leaves other messages untouched.
  [[nodiscard]] std::optional<CoinCardRef> coinCardRef(const ItemRow& row) const;
  void fillCoinCard(MessageItem& item, const ItemRow& row) const;
  QString fillNoteCard(MessageItem& item, const ItemRow& row) const;            // the share id
  std::optional<QUrl> fillLocationCard(MessageItem& item, const ItemRow& row) const;  // the map link
  std::optional<QString> fillLinkCard(MessageItem& item, const ItemRow& row) const;   // the link
  void fillLinkThumbnail(MessageItem& item, const ItemRow& row, const QString& fileId) const;
  void fillCallRecord(MessageItem& item, const ItemRow& row) const;

  // Quotes, replies and mentions.
  [[nodiscard]] QString quoteSenderName(const QString& convId, const QString& senderId) const;
  [[nodiscard]] QString quotePreview(const StoredMessage& message) const;
  // The quote a reply to this message carries; empty (seq 0) for an unacknowledged message.
  [[nodiscard]] QuoteRef quoteRefOf(const StoredMessage& message) const;
  // The composer's reply bar for quoting this message; empty when it cannot be quoted.
  [[nodiscard]] QString replyBarText(const StoredMessage& message) const;
  void fillQuote(MessageItem& item, const ItemRow& row) const;
  [[nodiscard]] MentionSource mentionCandidates(const QString& convId) const;

  // Merged chat records.
  void fillMergedCard(MessageItem& item, const ItemRow& row) const;
  [[nodiscard]] MergedRecord mergedRecord(const std::string& body) const;
  [[nodiscard]] QString mergedRowPreview(const MergedViewRow& row) const;
  [[nodiscard]] QString mergedSenderName(const MergedViewRow& row, const MergedView& view) const;
  [[nodiscard]] static QString flattenLines(const QString& text);

  // Media, voice, transcripts and translations.
  [[nodiscard]] std::optional<MediaView> mediaView(const StoredMessage& message) const;
  void fillVoice(MessageItem& item, const MediaView& media) const;
  [[nodiscard]] bool needsPlayableAudio(const MediaView& media, bool mine) const;
  [[nodiscard]] bool isVoicePlayed(const ItemRow& row) const;
  void fillTranscript(MessageItem& item, const ItemRow& row) const;
  void fillTranslation(MessageItem& item, const ItemRow& row) const;
  [[nodiscard]] QString targetLanguage() const;

  // Store reads made so far (a page's batched read counts once).
  [[nodiscard]] quint64 storeReads() const { return storeReads_; }

 private:
  [[nodiscard]] QString tr(const QString& key, const QHash<QString, QString>& args = {}) const;
  [[nodiscard]] QString trCount(const QString& key, qint64 count, const QHash<QString, QString>& args) const;
  [[nodiscard]] QString previewText(const QString& key, const QString& value) const;
  [[nodiscard]] QString unknownUserName() const;
  [[nodiscard]] QString memberNameOr(const QString& convId, const QString& userId) const;
  [[nodiscard]] bool isMine(const StoredMessage& message) const;
  [[nodiscard]] std::string metaValue(const ItemRow& row, const std::string& key) const;
  [[nodiscard]] std::optional<StoredMessage> storedMessage(const ItemRow& row, uint64_t seq) const;
  void collectMetaKeys(const ItemRow& row, const std::string& language, std::vector<std::string>* keys) const;
  void readPageMeta(const std::vector<std::string>& keys, ItemPage* page) const;
  void fillRecalled(MessageItem& item, const ItemRow& row) const;

  ItemServices services_;
  mutable quint64 storeReads_ = 0;
};

}  // namespace pellumo::desktop
