// Where every shown widget of a page sits, to compare the page with itself after a dialog it opened
// has closed: a page that lays itself out again around a hidden or emptied part (its title sliding
// to the middle, its field to the bottom) has changed although nothing on it was meant to.
#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace pellumo::desktop::test {

class LayoutSnapshot {
 public:
  explicit LayoutSnapshot(QWidget& root);

  // The shown widgets that moved, changed size, appeared or went since the snapshot, the outermost
  // of each change only, with where they sit. Empty when the page is as it was.
  [[nodiscard]] QStringList changes(QWidget& root) const;

 private:
  struct Place {
    QPointer<QWidget> widget;
    QString path;
    QRect rect;
  };
  QList<Place> places_;
};

}  // namespace pellumo::desktop::test
