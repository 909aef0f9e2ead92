// Small pieces the security sections share.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace pellumo::desktop {

// A word-wrapped plain-text label with the style sheet's object name.
[[nodiscard]] QLabel* wrappedPlainLabel(const QString& text, const char* objectName, QWidget* parent);

// A Yes/Cancel question whose default is Cancel; true on Yes.
[[nodiscard]] bool askYesOrCancel(QWidget* parent, const QString& title, const QString& text);

}  // namespace pellumo::desktop
