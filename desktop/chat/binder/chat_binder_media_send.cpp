// Sending stickers, voice and files, and what becomes of their transfers.
#include "desktop/chat/binder/chat_binder.h"

namespace pellumo::desktop {}  // namespace pellumo::desktop
