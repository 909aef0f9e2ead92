// Coin, note, location, link and call cards.
#include <QFileInfo>
#include <QLocale>

#include "core/engine/media_paths.h"
#include "core/util/value_bounds.h"
#include "desktop/calls/call_record_text.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/item_row.h"
#include "desktop/chat/items/location_map.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {
namespace {

// Bounds the preview in both places it can appear: on the detail line beside a title, or as the
// card's text when there is no title. A title is not cut here.
constexpr qsizetype kNoteTextLimit = 40;

// The content of an unrecalled message of that type, or null.
const v1::Message* cardBody(const ItemRow& row, int type, v1::Message::ContentCase content) {
  const StoredMessage& stored = row.stored();
  // A recalled message keeps its type, so the flag has to be tested too, or the card would still
  // be built from its body.
  if (stored.type != type || stored.recalled) return nullptr;
  const v1::Message* body = row.body();
  // The stored type and the parsed body are separate data and may disagree. Checking the content
  // case lets the callers below read their own content field without testing again.
  if (body == nullptr || body->content_case() != content) return nullptr;
  return body;
}

QString trimmedText(const std::string& text) { return QString::fromStdString(text).trimmed(); }

QLocale numberLocale(const I18n* i18n) {
  // Without an interface language, amounts use the C locale, which writes digits without group
  // separators.
  if (i18n == nullptr) return QLocale::c();
  return localeForLanguage(i18n->language);
}

}  // namespace

// Gathers what a coin card needs, or nothing when the row is no red packet or transfer, is
// recalled, has no matching body or carries an empty id. fillCoinCard starts from this result, so
// in those cases the item keeps the kind and text it had.
std::optional<CoinCardRef> ItemBuilder::coinCardRef(const ItemRow& row) const {
  const StoredMessage& stored = row.stored();
  if (stored.type != v1::MSG_RED_PACKET && stored.type != v1::MSG_TRANSFER) return std::nullopt;
  const v1::Message* body = cardBody(row, stored.type, v1::Message::kCoin);
  if (body == nullptr || body->coin().id().empty()) return std::nullopt;
  // A transfer shows its amount: one no card can carry makes no card, and the row shows the kind of
  // message alone. A red packet shows its greeting; its amount is not needed (0 when not given).
  const bool amountValid = isCoinCardAmount(body->coin().amount());
  if (stored.type == v1::MSG_TRANSFER && !amountValid) return std::nullopt;
  CoinCardRef ref;
  ref.convId = row.convId();
  ref.senderId = QString::fromStdString(stored.senderId);
  ref.redPacket = stored.type == v1::MSG_RED_PACKET;
  ref.id = QString::fromStdString(body->coin().id());
  ref.greeting = QString::fromStdString(body->coin().greeting());
  // Only a red packet can get here with an amount that fails the check, as such a transfer has
  // already returned.
  ref.amount = amountValid ? body->coin().amount() : 0;
  ref.count = body->coin().count();
  // For a pending transfer this decides whether the card says it waits for the other side.
  ref.mine = ref.senderId == services_.selfId;
  return ref;
}

void ItemBuilder::fillCoinCard(MessageItem& item, const ItemRow& row) const {
  const std::optional<CoinCardRef> ref = coinCardRef(row);
  if (!ref) return;
  const QLocale locale = numberLocale(services_.i18n);
  const auto amountText = [&locale](qint64 amount) { return locale.toString(amount); };
  item.kind = MessageItem::KindCoin;
  if (ref->redPacket) {
    item.text = ref->greeting.isEmpty() ? tr(QStringLiteral("coin.greeting_default")) : ref->greeting;
    item.redPacket = true;
  } else {
    item.text = tr(QStringLiteral("coin.amount_with_unit"), {{QStringLiteral("amount"), amountText(ref->amount)}});
    // The greeting follows the amount after a middle dot; when it is empty the separator is left
    // out too.
    if (!ref->greeting.isEmpty()) item.text += QStringLiteral(" · ") + ref->greeting;
  }

  CoinCardState state;
  if (services_.coinCardState) state = services_.coinCardState(ref->redPacket, ref->id);
  const QString label = tr(ref->redPacket ? QStringLiteral("coin.card_red_packet") : QStringLiteral("coin.card_transfer"));
  // The plain label is set first as the fallback. An unknown state, or a status that no branch
  // below matches, leaves it in place with coinDone false.
  item.detail = label;
  item.coinDone = false;
  if (!state.known) return;
  const auto settle = [&item, this](const QString& key, const QHash<QString, QString>& args = {}) {
    item.detail = tr(key, args);
    item.coinDone = true;
  };
  if (ref->redPacket) {
    // The amount is tested before the status: a state with amount 5 and status "finished" reads as
    // claimed with 5, not as finished.
    if (state.amount >= 1) {
      settle(QStringLiteral("coin.claimed_amount"), {{QStringLiteral("amount"), amountText(state.amount)}});
    } else if (state.status == QLatin1String("finished")) {
      settle(QStringLiteral("coin.status_finished"));
    } else if (state.status == QLatin1String("expired")) {
      settle(QStringLiteral("coin.status_expired"));
    }
    // The statuses below belong to transfers; a red packet with none of its own keeps the label.
    return;
  }
  if (state.status == QLatin1String("accepted")) {
    settle(QStringLiteral("coin.status_accepted"));
  } else if (state.status == QLatin1String("refunded")) {
    settle(QStringLiteral("coin.status_refunded"));
  } else if (state.status == QLatin1String("pending")) {
    // Pending changes the wording only. It does not go through settle, so coinDone stays false.
    item.detail = tr(ref->mine ? QStringLiteral("coin.status_wait_peer") : QStringLiteral("coin.status_pending"));
  }
}

