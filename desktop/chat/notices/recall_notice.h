// The line that replaces a recalled message, from the signed-in user's point of view.
#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace pellumo::desktop {

// Translation with named placeholder values; callers answer an empty text for an untranslated key.
using RecallTranslate = std::function<QString(const QString& key, const QHash<QString, QString>& args)>;
using RecallNameOf = std::function<QString(const QString& userId)>;

// Who recalled the message and, for an administrator's recall, whose message it was. An empty
// recalledBy counts as a recall by the sender. An empty result means no translation was found.
[[nodiscard]] QString recallNoticeText(const QString& senderId, const QString& recalledBy, const QString& selfId,
                                       const RecallTranslate& tr, const RecallNameOf& nameOf,
                                       const QString& youText);

}  // namespace pellumo::desktop
