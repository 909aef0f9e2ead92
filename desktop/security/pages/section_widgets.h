// Small pieces the security sections share.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace pellumo::desktop {

// A word-wrapped plain-text label with the style sheet's object name.
[[nodiscard]] QLabel* wrappedPlainLabel(const QString& text, const char* objectName, QWidget* parent);

// The field in a box of its own under its caption, which wraps: a caption as long as "leave blank if
// none set" would be cut as a placeholder in a narrow pane, or widen the pane. Showing or hiding the
// box shows or hides both.
[[nodiscard]] QWidget* captionedField(QLineEdit* field, const QString& caption);

// A Yes/Cancel question whose default is Cancel; true on Yes.
[[nodiscard]] bool askYesOrCancel(QWidget* parent, const QString& title, const QString& text);

}  // namespace pellumo::desktop
