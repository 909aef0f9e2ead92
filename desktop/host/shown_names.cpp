/*
 * Walks a name by code point, drops unwanted controls and surplus combining marks, and copies the
 * rest unchanged. It also notes whether anything kept can be seen, since a name of spaces or
 * joiners alone must come back empty.
 */
#include "desktop/host/shown_names.h"

#include <QChar>

#include "core/util/invisible_controls.h"

namespace pellumo::desktop {
namespace {

bool isMark(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}

// Spaces, controls and format characters (the joiners among them) show nothing by themselves.
bool isVisible(char32_t c) {
  if (isMark(c)) return false;
  switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
      return false;
    default:
      return true;
  }
}

}  // namespace

QString shownName(const QString& name) {
  QString out;
  out.reserve(name.size());
  int marks = 0;
  bool visible = false;
  for (qsizetype i = 0; i < name.size();) {
    // A surrogate pair is judged and copied as one character; a lone surrogate passes as a single
    // unit, so the loop always advances.
    const bool pair = name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
    const qsizetype units = pair ? 2 : 1;
    const char32_t c = pair ? QChar::surrogateToUcs4(name.at(i), name.at(i + 1)) : name.at(i).unicode();
    const QStringView unit = QStringView(name).sliced(i, units);
    i += units;
    if (isShownNameControl(c)) continue;
    if (isMark(c)) {
      // The ninth mark in a row is the first one dropped. Skipped marks still count, so the stack
      // stays closed until another base character resets it.
      if (++marks > kMarksPerBase) continue;
    } else if (QChar::category(c) != QChar::Other_Format) {
      marks = 0;  // a joiner between marks does not start a new stack
    }
    visible = visible || isVisible(c);
    out.append(unit);
  }
  return visible ? out : QString();
}

}  // namespace pellumo::desktop
