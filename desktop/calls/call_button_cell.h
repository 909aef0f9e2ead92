// A round call button with its caption underneath, as both call windows show them.
#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace pellumo::desktop {

struct CallButtonCell {
  QWidget* cell = nullptr;
  QToolButton* button = nullptr;
};

struct CallButtonLook {
  QString styleSheet;  // for "QToolButton#callTap"
  int side = 56;
  int iconId = 0;
  int iconSize = 24;
  int widest = 78;  // the caption may widen the cell up to this
};

[[nodiscard]] CallButtonCell makeCallButtonCell(QWidget* parent, const QString& caption, const CallButtonLook& look);

}  // namespace pellumo::desktop
