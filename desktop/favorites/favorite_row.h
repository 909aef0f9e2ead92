// One card of the favourites page: a saved message or a local note, with the time it is ordered
// by; the readings of a favourite's message that the cards and the page's actions share, and the
// order of the list.
#pragma once

#include <QList>
#include <QPixmap>
#include <QString>

#include <functional>
#include <vector>

#include "desktop/favorites/favorite_item.h"
#include "desktop/notes/note_records.h"

class QObject;

namespace pellumo::desktop {

// Categories of the page: 0 to 7 are the header tabs, 8 ("all") lives only in the side list.
inline constexpr int kFavCategoryRecent = 0;
inline constexpr int kFavCategoryNotes = 2;
inline constexpr int kFavCategoryAll = 8;

struct FavoriteRow {
  bool isNote = false;
  FavoriteItem favorite;
  Note note;
  qint64 timeMs = 0;
};

}  // namespace pellumo::desktop

Q_DECLARE_TYPEINFO(pellumo::desktop::FavoriteRow, Q_RELOCATABLE_TYPE);

namespace pellumo::desktop {

// The message's string "type"; empty when missing or not a string.
[[nodiscard]] QString favoriteMessageType(const FavoriteItem& item);
// "media"."file_id" as text; empty when missing or "0".
[[nodiscard]] QString favoriteMediaFileId(const FavoriteItem& item);
[[nodiscard]] bool categoryAccepts(const FavoriteItem& item, int category);
// The characters after the last dot of the name, upper case; empty without one.
[[nodiscard]] QString fileSuffixUpper(const QString& fileName);
// "media"."size": a decimal string or a number cut toward zero; 0 when unreadable.
[[nodiscard]] qint64 favoriteFileSize(const FavoriteItem& item);

// The rows of one category: favourites (already narrowed by search and tag, newest first) and the
// narrowed notes, merged by time, favourites first at equal times.
[[nodiscard]] QList<FavoriteRow> favoriteRows(const QList<FavoriteItem>& favorites, const QList<Note>& notes,
                                             int category);

// The same rows as places in the two lists: a list of any length is ordered without a copy of its
// records, and a row is made only when it is read.
class FavoriteRowOrder {
 public:
  FavoriteRowOrder() = default;
  FavoriteRowOrder(QList<FavoriteRef> favorites, QList<Note> notes, int category);

  [[nodiscard]] int size() const { return int(order_.size()); }
  [[nodiscard]] bool isEmpty() const { return order_.empty(); }
  [[nodiscard]] bool isNote(int row) const;
  // The row, made now; a default row outside the list.
  [[nodiscard]] FavoriteRow at(int row) const;

 private:
  struct Entry {
    qint64 timeMs;
    qsizetype index;  // favourites first, then notes
  };
  QList<FavoriteRef> favorites_;
  QList<Note> notes_;
  std::vector<Entry> order_;
};

// The central square of the picture, scaled to `side` logical pixels at `dpr` with rounded
// corners; null when the file is no readable image. Decodes near the target size through the
// picture reader; recent results are kept by path, modification time, file size, side and ratio.
// Given a `context`, a large picture is decoded on a worker instead: null now, and `later` runs
// with the result while the context lives.
[[nodiscard]] QPixmap roundedSquareThumb(const QString& path, int side, qreal dpr, QObject* context = nullptr,
                                         std::function<void(const QPixmap&)> later = {});
// The same picture from a full decode; the reference the scaled decode is measured against.
[[nodiscard]] QPixmap roundedSquareThumbFullDecode(const QString& path, int side, qreal dpr);
void clearRoundedSquareThumbCache();

}  // namespace pellumo::desktop
