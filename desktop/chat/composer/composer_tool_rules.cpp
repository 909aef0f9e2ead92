/*
 * Sorts a chat id into self, peer or group by its prefix, then offers each tool only where the
 * kind, the ready flag and that tool's switch all agree.
 */
#include "desktop/chat/composer/composer_tool_rules.h"

#include "core/models/conv_ids.h"

namespace pellumo::desktop {

bool isSelfChatId(const QString& convId) {
  // The user id is the part between the first two underscores: "s_42_42" gives "42". Without a
  // second underscore it is the rest, and isSelfConv decides.
  const qsizetype first = convId.indexOf(u'_');
  if (first < 0) return false;
  const qsizetype second = convId.indexOf(u'_', first + 1);
  const QString user = second < 0 ? convId.mid(first + 1) : convId.mid(first + 1, second - first - 1);
  return isSelfConv(convId.toStdString(), user.toStdString());
}

ComposerToolVisibility composerToolVisibility(const ComposerToolInputs& in) {
  const bool self = isSelfChatId(in.convId);
  const bool peer = in.convId.startsWith(QLatin1String("s_")) && !self;
  const bool group = in.convId.startsWith(QLatin1String("g_"));
  const bool calls = (peer && in.voiceCallsEnabled) || (group && in.groupCallsEnabled);
  ComposerToolVisibility out;
  out.redPacket = in.coinsEnabled && in.ready && (peer || group);
  out.transfer = in.coinsEnabled && in.ready && peer;
  out.sticker = in.stickersEnabled && in.ready && (peer || self || group);
  out.voiceCall = in.ready && calls;
  // Video also needs the chat kind's own call switch.
  out.videoCall = in.ready && in.videoCallsEnabled && calls;
  return out;
}

}  // namespace pellumo::desktop
