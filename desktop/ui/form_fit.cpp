#include "desktop/ui/form_fit.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace pellumo::desktop {
namespace {

// The widest label text that stays on one line above its field in the narrowest window.
constexpr int kShortText = 180;

class NarrowFormWrap : public QObject {
 public:
  NarrowFormWrap(QFormLayout* form, QWidget* host, int narrowWidth)
      : QObject(host), form_(form), host_(host), narrowWidth_(narrowWidth), widePolicy_(form->rowWrapPolicy()) {
    for (int row = 0; row < form->rowCount(); ++row) {
      QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
      if (auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr) labels_.append(label);
    }
    host->installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((watched == host_ || (viewport_ != nullptr && watched == viewport_)) && event->type() == QEvent::Resize) apply();
    return QObject::eventFilter(watched, event);
  }

 private:
  // Labels wrap. Above its field a label would take the narrow width a wrapping label asks for and
  // break even a short text: there it keeps at least the width of a short text.
  void apply() {
    if (form_.isNull()) return;
    const int width = room();
    const bool narrow = width < narrowWidth_ || !fitsBeside(width);
    const QFormLayout::RowWrapPolicy policy = narrow ? QFormLayout::WrapAllRows : widePolicy_;
    if (form_->rowWrapPolicy() != policy) form_->setRowWrapPolicy(policy);
    for (QLabel* label : std::as_const(labels_)) {
      if (label == nullptr) continue;
      // Set again on every pass: it makes the label measure its height anew for the new width.
      label->setWordWrap(true);
      const int text = label->fontMetrics().horizontalAdvance(label->text()) + 1;
      const int minimum = narrow ? std::min(text, kShortText) : 0;
      if (label->minimumWidth() != minimum) label->setMinimumWidth(minimum);
    }
  }

  // Whether every label, at the narrowest it breaks to (a script written without spaces breaks
  // nowhere), has room beside the widest field at its narrowest within the host's `width`.
  bool fitsBeside(int width) const {
    int label = 0;
    for (QLabel* each : labels_) {
      if (each != nullptr && !each->isHidden()) label = std::max(label, each->minimumSizeHint().width());
    }
    int field = 0;
    for (int row = 0; row < form_->rowCount(); ++row) {
      QLayoutItem* item = form_->itemAt(row, QFormLayout::FieldRole);
      if (item != nullptr && !item->isEmpty()) field = std::max(field, item->minimumSize().width());
    }
    const QMargins margins = host_->layout() != nullptr ? host_->layout()->contentsMargins() : QMargins();
    return label + std::max(0, form_->horizontalSpacing()) + field <= width - margins.left() - margins.right();
  }

  // The host's width, but no more than the scroll area it stands in shows: a host kept wide by its
  // own side-by-side rows would otherwise never let them stand above their fields, and standing
  // there they let it narrow again, one after the other without end.
  int room() {
    for (QWidget* up = host_->parentWidget(); up != nullptr; up = up->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(up);
      if (area == nullptr) continue;
      if (viewport_ != area->viewport()) {
        viewport_ = area->viewport();
        viewport_->installEventFilter(this);
      }
      return std::min(host_->width(), viewport_->width());
    }
    return host_->width();
  }

  QPointer<QFormLayout> form_;
  QWidget* host_;
  QPointer<QWidget> viewport_;
  int narrowWidth_;
  QFormLayout::RowWrapPolicy widePolicy_;
  QList<QPointer<QLabel>> labels_;
};

}  // namespace

void wrapFormWhenNarrow(QFormLayout* form, QWidget* host, int narrowWidth) {
  if (form == nullptr || host == nullptr) return;
  new NarrowFormWrap(form, host, narrowWidth);
}

}  // namespace pellumo::desktop
