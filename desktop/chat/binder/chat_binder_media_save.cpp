// Saving files and selected media, voice playback and text recognition.
#include "desktop/chat/binder/chat_binder.h"

namespace pellumo::desktop {}  // namespace pellumo::desktop
