// A list of people shown by id, named as the view paints their rows: a list of 100,000 members
// makes no row object and asks the names of the rows in view only.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "desktop/ui/lazy_names.h"

namespace pellumo::desktop {

class LazyNameListModel : public QAbstractListModel {
 public:
  // The text of a row from its list index and its shown name (one bounded line).
  using RowText = std::function<QString(qsizetype index, const QString& name)>;

  static constexpr int kIdRole = Qt::UserRole + 1;

  explicit LazyNameListModel(QObject* parent = nullptr);

  void setNames(LazyNames names, RowText rowText = {});
  // Only the rows whose name contains the query, ignoring case, in list order; an empty query shows all.
  // A search names every row it looks at: the user asked for it.
  void setFilter(const QString& query);
  // The names changed: the rows in view are named again when painted.
  void forgetNames();

  [[nodiscard]] const LazyNames& names() const { return names_; }
  // The list index a row shows.
  [[nodiscard]] qsizetype indexOfRow(int row) const;
  // Every row's text, as a reader of the whole list sees it (names every row).
  [[nodiscard]] QStringList rowTexts() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  LazyNames names_;
  RowText rowText_;
  bool filtered_ = false;
  QList<qsizetype> rows_;
};

}  // namespace pellumo::desktop
