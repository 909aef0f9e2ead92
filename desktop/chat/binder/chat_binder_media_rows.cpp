// Media rows: their downloads and thumbnails, and opening a message.
#include "desktop/chat/binder/chat_binder.h"

namespace pellumo::desktop {}  // namespace pellumo::desktop
