#include "desktop/app/shell/general_settings_apply.h"

#include "desktop/ui/general_settings.h"
#include "desktop/ui/theme_controller.h"

namespace pellumo::desktop {

void applyGeneralSettings(const GeneralSettings& settings, const GeneralSettingsTargets& targets) {
  if (!settings.isIdle()) return;
  if (targets.theme) targets.theme->setPreference(settings.theme());
  if (targets.setChatFontSize) targets.setChatFontSize(settings.chatFontSize());
  if (targets.setEmojiAutoplay) targets.setEmojiAutoplay(settings.emojiAutoplay());
  if (targets.setCompactList) targets.setCompactList(settings.convListMode() == QLatin1String("compact"));
}

}  // namespace pellumo::desktop
