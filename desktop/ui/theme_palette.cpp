/*
 * Holds the built-in light and dark colours and turns them, with any overrides, into a
 * ThemePalette, a QPalette and readable text colours. The tables run in parallel: one index names
 * a field in kFields and its colour in kLight and kDark. themeColor() fills a palette from them,
 * lays the override table of that mode on top and carries some overrides to related fields.
 * Overrides are kept in static tables, so setThemeOverrides() affects only palettes built after
 * it.
 */
#include "desktop/ui/theme_palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pellumo::desktop {
namespace {

// Up to kTokenCoin, each name must stand at the same index as its field in kFields, because
// themeColor() pairs the two by position. Later names are not paired: "tabBar", for one, shares
// its index with navBarBg.
constexpr std::array<const char*, kThemeTokenCount> kTokenNames = {
    "brand",       "brandPressed", "brandLight",  "bgPage",       "bgCard",      "bgInput",
    "textPrimary", "textSecondary", "textTertiary", "divider",     "bubbleMine",  "bubbleOther",
    "danger",      "success",      "warning",     "coin",         "tabBar",      "voiceButton",
    "panelBg",     "searchBox",    "sectionHeader"};

using Field = QColor ThemePalette::*;

// The order is shared with kLight and kDark, so a field added or moved here must be added or moved
// in both. A list that is too short still compiles and leaves null entries at its end.
constexpr std::array<Field, kThemePaletteFieldCount> kFields = {
    &ThemePalette::brand,           &ThemePalette::brandPressed,     &ThemePalette::brandLight,
    &ThemePalette::bgPage,          &ThemePalette::bgCard,           &ThemePalette::bgInput,
    &ThemePalette::textPrimary,     &ThemePalette::textSecondary,    &ThemePalette::textTertiary,
    &ThemePalette::divider,         &ThemePalette::bubbleMine,       &ThemePalette::bubbleOther,
    &ThemePalette::danger,          &ThemePalette::success,          &ThemePalette::warning,
    &ThemePalette::coin,            &ThemePalette::navBarBg,         &ThemePalette::navIcon,
    &ThemePalette::listPaneBg,      &ThemePalette::chatPaneBg,       &ThemePalette::emojiPanelBg,
    &ThemePalette::emojiCategoryIcon, &ThemePalette::emojiPanelBorder, &ThemePalette::emojiPanelFg,
    &ThemePalette::placeholderText, &ThemePalette::headerDivider,    &ThemePalette::titleText,
    &ThemePalette::composerBorder,  &ThemePalette::sendDisabledBg,   &ThemePalette::sendDisabledText,
    &ThemePalette::badge,           &ThemePalette::mutedMark,        &ThemePalette::listRowHighlight,
    &ThemePalette::endMark,         &ThemePalette::groupLine,        &ThemePalette::favNewText,
    &ThemePalette::leadIcon,        &ThemePalette::listToolIcon,     &ThemePalette::chatToolIcon};

// Built-in colour texts, field by field; the light emoji category colour is set apart (translucent).
constexpr std::array<const char*, kThemePaletteFieldCount> kLight = {
    "#2D6AFF", "#1D4ED8", "#E8EFFF", "#EDEDED", "#FFFFFF", "#F7F7F7", "#1F2328", "#5F646D",
    "#61656D", "#EBEDF0", "#2D6AFF", "#FFFFFF", "#CB2A2A", "#047B3D", "#FFA940", "#F5A623",
    "#E4E3E2", "#686767", "#EEEEF0", "#FAFAFA", "#FAFAFA", "#000000", "#DDDDDD", "#F7F7F7",
    "#9F9FA5", "#F2F2F2", "#1A1A1B", "#DFDFDF", "#EDEDED", "#A5A5A5", "#D63A3A", "#A6A6A8",
    "#E4E4E6", "#E6E6E6", "#E7E7E8", "#1A1A1A", "#AFAFAF", "#494949", "#4C4C4C"};

// Same order as kLight: index 10 is bubbleMine, "#3A6FE8" here and "#2D6AFF" there.
constexpr std::array<const char*, kThemePaletteFieldCount> kDark = {
    "#2D6AFF", "#1D4ED8", "#1A2540", "#1E1E1F", "#2A2A2B", "#353536", "#E6E6E6", "#ABABAC",
    "#A5A5A6", "#353536", "#3A6FE8", "#2C2C2D", "#FF6F6F", "#2BD47D", "#FFB75E", "#FFC04D",
    "#494847", "#A4A3A3", "#2F2F30", "#1E1E1F", "#2A2A2B", "#A4A4A4", "#353536", "#353536",
    "#626263", "#252526", "#E0E0E4", "#353536", "#29292A", "#6A6A6A", "#D63A3A", "#6E6E6F",
    "#3A3A3B", "#363636", "#363636", "#E6E6E6", "#8E8E8F", "#ABABAB", "#A4A4A4"};

// Out of 255, so about 70% opaque.
constexpr int kLightEmojiCategoryAlpha = 178;

QHash<QString, QColor>& overrideTable(bool dark) {
  static QHash<QString, QColor> light;
  static QHash<QString, QColor> darkTable;
  return dark ? darkTable : light;
}

// Fields beyond the tokens that share a token's role follow its override.
void carryOverride(ThemePalette& p, const QHash<QString, QColor>& table, const char* name,
                   std::initializer_list<Field> targets, Field source) {
  // An invalid colour counts as no override, as it does in themeColor(), so the targets keep their
  // built-in colours.
  auto it = table.constFind(QLatin1String(name));
  if (it == table.constEnd() || !it->isValid()) return;
  for (Field target : targets) p.*target = p.*source;
}

}  // namespace

