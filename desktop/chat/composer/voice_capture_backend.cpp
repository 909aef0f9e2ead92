/*
 * Maps a recording format to its file extension and MIME type; whatever is not Mpeg4Aac counts as
 * Ogg.
 */
#include "desktop/chat/composer/voice_capture_backend.h"

namespace pellumo::desktop {

QString voiceFormatExtension(VoiceFormat format) {
  return format == VoiceFormat::Mpeg4Aac ? QStringLiteral(".m4a") : QStringLiteral(".ogg");
}

QString voiceFormatMime(VoiceFormat format) {
  return format == VoiceFormat::Mpeg4Aac ? QStringLiteral("audio/mp4") : QStringLiteral("audio/ogg");
}

}  // namespace pellumo::desktop
