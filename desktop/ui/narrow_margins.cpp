/*
 * Switches the margins of up to two layouts as a watched widget crosses a width limit. An event
 * filter checks the width at each resize and applies the narrow or the wide set. The wide set is
 * read from the layouts during the call, so their normal margins must be set before it.
 */
#include "desktop/ui/narrow_margins.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QWidget>

namespace pellumo::desktop {
namespace {

struct SideMargins {
  // Becomes null if the layout is deleted before the watched widget, and apply then does nothing.
  QPointer<QLayout> layout;
  QMargins wide;
  QMargins narrow;

  void apply(bool isNarrow) const {
    if (layout.isNull()) return;
    const QMargins wanted = isNarrow ? narrow : wide;
    if (layout->contentsMargins() != wanted) layout->setContentsMargins(wanted);
  }
};

class NarrowMargins : public QObject {
 public:
  // The watched widget owns the filter, so watched_ stays valid for the filter's working life.
  NarrowMargins(QWidget* watched, int narrowWidth, SideMargins outer, SideMargins inner)
      : QObject(watched), watched_(watched), narrowWidth_(narrowWidth), outer_(outer), inner_(inner) {
    watched->installEventFilter(this);
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == watched_ && event->type() == QEvent::Resize) {
      // The limit itself counts as wide: with 600, a width of 599 is narrow and 600 is not.
      const bool narrow = watched_->width() < narrowWidth_;
      outer_.apply(narrow);
      inner_.apply(narrow);
    }
    return QObject::eventFilter(object, event);
  }

 private:
  QWidget* watched_;
  int narrowWidth_;
  SideMargins outer_;
  SideMargins inner_;
};

// Only the sides change: margins of 24, 12, 24, 16 with a narrow value of 8 become 8, 12, 8, 16.
SideMargins sideMargins(QLayout* layout, int narrow) {
  const QMargins wide = layout != nullptr ? layout->contentsMargins() : QMargins();
  return SideMargins{layout, wide, QMargins(narrow, wide.top(), narrow, wide.bottom())};
}

}  // namespace

void narrowMarginsBelow(QWidget* watched, int narrowWidth, QLayout* outer, int outerNarrow, QLayout* inner,
                        int innerNarrow) {
  if (watched == nullptr) return;
  new NarrowMargins(watched, narrowWidth, sideMargins(outer, outerNarrow), sideMargins(inner, innerNarrow));
}

void narrowMarginsBelow(QWidget* watched, int narrowWidth, QLayout* outer, const QMargins& outerNarrow, QLayout* inner,
                        int innerNarrow) {
  if (watched == nullptr) return;
  // The 0 is overwritten on the next line; this call serves to record the wide margins.
  SideMargins whole = sideMargins(outer, 0);
  whole.narrow = outerNarrow;
  new NarrowMargins(watched, narrowWidth, whole, sideMargins(inner, innerNarrow));
}

}  // namespace pellumo::desktop
