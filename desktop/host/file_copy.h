// Replacing a file with a copy of another without ever leaving a half-written or lost target.
#pragma once

#include <QString>

namespace pellumo::desktop {

// False when a path is empty or the source is not a readable file; true without touching anything
// when both name the same file. Otherwise streams the source into a temporary file beside the target
// and renames it over the target only when everything was written, so a failed copy keeps the old one.
[[nodiscard]] bool copyFileReplacing(const QString& source, const QString& target);

}  // namespace pellumo::desktop
