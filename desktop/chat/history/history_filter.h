// The text filter of the chat-history dialog's files, media and links tabs.
#pragma once

#include <QList>
#include <QString>

namespace pellumo::desktop {

// Whether an item's text matches an already trimmed, non-empty query (any letter case).
[[nodiscard]] bool historyTextMatches(const QString& text, const QString& trimmedQuery);

// The items whose `text` contains the trimmed query, in their order and copied whole; a blank query
// returns the list itself.
template <typename Item>
[[nodiscard]] QList<Item> filterHistoryItems(const QList<Item>& items, const QString& query) {
    const QString q = query.trimmed();
    if (q.isEmpty()) return items;
    QList<Item> out;
    for (const Item& item : items)
        if (historyTextMatches(item.text, q)) out.append(item);
    return out;
}

}  // namespace pellumo::desktop
