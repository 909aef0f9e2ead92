// The light and dark colour records every painter and the application style sheet draw from.
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace pellumo::desktop {

// Position in themeTokenNames(); the first 16 name the first 16 ThemePalette fields.
enum ThemeToken {
  kTokenBrand = 0,
  kTokenBrandPressed,
  kTokenBrandLight,
  kTokenBgPage,
  kTokenBgCard,
  kTokenBgInput,
  kTokenTextPrimary,
  kTokenTextSecondary,
  kTokenTextTertiary,
  kTokenDivider,
  kTokenBubbleMine,
  kTokenBubbleOther,
  kTokenDanger,
  kTokenSuccess,
  kTokenWarning,
  kTokenCoin,
  kTokenTabBar,
  kTokenVoiceButton,
  kTokenPanelBg,
  kTokenSearchBox,
  kTokenSectionHeader,
  kThemeTokenCount
};

// 39 colours in a fixed order; always fully set.
struct ThemePalette {
  QColor brand;
  QColor brandPressed;
  QColor brandLight;
  QColor bgPage;
  QColor bgCard;
  QColor bgInput;
  QColor textPrimary;
  QColor textSecondary;
  QColor textTertiary;
  QColor divider;
  QColor bubbleMine;
  QColor bubbleOther;
  QColor danger;
  QColor success;
  QColor warning;
  QColor coin;
  QColor navBarBg;
  QColor navIcon;
  QColor listPaneBg;
  QColor chatPaneBg;
  QColor emojiPanelBg;
  QColor emojiCategoryIcon;
  QColor emojiPanelBorder;
  QColor emojiPanelFg;
  QColor placeholderText;
  QColor headerDivider;
  QColor titleText;
  QColor composerBorder;
  QColor sendDisabledBg;
  QColor sendDisabledText;
  QColor badge;
  QColor mutedMark;
  QColor listRowHighlight;
  QColor endMark;
  QColor groupLine;
  QColor favNewText;
  QColor leadIcon;
  QColor listToolIcon;
  QColor chatToolIcon;
};

inline constexpr int kThemePaletteFieldCount = 39;

// The 21 token names a theme pack's colour tables may carry.
[[nodiscard]] const QStringList& themeTokenNames();

// Built-in values of the variant with the installed overrides applied; rebuilt on every call.
[[nodiscard]] ThemePalette themeColor(bool dark);

// Replaces both override tables whole; the caller re-applies the theme afterwards.
void setThemeOverrides(const QHash<QString, QColor>& light, const QHash<QString, QColor>& dark);

// The application palette for QApplication::setPalette.
[[nodiscard]] QPalette applyThemePalette(const ThemePalette& palette);

// "rgba(r, g, b, 36)": the colour's hue as a translucent style-sheet colour.
[[nodiscard]] QString translucentRgba(const QColor& color);

// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
[[nodiscard]] double textContrast(const QColor& a, const QColor& b);

// `ink` made readable as small text (4.5:1, or `ratio`) on every one of `grounds`: its hue and
// saturation kept, its lightness moved away from the grounds' only as far as needed; `ink` itself
// where it reads.
[[nodiscard]] QColor readableInk(const QColor& ink, const QList<QColor>& grounds, double ratio = 4.5);

// The brand's colour for text on the theme's surfaces (pages, cards, inputs, the brand's tint).
// Fills keep the brand itself, which white text reads on.
[[nodiscard]] QColor brandText(const ThemePalette& palette);

// Field i (0 to 38) of the record, in declaration order.
[[nodiscard]] const QColor& themePaletteField(const ThemePalette& palette, int index);
[[nodiscard]] QColor& themePaletteField(ThemePalette& palette, int index);

}  // namespace pellumo::desktop
