// Small widgets the login window's pages build alike.
#pragma once

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QWidget;

namespace pellumo::desktop {

// The width of the login pages' fields and field rows.
inline constexpr int kLoginFieldWidth = 260;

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
// Accounts and numbers are typed left to right, aligned to the reading side of a right-to-left window.
void makeLeftToRight(QLineEdit* field);

}  // namespace pellumo::desktop
