// The row forms of the information panels, and the letter tile that stands in for a missing avatar.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QFrame;
class QWidget;

namespace pellumo::desktop {

// Key text on the left (word-wrapped, stretching), the value widget on the right.
[[nodiscard]] QWidget* groupInfoRow(const QString& key, QWidget* value, QWidget* parent);
// A row that opens something: a click anywhere on it clicks its button.
[[nodiscard]] QWidget* groupInfoButtonRow(const QString& key, QAbstractButton* button, QWidget* parent);
// The same without bottom margin, for head rows that carry an edit button.
[[nodiscard]] QWidget* groupInfoHeadRow(const QString& key, QWidget* value, QWidget* parent);
[[nodiscard]] QFrame* groupInfoDivider(QWidget* parent);
// A 44 x 44 logical rounded tile in `color` with the text in white, at the device pixel ratio.
[[nodiscard]] QIcon letterTileIcon(const QString& text, const QColor& color, double ratio);

}  // namespace pellumo::desktop
