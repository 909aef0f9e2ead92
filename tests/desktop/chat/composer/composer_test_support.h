// Shared set-up for composer tests: the application, English texts and a private folder.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

#include "desktop/ui/i18n.h"
#include "tests/support/english_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {

// Lets queued calls that queue further calls run to their end.
inline void spinEvents(int rounds = 4) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

}  // namespace pellumo::desktop::test

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
