/*
 * Pages backwards through a conversation's stored rows and turns them into history items. The
 * overload taking a conversation id wraps the store in a page reader and passes it to the overload
 * that does the paging. That one skips recalled rows and rows with seq 0, and hands the others to
 * appendHistoryItems, which adds no item, one or several depending on the category. File and media
 * items also need the store, to resolve name, size and local path.
 */
#include "desktop/chat/history/history_items.h"

#include <optional>

#include "core/engine/media_view.h"
#include "core/models/conv_preview.h"
#include "core/store/message_store.h"
#include "core/store/stored_message.h"
#include "core/util/format.h"
#include "desktop/chat/text/text_links.h"

namespace pellumo::desktop {

namespace {

constexpr int kPageSize = 500;
// Message types as the store keeps them.
constexpr int kText = 1;
constexpr int kImage = 2;
constexpr int kVideo = 4;
constexpr int kFile = 6;

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::optional<HistoryItem> mediaItem(const StoredMessage& m, const HistorySource& source) {
  if (!source.store) return std::nullopt;
  const std::optional<MediaView> view = mediaViewOf(m, *source.store, source.filesDir, source.selfId);
  if (!view) return std::nullopt;
  HistoryItem item;
  item.seq = m.seq;
  item.sendTimeMs = m.sendTimeMs;
  item.text = qs(view->name);
  item.detail = qs(formatBytes(view->size));
  item.localPath = qs(view->localPath);
  item.isVideo = m.type == kVideo;
  return item;
}

}  // namespace

// Appends nothing when the message type does not fit the category. Recalled messages are not
// filtered here; the paging loop does that before calling.
void appendHistoryItems(const StoredMessage& m, const HistorySource& source, HistoryCategory category,
                        QList<HistoryItem>& out) {
  switch (category) {
    case HistoryCategory::All:
      return;
    case HistoryCategory::Files:
      if (m.type != kFile) return;
      if (auto item = mediaItem(m, source)) out.append(*item);
      return;
    case HistoryCategory::Media:
      if (m.type != kImage && m.type != kVideo) return;
      if (auto item = mediaItem(m, source)) out.append(*item);
      return;
    case HistoryCategory::Links: {
      if (m.type != kText) return;
      const QString text = qs(m.text);
      const QList<TextLink> links = findLinks(text);
      // Goes from the last link to the first to fit the newest-first list: a message with links A
      // then B gives B, A.
      for (auto it = links.crbegin(); it != links.crend(); ++it) {
        HistoryItem item;
        item.seq = m.seq;
        item.sendTimeMs = m.sendTimeMs;
        item.text = it->url;
        item.detail = text;
        out.append(item);
      }
      return;
    }
    case HistoryCategory::Date:
    case HistoryCategory::Members: {
      HistoryItem item;
      item.seq = m.seq;
      item.sendTimeMs = m.sendTimeMs;
      item.text = qs(m.text);
      item.senderId = qs(m.senderId);
      item.previewKey = QString::fromLatin1(previewKeyForType(m.type));
      out.append(item);
      return;
    }
  }
}

QList<HistoryItem> collectHistoryItems(const HistoryPageReader& readPage, const HistorySource& source,
                                       HistoryCategory category, int limit) {
  QList<HistoryItem> result;
  if (category == HistoryCategory::All || !readPage) return result;
  if (category == HistoryCategory::Members) category = HistoryCategory::Date;
  std::uint64_t beforeSeq = 0;
  int scanned = 0;
  while (scanned < limit) {
    const std::vector<StoredMessage> page = readPage(beforeSeq, kPageSize);
    if (page.empty()) break;
    std::uint64_t minSeq = 0;
    for (auto it = page.crbegin(); it != page.crend(); ++it) {
      if (it->seq == 0) continue;
      // Rows are sorted by send time, so the smallest seq can sit anywhere in the page; 0 means
      // none seen yet. Recalled rows count too, so the next page starts before them.
      minSeq = minSeq == 0 ? it->seq : std::min(minSeq, it->seq);
      if (!it->recalled) appendHistoryItems(*it, source, category, result);
    }
    // Ends at seq 1, on a page with no numbered row, or on one shorter than 500 rows. The limit
    // counts rows read, not items found: with 1000, two full pages end the loop.
    if (minSeq <= 1 || int(page.size()) < kPageSize) break;
    scanned += int(page.size());
    beforeSeq = minSeq;
  }
  return result;
}

QList<HistoryItem> collectHistoryItems(const HistorySource& source, const QString& convId, HistoryCategory category,
                                       int limit) {
  if (!source.store) return {};
  const std::string conv = convId.toStdString();
  MessageStore* store = source.store;
  return collectHistoryItems(
      [store, conv](std::uint64_t beforeSeq, int pageLimit) { return store->history(conv, beforeSeq, pageLimit); },
      source, category, limit);
}

}  // namespace pellumo::desktop
