// Local file names built from text that other people chose (file ids and names in messages).
#pragma once

#include <QString>

namespace pellumo::desktop {

// One harmless path component: separators, reserved characters and control characters become "_";
// an empty result, "." and ".." become "file"; at most 120 UTF-16 code units are kept.
[[nodiscard]] QString sanitizeFileName(const QString& text);

}  // namespace pellumo::desktop
