// The system colour scheme as Qt 6.4 can tell it: from the lightness of the platform palette.
#pragma once

#include <QObject>
#include <QPalette>

#include <functional>

namespace pellumo::desktop {

enum class ColorScheme { Unknown = 0, Light = 1, Dark = 2 };

// Stands in for the style hints' colour scheme: reports the platform scheme and its changes.
// Asking for a scheme is remembered but changes nothing, since the platform has no such switch.
class ColorSchemeSource : public QObject {
  Q_OBJECT

 public:
  explicit ColorSchemeSource(QObject* parent = nullptr);

  [[nodiscard]] ColorScheme colorScheme() const { return scheme_; }
  void setColorScheme(ColorScheme scheme);
  [[nodiscard]] ColorScheme requestedColorScheme() const { return requested_; }

  // Replaces where the system palette comes from (the platform theme by default) and re-reads it.
  void setSystemPaletteReader(std::function<QPalette()> reader);
  // Reads the palette again and emits colorSchemeChanged when the scheme differs.
  void refresh();

 signals:
  void colorSchemeChanged(pellumo::desktop::ColorScheme scheme);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] ColorScheme read() const;

  std::function<QPalette()> reader_;
  ColorScheme scheme_ = ColorScheme::Unknown;
  ColorScheme requested_ = ColorScheme::Unknown;
};

}  // namespace pellumo::desktop
