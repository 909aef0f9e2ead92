// Rows of a list that are texts from outside (notices, comments): each row takes its direction, and
// with it its alignment, from its own first strong letter, as a message bubble's paragraph does; a
// row without one reads as the list's page does. For rows of text alone: a decoration or a check
// mark would move to the row's own leading side with it.
#pragma once

#include <QStyledItemDelegate>

namespace pellumo::desktop {

// No meta-object of its own: it only sets each row's direction and lays out and draws the row as
// QStyledItemDelegate does.
class OwnDirectionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace pellumo::desktop
