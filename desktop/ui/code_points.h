// Text limits of the service count Unicode code points, not UTF-16 units.
#pragma once

#include <QString>

namespace pellumo::desktop {

// Unicode code points; a surrogate pair counts once.
[[nodiscard]] int codePointCount(const QString& text);

}  // namespace pellumo::desktop
