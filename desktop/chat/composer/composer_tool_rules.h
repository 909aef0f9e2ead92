// Which composer tools a conversation offers, by its kind and the feature switches.
#pragma once

#include <QString>

namespace pellumo::desktop {

// The chat with oneself: "s_" + u + "_" + u for an all-digit user id u.
[[nodiscard]] bool isSelfChatId(const QString& convId);

struct ComposerToolInputs {
  QString convId;
  bool ready = false;  // the composer input is shown
  bool stickersEnabled = false;
  bool coinsEnabled = false;
  bool voiceCallsEnabled = false;
  bool groupCallsEnabled = false;
  bool videoCallsEnabled = false;
};

struct ComposerToolVisibility {
  bool redPacket = false;
  bool transfer = false;
  bool sticker = false;
  bool voiceCall = false;
  bool videoCall = false;
  friend bool operator==(const ComposerToolVisibility&, const ComposerToolVisibility&) = default;
};

[[nodiscard]] ComposerToolVisibility composerToolVisibility(const ComposerToolInputs& in);

}  // namespace pellumo::desktop
