#include "desktop/app/controller/people_wiring.h"

#include "desktop/app/controller/app_controller.h"

namespace pellumo::desktop {

PeopleWiring::PeopleWiring(AppController& controller) : controller_(controller) {}

PeopleWiring::~PeopleWiring() = default;

}  // namespace pellumo::desktop
