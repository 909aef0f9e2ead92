// Rendering line icons into pixmaps, and keeping button and label icons in step with their widgets.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace pellumo::desktop {

// Icon `id` as a square pixmap of `size` logical pixels at `dpr`; unknown ids are transparent.
[[nodiscard]] QPixmap renderLineIcon(int id, int size, const QColor& color, qreal dpr, bool filled);

// Whether the drawing points along the reading direction (a chevron, a back or a forward arrow),
// so that a right-to-left page shows it mirrored.
[[nodiscard]] bool lineIconPointsAlongReading(int id);
// The icon as drawn in a page of `direction`: mirrored there when it points along the reading direction.
[[nodiscard]] QPixmap renderLineIconFor(int id, int size, const QColor& color, qreal dpr, bool filled,
                                        Qt::LayoutDirection direction);

// Icon-only face in the button's ButtonText colour, refreshed on palette, style, screen and direction
// changes (an icon pointing along the reading direction turns with its button). An invalid checkedColor lets the checked state use the palette colour too.
void setButtonLineIcon(QAbstractButton* button, int id, int size, const QColor& checkedColor = QColor());

// The icon as the label's pixmap, in colorSource's WindowText colour (colorSource may be the label),
// turned with the label's direction as a button's is.
void setLabelLineIcon(QLabel* label, int id, int size, QWidget* colorSource);

// The 16-pixel magnifier at the leading edge of search fields.
[[nodiscard]] QIcon searchLeadIcon(const QColor& color, qreal dpr, Qt::LayoutDirection direction, bool drawn);
// Adds the lead icon action once; later calls refresh it (after a palette change).
void installSearchLeadIcon(QLineEdit* edit, bool drawn);

// A pixmap at the right end of a list row; a null pixmap removes it.
void setTrailingIcon(QListWidget* list, QListWidgetItem* item, const QPixmap& pixmap);
[[nodiscard]] QPixmap trailingIconPixmap(QListWidget* list, QListWidgetItem* item);

// Video poster: the frame cropped to fill `size`, a play disc, and the duration at the bottom right.
[[nodiscard]] QPixmap videoThumbnailPixmap(const QImage& frame, QSize size, qreal dpr, const QString& duration);

// Device pixels for `logical` at `dpr`: rounded half away from zero, clamped to int.
[[nodiscard]] int lineIconDeviceSize(qreal logical, qreal dpr);

}  // namespace pellumo::desktop
