// The frame of a titled list in the privacy pane: title, a column of rows, a status line under it.
#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace pellumo::desktop {

struct ListSectionParts {
  QVBoxLayout* rows = nullptr;
  QLabel* status = nullptr;  // plain text, hidden until there is something to say
};

// Lays out `section` (which must have no layout yet) and returns where its rows and status go.
[[nodiscard]] ListSectionParts buildListSection(QWidget* section, const QString& title, int topMargin);

}  // namespace pellumo::desktop
