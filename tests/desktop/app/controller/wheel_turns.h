// Wheel turns over the program's drop-downs, spin boxes and sliders, and what they show: the
// controller tests of the settings pages and of the dialogs turn the wheel the same way.
#pragma once

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>

#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

// What a drop-down, spin box or slider shows.
inline QString controlValueOf(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) return QString::number(combo->currentIndex());
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) return spin->text();
  if (auto* slider = qobject_cast<QAbstractSlider*>(control)) return QString::number(slider->value());
  return {};
}

// A wheel turn over the middle of the control, as Qt hands it on.
inline void turnWheelOverControl(QWidget* control, int delta) {
  const QPointF at(control->width() / 2.0, control->height() / 2.0);
  QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(control, &wheel);
}

// Down, up and down again: a value at either end of its range would still move.
inline void turnWheelBackAndForthOver(QWidget* control) {
  turnWheelOverControl(control, -120);
  turnWheelOverControl(control, 120);
  turnWheelOverControl(control, -120);
}

// The requests that change something at the service, as "METHOD path".
inline QStringList writeRequestsTo(const testing::TestPeer& peer) {
  QStringList writes;
  for (const testing::PeerRequest& request : peer.requests()) {
    if (request.method != "GET") writes << QString::fromUtf8(request.method + ' ' + request.path);
  }
  return writes;
}

}  // namespace pellumo::desktop::test
