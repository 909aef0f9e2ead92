// Theme packs: the colour file format and the archive rules.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pellumo::desktop {

using ColorTable = QHash<QString, QColor>;

struct ThemeColors {
    ColorTable light;
    ColorTable dark;
};

// A JSON object whose optional "light" and "dark" map known token names to "#rrggbb".
[[nodiscard]] std::optional<ThemeColors> parseThemeJson(const QByteArray& text);

// Fills `table` from theme[section]; false when the section is not an object or a known token is bad.
[[nodiscard]] bool parseColorSection(const QJsonObject& theme, const QString& section, ColorTable& table);

// token -> "#rrggbb" in lower case.
[[nodiscard]] QJsonObject colorsToJson(const ColorTable& table);

// Checks a theme archive whole and returns its colours; on refusal the reason goes to `error`.
[[nodiscard]] std::optional<ThemeColors> validateThemePack(const QString& zipPath, QString* error);

}  // namespace pellumo::desktop
