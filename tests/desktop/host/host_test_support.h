// Shared pieces of the host tests: the program's one application (qtApp) and scratch folders.
#pragma once

#include <QDir>
#include <QString>
#include <QUuid>

#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

// A new empty folder under PELLUMO_TEST_TMP (or the system's temp folder).
inline QString scratchDir(const QString& name) {
  const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
  const QString dir = root + QStringLiteral("/host-") + name + QLatin1Char('-') +
                      QUuid::createUuid().toString(QUuid::Id128).left(12);
  QDir().mkpath(dir);
  return dir;
}

}  // namespace pellumo::desktop::test
