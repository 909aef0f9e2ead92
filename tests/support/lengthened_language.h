// Test languages that no user is offered: every text of a table made about 40 % longer, so that a
// page laid out for English shows where a longer language (German, French) would not fit. Each word
// grows by repeating some of its letters, Latin letters turn into accented ones (or into Arabic
// letters, for a right-to-left language built the same way), and a marker stands at each end, so a
// text cut at either end shows it. Placeholders ("{count}"), digits, spaces and punctuation stay.
#pragma once

#include <QHash>
#include <QString>

namespace pellumo::desktop::test {

enum class LengthenedScript { Latin, Arabic };

// The codes the test languages run under: a base code the program knows (its plural rules, its
// direction) and a region no language list holds.
inline constexpr const char* kLengthenedLatinCode = "en-XA";
inline constexpr const char* kLengthenedArabicCode = "ar-XB";

inline const QString kLengthenedStart = QStringLiteral("\u27E6");
inline const QString kLengthenedEnd = QStringLiteral("\u27E7");

[[nodiscard]] QString lengthenedText(const QString& text, LengthenedScript script);
// A table's texts lengthened; a text's plural forms each on its own.
[[nodiscard]] QHash<QString, QString> lengthenedTable(const QHash<QString, QString>& table, LengthenedScript script);

}  // namespace pellumo::desktop::test
