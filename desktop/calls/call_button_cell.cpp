#include "desktop/calls/call_button_cell.h"

#include <QColor>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {

CallButtonCell makeCallButtonCell(QWidget* parent, const QString& caption, const CallButtonLook& look) {
  auto* cell = new QWidget(parent);
  auto* button = new QToolButton(cell);
  button->setObjectName(QStringLiteral("callTap"));
  button->setFixedSize(look.side, look.side);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(look.styleSheet);
  setButtonLineIcon(button, look.iconId, look.iconSize, QColor(QStringLiteral("#1F2023")));

  auto* label = new QLabel(caption, cell);
  label->setObjectName(QStringLiteral("callCaption"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  // Up to `widest` the caption keeps to one line; past it the caption wraps, and the cell is never
  // narrower than the caption's longest word, which cannot break.
  label->ensurePolished();
  const int longestWord = label->minimumSizeHint().width();
  cell->setFixedWidth(std::max({look.side, longestWord, std::min(look.widest, label->sizeHint().width())}));

  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(button, 0, Qt::AlignHCenter);
  layout->addWidget(label);
  return {cell, button};
}

}  // namespace pellumo::desktop
