/*
 * Counts code points by skipping the second half of each valid surrogate pair; a lone surrogate
 * counts as one.
 */
#include "desktop/ui/code_points.h"

namespace pellumo::desktop {

int codePointCount(const QString& text) {
  int count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

}  // namespace pellumo::desktop
