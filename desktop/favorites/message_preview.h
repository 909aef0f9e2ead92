// One line that describes a stored chat message outside its chat (favourite cards, the favourite
// picker, the pinned-message bar), in the words of the conversation list.
#pragma once

#include <QJsonObject>
#include <QString>

#include "desktop/favorites/favorite_item.h"

namespace pellumo::desktop {

class I18n;

inline constexpr int kMessagePreviewMaxLength = 80;

// Plain text is simplified and cut to `maxLength` UTF-16 units (never inside a surrogate pair);
// labelled kinds ("[File] {name}", system notices) are not cut.
[[nodiscard]] QString messagePreviewText(const QJsonObject& message, const I18n& i18n, int maxLength);
[[nodiscard]] QString favoritePreviewText(const FavoriteItem& item, const I18n& i18n);

// The time of a favourite: the time of day today, "yesterday", else the date (with the year when
// it is not this year's).
[[nodiscard]] QString favoriteTimeLabel(qint64 timeMs, qint64 nowMs, const I18n& i18n);

}  // namespace pellumo::desktop
