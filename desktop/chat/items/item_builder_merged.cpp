// Merged chat records: the card in the list and the rows of the viewer.
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <set>

#include "core/models/conv_preview.h"
#include "core/util/invisible_controls.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/item_row.h"
#include "desktop/chat/text/text_links.h"
#include "desktop/host/account_id.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

constexpr int kCardLines = 4;
// The records whose senders' names the card asks for.
constexpr int kNamedSenderRows = int(ItemRow::kMergedRowsRead);

// The viewer's row of one forwarded message; a nested record keeps its whole message.
MergedViewRow viewRowOf(const v1::Message& message) {
  MergedViewRow row;
  row.senderId = message.sender_id();
  row.sendTimeMs = message.send_time_ms();
  row.type = message.type();
  switch (message.content_case()) {
    case v1::Message::kText: row.text = message.text().text(); break;
    case v1::Message::kLocation:
      row.text = message.location().name().empty() ? message.location().address() : message.location().name();
      break;
    case v1::Message::kNote:
      row.text = message.note().title().empty() ? message.note().preview() : message.note().title();
      break;
    case v1::Message::kMedia:
      row.fileName = withoutShownNameControls(message.media().name());
      row.fileId = message.media().file_id();
      row.size = message.media().size();
      break;
    case v1::Message::kMerged: message.SerializeToString(&row.body); break;
    default: break;
  }
  return row;
}

// The first rows of the merged record of a message parsed for its row (the card shows a few of
// a record of any length), with the names of their senders.
MergedView mergedViewOf(const v1::MergedContent& merged, int rows) {
  MergedView view;
  view.title = merged.title();
  const int shown = std::min(merged.messages_size(), rows);
  view.rows.reserve(static_cast<size_t>(shown));
  for (int i = 0; i < shown; ++i) view.rows.push_back(viewRowOf(merged.messages(i)));
  for (const MergedViewRow& row : view.rows) {
    const auto name = merged.sender_names().find(row.senderId);
    if (name != merged.sender_names().end()) view.senderNames.emplace(row.senderId, name->second);
  }
  return view;
}

}  // namespace

QString ItemBuilder::flattenLines(const QString& text) {
  static const QRegularExpression lineBreaks(QStringLiteral("(?:\\R)+"));
  QString flat = text;
  return flat.replace(lineBreaks, QStringLiteral(" "));
}

QString ItemBuilder::mergedSenderName(const MergedViewRow& row, const MergedView& view) const {
  const QString senderId = QString::fromStdString(row.senderId);
  if (services_.titleCache) {
    const QString remark = services_.titleCache->remark(senderId);
    if (!remark.isEmpty()) return remark;
  }
  const auto carried = view.senderNames.find(row.senderId);
  if (carried != view.senderNames.end() && !carried->second.empty()) return QString::fromStdString(carried->second);
  if (services_.titleCache) {
    const QString name = services_.titleCache->memberName(QString(), senderId);
    if (!name.isEmpty()) return name;
  }
  return unknownUserName();
}

QString ItemBuilder::mergedRowPreview(const MergedViewRow& row) const {
  if (row.type == v1::MSG_TEXT) return QString::fromStdString(row.text);
  if (row.type == v1::MSG_FILE) {
    return tr(QStringLiteral("conv.preview.file"), {{QStringLiteral("name"), QString::fromStdString(row.fileName)}});
  }
  if (!row.body.empty()) {
    const std::optional<MergedView> nested = decodeMerged(row.body);
    if (nested && !nested->title.empty()) {
      return tr(QStringLiteral("conv.preview.merged")) + QLatin1Char(' ') + QString::fromStdString(nested->title);
    }
  }
  const QString key = QString::fromLatin1(previewKeyForType(row.type));
  return previewText(key, QString()).trimmed();
}

void ItemBuilder::fillMergedCard(MessageItem& item, const ItemRow& row) const {
  const StoredMessage& stored = row.stored();
  if (stored.type != v1::MSG_MERGED || stored.recalled) return;
  const v1::Message* body = row.body();
  if (body == nullptr || body->content_case() != v1::Message::kMerged) return;
  const MergedView view = mergedViewOf(body->merged(), kCardLines);

  const QString footer = tr(QStringLiteral("merged.card_footer"));
  const QString colon = tr(QStringLiteral("common.colon"));
  // The card is laid out as the record arrives: each part of a line is a bounded prefix of what the
  // sender chose.
  QStringList lines;
  lines << (view.title.empty() ? footer : flattenLines(clippedUtf8(view.title, kLineTextLimit)));
  for (size_t i = 0; i < view.rows.size(); ++i) {
    const MergedViewRow& viewRow = view.rows[i];
    const QString preview = clippedText(mergedRowPreview(viewRow), kLineTextLimit);
    QString text = viewRow.type == v1::MSG_FILE ? preview.trimmed() : preview.simplified();
    if (viewRow.type == v1::MSG_TEXT) {
      const QString linkText = tr(QStringLiteral("conv.preview.link"));
      const QList<TextLink> links = findLinks(text);
      for (auto it = links.crbegin(); it != links.crend(); ++it) text.replace(it->start, it->length, linkText);
    }
    lines << flattenLines(clippedText(mergedSenderName(viewRow, view), kLineTextLimit)) + colon + text;
  }
  item.kind = MessageItem::KindMerged;
  item.text = lines.join(QLatin1Char('\n'));
  item.detail = footer;

  if (services_.titleCache) {
    std::set<std::string> senders;
    // The ids come from someone else's message: only real account ids are looked up, and of a
    // record of any length only those of the rows a viewer shows first (it asks for the rest as
    // they come into view).
    const v1::MergedContent& merged = body->merged();
    const int named = std::min(merged.messages_size(), kNamedSenderRows);
    for (int i = 0; i < named; ++i) {
      const std::string& senderId = merged.messages(i).sender_id();
      if (isAccountId(senderId)) senders.insert(senderId);
    }
    QStringList ids;
    for (const std::string& id : senders) ids << QString::fromStdString(id);
    services_.titleCache->ensureMemberNames(QString(), ids);
  }
}

MergedRecord ItemBuilder::mergedRecord(const std::string& body) const {
  MergedRecord record;
  std::optional<MergedView> decoded = decodeMerged(body);
  if (!decoded) return record;
  record.title = QString::fromStdString(decoded->title);
  // A row is made when the viewer shows it: a record may hold tens of thousands. The maker keeps
  // what naming reads (names, texts) and no more of this builder, which may go before the viewer.
  ItemServices naming;
  naming.i18n = services_.i18n;
  naming.titleCache = services_.titleCache;
  auto builder = std::make_shared<const ItemBuilder>(std::move(naming));
  auto view = std::make_shared<const MergedView>(std::move(*decoded));
  record.madeCount = static_cast<qsizetype>(view->rows.size());
  record.makeRow = [builder, view](qsizetype index) {
    const MergedViewRow& viewRow = view->rows[static_cast<size_t>(index)];
    MergedRow row;
    row.senderName = builder->mergedSenderName(viewRow, *view);
    row.timeText = QDateTime::fromMSecsSinceEpoch(viewRow.sendTimeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    row.preview = builder->mergedRowPreview(viewRow);
    row.body = viewRow.body;
    row.type = viewRow.type;
    row.fileId = viewRow.fileId;
    row.fileName = QString::fromStdString(viewRow.fileName);
    row.senderId = QString::fromStdString(viewRow.senderId);
    return row;
  };
  return record;
}

}  // namespace pellumo::desktop
