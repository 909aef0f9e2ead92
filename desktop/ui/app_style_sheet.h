// The one application style sheet, generated from a theme palette.
#pragma once

#include <QString>

#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

// Every rule of the sheet, one per line; a pure function of the palette and the chat font table.
[[nodiscard]] QString buildAppStyleSheet(const ThemePalette& palette);

}  // namespace pellumo::desktop
