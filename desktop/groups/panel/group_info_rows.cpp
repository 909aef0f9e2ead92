/*
 * Builds the rows, dividers and letter tiles from which the information panels are put together.
 * The three row functions share infoRow, which lays out key and value and differs by bottom margin
 * and by the widget used as the row. The returned widgets belong to the given parent, and a value
 * widget moves into its row, so it is destroyed with it.
 */
#include "desktop/groups/panel/group_info_rows.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <climits>
#include <cmath>

namespace pellumo::desktop {

namespace {

// Clicks its button on a left click anywhere on the row, its key text included.
class ButtonRow : public QWidget {
 public:
  ButtonRow(QAbstractButton* button, QWidget* parent) : QWidget(parent), button_(button) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      // Accepting the press keeps the mouse with this row, so the matching release arrives here;
      // an ignored press would pass to the parent.
      event->accept();
      return;
    }
    QWidget::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // As with a plain button, letting go outside the row cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
      QWidget::mouseReleaseEvent(event);
      return;
    }
    event->accept();
    // The button may have been deleted apart from the row, which QPointer then reports as null.
    if (button_ && button_->isEnabled()) button_->click();
  }

 private:
  QPointer<QAbstractButton> button_;
};

// Takes a ready row from the caller, or makes a plain one when row is null.
QWidget* infoRow(const QString& key, QWidget* value, QWidget* parent, int bottom, QWidget* row = nullptr) {
  if (row == nullptr) row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, bottom);
  auto* label = new QLabel(key, row);
  label->setObjectName(QStringLiteral("groupInfoKey"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  layout->addWidget(label, 1);
  value->setParent(row);
  layout->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
  return row;
}

}  // namespace

QWidget* groupInfoRow(const QString& key, QWidget* value, QWidget* parent) { return infoRow(key, value, parent, 4); }

QWidget* groupInfoButtonRow(const QString& key, QAbstractButton* button, QWidget* parent) {
  return infoRow(key, button, parent, 4, new ButtonRow(button, parent));
}

QWidget* groupInfoHeadRow(const QString& key, QWidget* value, QWidget* parent) {
  return infoRow(key, value, parent, 0);
}

QFrame* groupInfoDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("groupInfoDivider"));
  line->setFixedHeight(1);
  return line;
}

QIcon letterTileIcon(const QString& text, const QColor& color, double ratio) {
  const double scaled = std::round(44.0 * ratio);
  // The range is checked before the cast, as converting a double beyond int is undefined. A ratio
  // of 1.5 gives 66 pixels, and a ratio of 0 still gives 1.
  const int side = scaled >= double(INT_MAX) ? INT_MAX : (scaled <= 1.0 ? 1 : int(scaled));
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  // Set before painting starts, so the code below draws in logical units, 0 to 44, at any ratio.
  pixmap.setDevicePixelRatio(ratio);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(QRectF(0, 0, 44, 44), 6, 6);
  QFont font = painter.font();
  font.setPixelSize(17);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 0, 44, 44), Qt::AlignCenter, text);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace pellumo::desktop
