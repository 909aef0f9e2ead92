// One saved favourite: the record, the reading of the server's favourite object, the list order,
// the text that search matches and which favourites can become notes. Plain functions on values.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>

namespace pellumo::desktop {

// A default record (empty id) stands for no favourite at all.
struct FavoriteItem {
  QString id;
  QString convId;
  QString seq;          // the saved message's sequence, decimal text
  qint32 type = 0;      // the server's numeric favourite type
  QJsonObject message;  // the saved message in its JSON form
  QStringList tags;     // in the server's order
  qint64 version = 0;
  qint64 createdMs = 0;
  qint64 updatedMs = 0;
};

}  // namespace pellumo::desktop

// Lists of any length grow by moving their records' bytes, not each record.
Q_DECLARE_TYPEINFO(pellumo::desktop::FavoriteItem, Q_RELOCATABLE_TYPE);

namespace pellumo::desktop {

// A record as the service keeps it: listings of any length share the records, never copy them.
using FavoriteRef = std::shared_ptr<const FavoriteItem>;

// Every version, time and type value of the favourites protocol: a decimal string, or a number
// truncated toward zero; anything else reads as 0.
[[nodiscard]] qint64 favoriteInt64(const QJsonValue& value);

// An id-like value: a string unchanged, anything else as a whole number in decimal ("0" if none).
[[nodiscard]] QString favoriteIdText(const QJsonValue& value);

[[nodiscard]] FavoriteItem favoriteFromJson(const QJsonObject& object);

// Newest first; equal times by the greater id first.
[[nodiscard]] bool favoriteNewerFirst(const FavoriteItem& a, const FavoriteItem& b);

// The message's text, else a file's name, else empty.
[[nodiscard]] QString favoriteSearchText(const FavoriteItem& item);

[[nodiscard]] bool favoriteCanBecomeNote(const FavoriteItem& item);

}  // namespace pellumo::desktop