// Fills the card and returns the note's share id. An empty result means the row made no note card
// and the item was left untouched.
QString ItemBuilder::fillNoteCard(MessageItem& item, const ItemRow& row) const {
  const v1::Message* body = cardBody(row, v1::MSG_NOTE, v1::Message::kNote);
  if (body == nullptr || body->note().share_id().empty()) return {};
  const v1::NoteContent& note = body->note();
  const QString title = trimmedText(note.title());
  const QString preview = trimmedText(note.preview());
  QStringList parts;
  // The preview joins the detail only when a title takes the text line. Without a title the
  // preview is the text itself and would show twice.
  if (!title.isEmpty() && !preview.isEmpty()) parts << clippedText(preview, kNoteTextLimit);
  if (note.task_count() != 0) {
    parts << trCount(QStringLiteral("note.card_tasks"), note.task_count(),
                     {{QStringLiteral("count"), QString::number(note.task_count())}});
  }
  if (note.attachment_count() != 0) {
    parts << trCount(QStringLiteral("note.share_attachments"), note.attachment_count(),
                {{QStringLiteral("count"), QString::number(note.attachment_count())}});
  }
  // Keeps the detail from being empty. A note with a title but no preview, tasks or attachments
  // shows the label alone, while one with a title, a preview and 2 tasks shows the clipped preview
  // and the task count joined by a middle dot.
  if (parts.isEmpty()) parts << tr(QStringLiteral("note.card_label"));
  item.kind = MessageItem::KindNote;
  item.text = !title.isEmpty() ? title : clippedText(preview, kNoteTextLimit);
  item.detail = parts.join(QStringLiteral(" · "));
  return QString::fromStdString(note.share_id());
}

// Fills the card for any unrecalled location body, since name and address each have a fallback,
// and returns the map link built from the coordinates.
std::optional<QUrl> ItemBuilder::fillLocationCard(MessageItem& item, const ItemRow& row) const {
  const v1::Message* body = cardBody(row, v1::MSG_LOCATION, v1::Message::kLocation);
  if (body == nullptr) return std::nullopt;
  const v1::LocationContent& location = body->location();
  const QString name = trimmedText(location.name());
  // The detail line is laid out whole: a bounded prefix of what the sender chose.
  const QString address = clippedText(trimmedText(location.address()), kLineTextLimit);
  item.kind = MessageItem::KindLocation;
  item.text = name.isEmpty() ? tr(QStringLiteral("chat.panel_location")) : name;
  // Without an address the coordinates stand in, with five decimals: 48.5 and 2.25 become
  // "48.50000, 2.25000".
  item.detail = !address.isEmpty() ? address
                                   : QStringLiteral("%1, %2").arg(QString::number(location.latitude(), 'f', 5),
                                                                 QString::number(location.longitude(), 'f', 5));
  return locationMapUrl(location.latitude(), location.longitude());
}

// The optional separates two cases: no value means the row is no link card, while a link card
// whose url field is blank returns an empty string.
std::optional<QString> ItemBuilder::fillLinkCard(MessageItem& item, const ItemRow& row) const {
  const v1::Message* body = cardBody(row, v1::MSG_LINK, v1::Message::kLink);
  if (body == nullptr) return std::nullopt;
  const v1::LinkContent& link = body->link();
  const QString url = trimmedText(link.url());
  const QString title = trimmedText(link.title());
  const QString description = clippedText(trimmedText(link.desc()), kLineTextLimit);
  item.kind = MessageItem::KindLink;
  item.text = title.isEmpty() ? url : title;
  // Without a description the host is shown. QUrl finds no host in text that lacks a scheme, so
  // the detail can still end up empty.
  item.detail = !description.isEmpty() ? description : QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded);
  fillLinkThumbnail(item, row, trimmedText(link.image()));
  return url;
}

void ItemBuilder::fillLinkThumbnail(MessageItem& item, const ItemRow& row, const QString& fileId) const {
  if (fileId.isEmpty()) return;
  const std::string local = metaValue(row, "local_file:" + fileId.toStdString());
  if (!local.empty()) {
    const QString path = QString::fromStdString(resolveMediaPath(services_.filesDir, local));
    // A recorded path counts only while the file exists. Once it has been deleted, control falls
    // through to the download request and localPath is not set.
    if (QFileInfo::exists(path)) {
      item.localPath = path;
      return;
    }
  }
  // The picture is the link's sender's choice: only its size on the server decides whether it
  // downloads by itself.
  if (services_.autoDownloadLinkImage) services_.autoDownloadLinkImage(fileId, QStringLiteral("link_thumb"));
}

void ItemBuilder::fillCallRecord(MessageItem& item, const ItemRow& row) const {
  const v1::Message* body = cardBody(row, v1::MSG_CALL, v1::Message::kCall);
  if (body == nullptr) return;
  const v1::CallContent& call = body->call();
  // item.mine must be set before this call: it goes into the choice of the text here and into the
  // missed flag below.
  const QString key = callRecordKey(QString::fromStdString(call.end_reason()), call.missed(), item.mine, call.duration_s());
  item.kind = MessageItem::KindCall;
  item.videoCall = call.video();
  item.missedCall = callMissedByMe(call.missed(), item.mine);
  item.text = tr(key, {{QStringLiteral("duration"), formatCallDuration(call.duration_s())}});
  // Set only after the body check, so a recalled call row keeps the value it came with.
  item.forwardable = false;
}

}  // namespace pellumo::desktop
