// The scratch root of a test run: PELLUMO_TEST_TMP, else the system temp folder.
#pragma once

#include <QDir>
#include <QString>

namespace pellumo::desktop::test {

inline QString testTmpRoot() {
  const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
  QDir().mkpath(root);
  return root;
}

}  // namespace pellumo::desktop::test
