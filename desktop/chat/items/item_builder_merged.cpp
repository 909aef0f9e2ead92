// Merged chat records: the card in the list and the rows of the viewer.
#include <QDateTime>
#include <QRegularExpression>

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

// The merged record of a message parsed for its row.
MergedView mergedViewOf(const v1::MergedContent& merged) {
  MergedView view;
  view.title = merged.title();
  view.rows.reserve(static_cast<size_t>(merged.messages_size()));
  for (const v1::Message& inner : merged.messages()) view.rows.push_back(viewRowOf(inner));
  for (const auto& [userId, name] : merged.sender_names()) view.senderNames.emplace(userId, name);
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
  const MergedView view = mergedViewOf(body->merged());

  const QString footer = tr(QStringLiteral("merged.card_footer"));
  const QString colon = tr(QStringLiteral("common.colon"));
  // The card is laid out as the record arrives: each part of a line is a bounded prefix of what the
  // sender chose.
  QStringList lines;
  lines << (view.title.empty() ? footer : flattenLines(clippedUtf8(view.title, kLineTextLimit)));
  const size_t shown = std::min(view.rows.size(), static_cast<size_t>(kCardLines));
  for (size_t i = 0; i < shown; ++i) {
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
    // The ids come from someone else's message: only real account ids are looked up.
    for (const MergedViewRow& viewRow : view.rows) {
      if (isAccountId(viewRow.senderId)) senders.insert(viewRow.senderId);
    }
    QStringList ids;
    for (const std::string& id : senders) ids << QString::fromStdString(id);
    services_.titleCache->ensureMemberNames(QString(), ids);
  }
}

MergedRecord ItemBuilder::mergedRecord(const std::string& body) const {
  MergedRecord record;
  const std::optional<MergedView> view = decodeMerged(body);
  if (!view) return record;
  record.title = QString::fromStdString(view->title);
  record.rows.reserve(static_cast<qsizetype>(view->rows.size()));
  for (const MergedViewRow& viewRow : view->rows) {
    MergedRow row;
    row.senderName = mergedSenderName(viewRow, *view);
    row.timeText = QDateTime::fromMSecsSinceEpoch(viewRow.sendTimeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    row.preview = mergedRowPreview(viewRow);
    row.body = viewRow.body;
    row.type = viewRow.type;
    row.fileId = viewRow.fileId;
    row.fileName = QString::fromStdString(viewRow.fileName);
    row.senderId = QString::fromStdString(viewRow.senderId);
    record.rows.append(row);
  }
  return record;
}

}  // namespace pellumo::desktop
