// What each wiring reaches of the others and of the shell, filled from the controller. A call that
// names a feature made later looks it up when it runs, so it reaches that feature all the same.
#pragma once

#include "desktop/app/controller/chat_neighbours.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/controller/shell_wiring.h"
#include "desktop/app/controller/token_wiring.h"
#include "desktop/app/controller/window_wiring.h"

namespace pellumo::desktop {

class AppController;

[[nodiscard]] WindowWiring::Neighbours windowNeighboursOf(AppController& app);
[[nodiscard]] ChatNeighbours chatNeighboursOf(AppController& app);
[[nodiscard]] FavoritesWiring::Neighbours favoritesNeighboursOf(AppController& app);
[[nodiscard]] NotesWiring::Neighbours notesNeighboursOf(AppController& app);
// Once the chats, the locks, the notes and the coins exist.
[[nodiscard]] MeWiring::Neighbours meNeighboursOf(AppController& app);
// Once the chats exist.
[[nodiscard]] PeopleWiring::Neighbours peopleNeighboursOf(AppController& app);
[[nodiscard]] ShellWiring::Neighbours shellNeighboursOf(AppController& app);
[[nodiscard]] TokenWiring::Neighbours tokenNeighboursOf(AppController& app);

}  // namespace pellumo::desktop
