// What the program does on its GUI thread, counted without a hook in the program: the texts it
// measures (calls of QFontMetrics, QFontMetricsF and QTextLayout from outside Qt GUI itself, and
// the characters they measured) and the bytes it writes to files. The test program that lists
// gui_thread_probes.cpp among its own sources (never through a library, whose object the linker
// may leave out) replaces those functions by ones that count and pass on to Qt's and the C
// library's own, found with dlsym; a program linked with ENABLE_EXPORTS keeps them visible to the
// libraries that call them.
#pragma once

#include <QtGlobal>

namespace pellumo::testing {

struct GuiThreadCounts {
  qint64 measures = 0;       // calls that measured a text
  qint64 measuredChars = 0;  // the characters they measured
  qint64 longestMeasured = 0;  // the longest text measured at once
  qint64 fileWrites = 0;     // writes to regular files
  qint64 fileBytes = 0;      // bytes of those writes
};

// The calling thread is the one counted from now on.
void markGuiThread();
// Whether the replacements are in place (the program's calls reach them); a test that cannot
// count says so instead of passing.
[[nodiscard]] bool guiThreadProbesWork();
[[nodiscard]] GuiThreadCounts guiThreadCounts();
void resetGuiThreadCounts();

}  // namespace pellumo::testing
