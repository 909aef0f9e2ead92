// Flat text buttons used as tabs: the checked one is drawn bolder (#historyTab).
#pragma once

class QPushButton;

namespace pellumo::desktop {

// Keeps room for the bolder checked text, so a tab's text is never cut when it becomes checked.
void reserveBoldWidth(QPushButton* button);

}  // namespace pellumo::desktop
