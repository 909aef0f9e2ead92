// Small widgets the login window's pages build alike.
#pragma once

#include <QStringList>

#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QWidget;

namespace pellumo::desktop {

// The width of the login pages' fields and field rows.
inline constexpr int kLoginFieldWidth = 260;
// The widest a form grows to put a field and its button on one line: what the login window's usual
// width leaves inside its margins.
inline constexpr int kWidestLoginForm = 380;

// A flat text button styled as a link.
[[nodiscard]] QPushButton* makeLinkButton(const QString& text, QWidget* parent);
// A centred label with the given object name.
[[nodiscard]] QLabel* makeCentredLabel(const QString& text, const char* objectName, bool wrap, QWidget* parent);
// A password field of the field width.
[[nodiscard]] QLineEdit* makePasswordField(const QString& placeholder, QWidget* parent);
// A row of the field width with a margin-less horizontal layout, returned through `layout`.
[[nodiscard]] QWidget* makeFixedRow(QWidget* parent, QHBoxLayout** layout);
// The width `field` needs to show `text` whole, with its frame, padding and margins.
[[nodiscard]] int fieldWidthFor(QLineEdit* field, const QString& text);
// The width of a page's fields and rows: the field width, or what the widest of `needs` asks for
// where a translation is longer.
[[nodiscard]] int formWidthFor(std::initializer_list<int> needs);
// A row of the code field and the button that sends the code. The field keeps room for its
// placeholder whole and the button for the longest of `buttonTexts` (its countdown), so the row
// keeps its shape while the button counts down.
[[nodiscard]] QWidget* makeCodeRow(QLineEdit* field, QPushButton* button, const QStringList& buttonTexts, QWidget* parent);
// The form width that also holds the code row on one line, where that stays within
// `kWidestLoginForm`; else `width`, and the row folds.
[[nodiscard]] int widthForCodeRow(QWidget* row, int width);
// Gives a code row its width: field and button stand on one line where they fit it, else the
// button goes under the field at the trailing side.
void fitCodeRow(QWidget* row, int width);
// Accounts and numbers are typed left to right, aligned to the reading side of a right-to-left window.
void makeLeftToRight(QLineEdit* field);

}  // namespace pellumo::desktop
