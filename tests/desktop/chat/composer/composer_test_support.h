// Shared set-up for composer tests: the application, English texts and a private folder.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

#include "desktop/ui/i18n.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

inline const I18n& englishTexts() {
  static const I18n texts = [] {
    qtApp();
    I18n i18n;
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i18n;
  }();
  return texts;
}

inline QString testTmpRoot() {
  const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
  QDir().mkpath(root);
  return root;
}

// Lets queued calls that queue further calls run to their end.
inline void spinEvents(int rounds = 4) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

}  // namespace pellumo::desktop::test

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
