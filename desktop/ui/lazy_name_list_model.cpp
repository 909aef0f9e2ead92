/*
 * Serves a LazyNames list to item views, whole or filtered. While a filter is on, rows_ maps each
 * row to its list index; otherwise row and index are the same. Names are fetched in data(), so
 * painting alone decides which are asked.
 */
#include "desktop/ui/lazy_name_list_model.h"

#include <utility>

#include "desktop/host/text_bounds.h"

namespace pellumo::desktop {

LazyNameListModel::LazyNameListModel(QObject* parent) : QAbstractListModel(parent) {}

void LazyNameListModel::setNames(LazyNames names, RowText rowText) {
  beginResetModel();
  names_ = std::move(names);
  rowText_ = std::move(rowText);
  // rows_ holds indexes into the old list, so the filter can't outlive it.
  filtered_ = false;
  rows_.clear();
  endResetModel();
}

void LazyNameListModel::setFilter(const QString& query) {
  const QString lower = query.trimmed().toLower();
  beginResetModel();
  rows_.clear();
  // Kept apart from rows_, so a query without matches shows no rows instead of all.
  filtered_ = !lower.isEmpty();
  if (filtered_) {
    for (qsizetype i = 0; i < names_.size(); ++i) {
      if (names_.nameContains(i, lower)) rows_.append(i);
    }
  }
  endResetModel();
}

// A filter in force keeps its rows; only setFilter() searches again.
void LazyNameListModel::forgetNames() {
  names_.forget();
  const int rows = rowCount();
  if (rows > 0) emit dataChanged(index(0), index(rows - 1), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

qsizetype LazyNameListModel::indexOfRow(int row) const {
  if (row < 0 || row >= rowCount()) return -1;
  // With rows_ {4, 9}, row 1 is index 9.
  return filtered_ ? rows_.at(row) : qsizetype(row);
}

QStringList LazyNameListModel::rowTexts() const {
  QStringList texts;
  const int rows = rowCount();
  texts.reserve(rows);
  for (int row = 0; row < rows; ++row) texts.append(data(index(row), Qt::DisplayRole).toString());
  return texts;
}

int LazyNameListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(filtered_ ? rows_.size() : names_.size());
}

QVariant LazyNameListModel::data(const QModelIndex& index, int role) const {
  const qsizetype i = index.isValid() ? indexOfRow(index.row()) : -1;
  if (i < 0) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      // Only the shown text is cut; the filter searches the whole name.
      const QString name = clippedText(names_.name(i), kLineTextLimit);
      return rowText_ ? rowText_(i, name) : name;
    }
    case kIdRole: return names_.id(i);
    default: return {};
  }
}

}  // namespace pellumo::desktop