const QStringList& themeTokenNames() {
  static const QStringList names = [] {
    QStringList list;
    list.reserve(kThemeTokenCount);
    for (const char* name : kTokenNames) list.append(QString::fromLatin1(name));
    return list;
  }();
  return names;
}

ThemePalette themeColor(bool dark) {
  ThemePalette p;
  const auto& texts = dark ? kDark : kLight;
  for (int i = 0; i < kThemePaletteFieldCount; ++i) p.*kFields[i] = QColor(QLatin1String(texts[i]));
  if (!dark) p.emojiCategoryIcon.setAlpha(kLightEmojiCategoryAlpha);

  const QHash<QString, QColor>& table = overrideTable(dark);
  if (table.isEmpty()) return p;

  QHash<QString, Field> lookup;
  // Only these names can be overridden; an entry under another name finds no field below and is
  // ignored.
  for (int i = 0; i <= kTokenCoin; ++i) lookup.insert(QString::fromLatin1(kTokenNames[i]), kFields[i]);
  for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
    auto field = lookup.constFind(it.key());
    if (field == lookup.constEnd() || !it.value().isValid()) continue;
    p.*(*field) = it.value();
  }
  // The carrying runs after the loop because it copies from fields that must already hold their
  // overrides. It is tied to an override being present since the built-in values differ: the light
  // divider is "#EBEDF0" but emojiPanelBorder is "#DDDDDD", and both become red once "divider" is
  // overridden with red.
  carryOverride(p, table, "divider", {&ThemePalette::emojiPanelBorder, &ThemePalette::emojiPanelFg},
                &ThemePalette::divider);
  carryOverride(p, table, "bgCard", {&ThemePalette::emojiPanelBg}, &ThemePalette::bgCard);
  carryOverride(p, table, "textTertiary", {&ThemePalette::placeholderText}, &ThemePalette::textTertiary);
  carryOverride(p, table, "textPrimary", {&ThemePalette::titleText, &ThemePalette::favNewText},
                &ThemePalette::textPrimary);
  return p;
}

// Replaces both tables whole: a name absent from the new table returns to its built-in colour, and
// an empty table clears that mode.
void setThemeOverrides(const QHash<QString, QColor>& light, const QHash<QString, QColor>& dark) {
  overrideTable(false) = light;
  overrideTable(true) = dark;
}

