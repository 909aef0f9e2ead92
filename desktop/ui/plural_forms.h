// A text's plural forms: one text per category of CLDR's plural rules ("zero", "one", "two", "few",
// "many", "other"), as a translation table gives them for a text with a count ("1 subscriber",
// "2 subscribers"). A table writes them as an object in place of the text; a table that writes a
// text still works, the one text then standing for every count.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pellumo::desktop {

using PluralForms = QList<std::pair<QString, QString>>;  // category, text

// The category the plural rules of an interface language (its code, "ar", "pt", "zh-CN") give a
// count, by CLDR's rules through ICU; "other" for a language the rules do not know.
[[nodiscard]] QString pluralCategory(const QString& language, qint64 count);

// The categories a language's rules tell apart, in CLDR's order ("zero" to "other"): "one" and
// "other" in English, all six in Arabic, "other" alone in Chinese.
[[nodiscard]] QStringList pluralCategories(const QString& language);

// Whether `name` is one of CLDR's six categories.
[[nodiscard]] bool isPluralCategory(const QString& name);

// The forms of a table's object as one stored text, which a table keeps in place of the text; none
// when the object names a category CLDR does not have, holds a value that is not a text, or has no
// "other" form.
[[nodiscard]] std::optional<QString> storedPluralForms(const QJsonObject& forms);
[[nodiscard]] QString storedPluralForms(const PluralForms& forms);

// Whether a stored text holds forms, and which.
[[nodiscard]] bool hasPluralForms(const QString& stored);
[[nodiscard]] PluralForms pluralForms(const QString& stored);

// The form of a category, or the "other" form where the text has none of its own; a text without
// forms as it is.
[[nodiscard]] QString pluralForm(const QString& stored, const QString& category);

}  // namespace pellumo::desktop
