// Rounds a host widget's corners by painting the surrounding colour over them, and draws a
// hairline at the edge of an optional companion widget.
#pragma once

#include <QPointer>
#include <QWidget>

#include "desktop/ui/edge_picture.h"

namespace pellumo::desktop {

class CornerMask : public QWidget {
  Q_OBJECT

 public:
  CornerMask(QWidget* host, QWidget* companion = nullptr);

  // Follows the host's geometry and visibility and stays above its siblings.
  void synchronise();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QPointer<QWidget> host_;
  QPointer<QWidget> companion_;
  EdgePicture pictures_;
};

}  // namespace pellumo::desktop