QPalette applyThemePalette(const ThemePalette& p) {
  QPalette pal;
  auto set = [&pal](QPalette::ColorGroup group, QPalette::ColorRole role, const QColor& color) {
    pal.setBrush(group, role, QBrush(color, Qt::SolidPattern));
  };
  // The Disabled entries must be set after those for All, which write every group and would
  // overwrite them.
  const auto all = QPalette::All;
  set(all, QPalette::Window, p.bgPage);
  set(all, QPalette::WindowText, p.textPrimary);
  set(all, QPalette::Base, p.bgCard);
  set(all, QPalette::AlternateBase, p.bgInput);
  set(all, QPalette::Text, p.textPrimary);
  set(all, QPalette::PlaceholderText, p.textTertiary);
  set(all, QPalette::Button, p.bgInput);
  set(all, QPalette::ButtonText, p.textPrimary);
  set(all, QPalette::ToolTipBase, p.bgCard);
  set(all, QPalette::ToolTipText, p.textPrimary);
  set(all, QPalette::Highlight, p.brand);
  set(all, QPalette::HighlightedText, QColor(Qt::white));
  set(all, QPalette::Link, brandText(p));
  set(all, QPalette::Mid, p.divider);
  set(QPalette::Disabled, QPalette::Text, p.textTertiary);
  set(QPalette::Disabled, QPalette::WindowText, p.textTertiary);
  set(QPalette::Disabled, QPalette::ButtonText, p.textTertiary);
  return pal;
}

// Contrast ratio of two colours by relative luminance, the same in either order. It runs from 1
// for equal colours to 21 for black on white, (1 + 0.05) / (0 + 0.05). Alpha plays no part.
double textContrast(const QColor& a, const QColor& b) {
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const auto luminance = [&channel](const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the ink itself when it reaches the ratio on every ground, else the nearest lightness in
// one direction that does, with hue and saturation kept.
QColor readableInk(const QColor& ink, const QList<QColor>& grounds, double ratio) {
  const auto reads = [&grounds, ratio](const QColor& colour) {
    return std::all_of(grounds.begin(), grounds.end(), [&colour, ratio](const QColor& ground) { return textContrast(colour, ground) >= ratio; });
  };
  // The empty case must leave here, as the average below divides by the number of grounds.
  if (grounds.isEmpty() || reads(ink)) return ink;
  int sum = 0;
  for (const QColor& ground : grounds) sum += ground.lightness();
  // Moves away from the grounds' average lightness: 255 and 247 average 251, so the ink darkens;
  // 200 and 40 average 120, so it lightens.
  const int step = sum / grounds.size() > 127 ? -1 : 1;
  const QColor hsl = ink.toHsl();
  QColor shade = ink;
  for (int lightness = hsl.lightness() + step; lightness >= 0 && lightness <= 255; lightness += step) {
    shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
    if (reads(shade)) return shade;
  }
  // No lightness was enough: the last one tried, black or white, is returned although it misses
  // the ratio. If the ink already stood at that limit, it comes back unchanged.
  return shade;
}

// One brand shade has to read on all six surfaces. With the built-in colours their lightness
// averages about 245 in light mode, where any change darkens the brand colour, and about 41 in
// dark mode, where it lightens it.
QColor brandText(const ThemePalette& p) {
  return readableInk(p.brand, {p.bgPage, p.bgCard, p.bgInput, p.brandLight, p.listPaneBg, p.chatPaneBg});
}

// The alpha is 36 of 255, about 14%, and replaces the colour's own: "#2D6AFF" gives "rgba(45, 106,
// 255, 36)".
QString translucentRgba(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, 36)").arg(color.red()).arg(color.green()).arg(color.blue());
}

// The index follows kFields and must lie from 0 to kThemePaletteFieldCount - 1; it is not checked.
// The reference points into the palette passed in and lives no longer than it.
const QColor& themePaletteField(const ThemePalette& palette, int index) {
  return palette.*kFields[static_cast<std::size_t>(index)];
}

QColor& themePaletteField(ThemePalette& palette, int index) {
  return palette.*kFields[static_cast<std::size_t>(index)];
}

}  // namespace pellumo::desktop
