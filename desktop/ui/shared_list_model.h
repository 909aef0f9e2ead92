// Rows over a list that another object holds and replaces as a whole on a reload, changing its
// rows in place otherwise: the model keeps no copy and never walks the list.
#pragma once

#include <QAbstractListModel>
#include <QList>

namespace pellumo::desktop {

template <class Row>
class SharedListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent) const override {
    const QList<Row>* rows = heldRows();
    return parent.isValid() || rows == nullptr ? 0 : int(rows->size());
  }

  // After the holder changed: a new list resets the rows, the same list only repaints them.
  void sync() {
    const QList<Row>* rows = heldRows();
    if (rows != nullptr && rows->constData() == shownData_ && rows->size() == shownSize_) {
      if (shownSize_ > 0) emit dataChanged(index(0), index(int(shownSize_) - 1));
      return;
    }
    beginResetModel();
    remember();
    endResetModel();
  }

 protected:
  // The holder's present list; null without one.
  [[nodiscard]] virtual const QList<Row>* heldRows() const = 0;

  // The row an index shows; null outside the list.
  [[nodiscard]] const Row* rowAt(const QModelIndex& index) const {
    const QList<Row>* rows = heldRows();
    if (rows == nullptr || !index.isValid() || index.row() >= rows->size()) return nullptr;
    return &rows->at(index.row());
  }

  // Takes the present list as the one shown; a subclass's constructor calls it.
  void remember() {
    const QList<Row>* rows = heldRows();
    shownData_ = rows != nullptr ? rows->constData() : nullptr;
    shownSize_ = rows != nullptr ? rows->size() : 0;
  }

 private:
  const Row* shownData_ = nullptr;
  qsizetype shownSize_ = 0;
};

}  // namespace pellumo::desktop
