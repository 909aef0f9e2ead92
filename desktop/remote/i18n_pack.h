// Translation packs: the text table format and the archive rules.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellumo::desktop {

using TextTable = QHash<QString, QString>;
using LanguageTables = QHash<QString, TextTable>;

// The 14 interface language codes a pack may carry.
[[nodiscard]] const QStringList& packLanguageCodes();

// A JSON object whose every value is a string, or the plural forms of a text with a count (an object
// of CLDR's categories, "other" among them, each a string).
[[nodiscard]] std::optional<TextTable> parseTextTable(const QByteArray& text);

// Checks a translation archive whole and returns its tables; on refusal the reason goes to `error`.
[[nodiscard]] std::optional<LanguageTables> validateI18nPack(const QString& zipPath, QString* error);

}  // namespace pellumo::desktop
