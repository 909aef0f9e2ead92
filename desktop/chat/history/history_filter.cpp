/*
 * Plain substring search that ignores letter case; wildcards have no meaning.
 */
#include "desktop/chat/history/history_filter.h"

namespace pellumo::desktop {

bool historyTextMatches(const QString& text, const QString& trimmedQuery) {
    return text.contains(trimmedQuery, Qt::CaseInsensitive);
}

}  // namespace pellumo::desktop
