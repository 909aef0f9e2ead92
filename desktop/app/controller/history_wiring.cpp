// The chat history browser, jumping to a message, favourites from chats and the providers of
// forward targets and history search.
#include "desktop/app/controller/app_controller.h"

namespace pellumo::desktop {}  // namespace pellumo::desktop
