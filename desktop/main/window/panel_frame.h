#pragma once

#include <QWidget>

#include "desktop/ui/edge_picture.h"

namespace pellumo::desktop {

// The soft outline around the rounded panel that holds the splitter (the layout's first item).
// The panel's widgets cover its inside, so only the edges around it are drawn.
class PanelFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  EdgePicture outline_;
};

}  // namespace pellumo::desktop
