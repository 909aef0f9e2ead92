/*
 * Lets a builder replace what accepting a text input dialog does, with QInputDialog's own closing
 * as the fallback.
 */
#include "desktop/ui/info_text_dialog.h"

namespace pellumo::desktop {

InfoTextDialog::InfoTextDialog(QWidget* parent) : QInputDialog(parent) {}

void InfoTextDialog::accept() {
    if (!isEnabled()) return;
    if (!acceptHandler) {
        QInputDialog::accept();
        return;
    }
    acceptHandler();
}

}  // namespace pellumo::desktop
