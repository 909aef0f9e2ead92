#include "desktop/groups/panel/group_info_rows.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <climits>
#include <cmath>

namespace pellumo::desktop {

namespace {

QWidget* infoRow(const QString& key, QWidget* value, QWidget* parent, int bottom) {
  auto* row = new QWidget(parent);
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
  const int side = scaled >= double(INT_MAX) ? INT_MAX : (scaled <= 1.0 ? 1 : int(scaled));
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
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
