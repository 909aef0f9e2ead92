#include "desktop/auth/pages/agreement_box.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace pellumo::desktop {

AgreementBox::AgreementBox(const QString& text, int width, QWidget* parent)
    : QCheckBox(parent), width_(width), label_(new QLabel(text, this)) {
  setAccessibleName(text);
  setFixedWidth(width_);
  label_->setWordWrap(true);
  // Presses on the text reach the box.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Room for the indicator that the check box paints at its leading edge.
  row->addSpacing(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 8);
  row->addWidget(label_, 1);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool AgreementBox::event(QEvent* event) {
  const bool handled = QCheckBox::event(event);
  if (layout() == nullptr) return handled;
  if (event->type() != QEvent::LayoutRequest && event->type() != QEvent::Show) return handled;
  // As tall as the wrapped text needs at the fixed width.
  const int height = std::max(layout()->heightForWidth(width_), QCheckBox::sizeHint().height());
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
  return handled;
}

bool AgreementBox::hitButton(const QPoint& pos) const { return QRect(0, 0, width(), height()).contains(pos); }

}  // namespace pellumo::desktop
