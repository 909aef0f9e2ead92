// Rows and group headings of the settings window and its sections, styled by the style sheet.
#pragma once

#include <QString>

class QAbstractButton;
class QHBoxLayout;
class QLayout;
class QWidget;

namespace pellumo::desktop {

// A "settingsRow" widget holding `content` with 12 px above and below.
[[nodiscard]] QWidget* settingsRow(QLayout* content, QWidget* parent = nullptr);
// A "settingsGroupHead" with its "settingsGroupTitle" and, when given, a "contactSub" subtitle.
[[nodiscard]] QWidget* settingsGroupHead(const QString& title, QWidget* parent = nullptr,
                                         const QString& subtitle = QString());
// Sets "groupEnd" on each "settingsRow" of the layout: true on the last visible row of a group.
void markSettingsGroupEnds(QLayout* layout);
// The button's text as a word-wrapped "deviceName" label beside the button.
[[nodiscard]] QHBoxLayout* toggleRow(QAbstractButton* button, QWidget* parent = nullptr);

}  // namespace pellumo::desktop
