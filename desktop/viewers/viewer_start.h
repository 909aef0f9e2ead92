// What the viewers need once per process before any picture opens.
#pragma once

namespace pellumo::desktop {

// Removes edited copies older than a day. Qt's decode allocation limit stays at its default: the
// viewer decodes every picture within budgets of its own.
void prepareViewers();

}  // namespace pellumo::desktop
