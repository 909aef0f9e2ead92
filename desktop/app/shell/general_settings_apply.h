// Puts the server-synchronised general settings into effect: theme, chat font size, emoji
// autoplay and the compact conversation list.
#pragma once

#include <QString>

#include <functional>

namespace pellumo::desktop {

class GeneralSettings;
class ThemeController;

// The widgets that take the values; a null hook is a widget that does not exist yet.
struct GeneralSettingsTargets {
  ThemeController* theme = nullptr;
  std::function<void(const QString& size)> setChatFontSize;  // message list and composer
  std::function<void(bool on)> setEmojiAutoplay;
  std::function<void(bool compact)> setCompactList;          // only while the main window exists
};

// Does nothing until the settings have loaded, nor while a save of them is in flight.
void applyGeneralSettings(const GeneralSettings& settings, const GeneralSettingsTargets& targets);

}  // namespace pellumo::desktop
