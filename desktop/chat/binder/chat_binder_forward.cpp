// Forwarding one by one and merged, the merged-record viewer and favourites delivery.
#include "desktop/chat/binder/chat_binder.h"

namespace pellumo::desktop {}  // namespace pellumo::desktop
