// Quote lines, reply texts and mention candidates.
#include "core/models/conv_preview.h"
#include "core/util/format.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/item_row.h"
#include "desktop/host/file_names.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

constexpr std::uint64_t kQuotePreviewChars = 50;

}  // namespace

QString ItemBuilder::quoteSenderName(const QString& convId, const QString& senderId) const {
  if (senderId == services_.selfId) return tr(QStringLiteral("chat.quote_me"));
  return memberNameOr(convId, senderId);
}

// A type with a preview key shows its label, with the file name filled in for files; a type
// without one shows its stored text. Either result is then clipped to kQuotePreviewChars.
QString ItemBuilder::quotePreview(const StoredMessage& message) const {
  const QString key = QString::fromLatin1(previewKeyForType(message.type));
  std::string text;
  if (key.isEmpty()) {
    text = message.text;
  } else {
    const QString name = message.type == v1::MSG_FILE ? displayFileName(QString::fromStdString(message.text)) : QString();
    text = previewText(key, name).trimmed().toStdString();
  }
  return QString::fromStdString(clipPreviewText(text, kQuotePreviewChars));
}

QuoteRef ItemBuilder::quoteRefOf(const StoredMessage& message) const {
  // A quote finds its message by sequence, as fillQuote does, so a message with sequence 0 cannot
  // be referred to and gives an empty reference.
  if (message.seq == 0) return {};
  QuoteRef ref;
  ref.seq = message.seq;
  ref.senderId = message.senderId;
  ref.preview = quotePreview(message).toStdString();
  return ref;
}

QString ItemBuilder::replyBarText(const StoredMessage& message) const {
  // Stricter than quoteRefOf: a recalled message gives no reply text either.
  if (message.seq == 0 || message.recalled) return {};
  const QString name =
      quoteSenderName(QString::fromStdString(message.convId), QString::fromStdString(message.senderId));
  return tr(QStringLiteral("chat.replying"), {{QStringLiteral("name"), name}, {QStringLiteral("text"), quotePreview(message)}});
}

void ItemBuilder::fillQuote(MessageItem& item, const ItemRow& row) const {
  if (row.stored().recalled) return;
  const v1::Message* body = row.body();
  if (body == nullptr || !body->has_quote()) return;
  const v1::Quote& quote = body->quote();
  // The lookup serves only to learn whether the quoted message was recalled. If it is not found,
  // the preview carried in the quote is shown.
  const std::optional<StoredMessage> quoted = storedMessage(row, quote.seq());
  // Set before the recall check, so a quote of a recalled message still holds its target's
  // sequence.
  item.quoteSeq = quote.seq();
  if (quoted && quoted->recalled) {
    item.quoteText = tr(QStringLiteral("chat.quote_recalled"));
    return;
  }
  // The preview comes from the sender as it chose it: the quote line takes a bounded prefix.
  item.quoteText = clippedText(quoteSenderName(row.convId(), QString::fromStdString(quote.sender_id())) + tr(QStringLiteral("common.colon")) +
                                   clippedUtf8(quote.preview(), kLineTextLimit),
                               kLineTextLimit);
}

MentionSource ItemBuilder::mentionCandidates(const QString& convId) const {
  MentionSource source;
  TitleCache* cache = services_.titleCache.data();
  // Only group conversations, whose ids start with "g_", offer candidates; others get an empty
  // source.
  if (cache == nullptr || !convId.startsWith(QLatin1String("g_"))) return source;
  // Asks for the members before the cached ids are read. The list below holds the ids the cache
  // has at this moment.
  cache->ensureGroupMembers(convId);
  // The entry for everyone is offered only when the cache gives a role above 0 in this group.
  if (cache->memberRole(convId) > 0) source.leading.append({QStringLiteral("all"), tr(QStringLiteral("chat.mention_all"))});
  // The ids only: the list names a member when it gets that far.
  QStringList ids = cache->cachedMemberIds(convId);
  ids.removeAll(services_.selfId);
  // The naming function may run after this builder or the cache is gone. It therefore captures
  // copies and a QPointer, which turns null with the cache, and then gives the unknown-user text.
  QPointer<TitleCache> titles(cache);
  const QString unknown = unknownUserName();
  source.members = LazyNames(std::move(ids), [titles, convId, unknown](const QString& userId) {
    const QString name = titles ? titles->memberName(convId, userId) : QString();
    return name.isEmpty() ? unknown : name;
  });
  return source;
}

}  // namespace pellumo::desktop
