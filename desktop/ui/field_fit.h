// Keeps a line edit as wide as the text it must show whole, so that its layout folds or widens
// instead of cutting a hint or a prefilled text.
#pragma once

#include <QString>

class QLineEdit;

namespace pellumo::desktop {

// From now on the field is at least as wide as `text` needs (its placeholder when `text` is empty),
// followed again after font and style changes; `limit` caps that width when above 0.
void keepTextWhole(QLineEdit* field, const QString& text = QString(), int limit = 0);

}  // namespace pellumo::desktop
