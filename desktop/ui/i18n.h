#pragma once

#include <QHash>
#include <QString>

namespace pellumo::desktop {

// Every text the user sees comes from here: dotted keys looked up through a fixed chain of tables
// (remote overrides, the translation pack, the built-in tables of the language and of zh-CN).
// A plain value: the start-up code loads one instance and hands it out as a const reference.
class I18n {
public:
    bool load(const QString& language, const QString& dir);

    // A text with plural forms gives its "other" form here; a count chooses its form below.
    [[nodiscard]] QString tr(const QString& key, const QHash<QString, QString>& args = {}) const;
    // The form of the text that the current language's plural rules give `count` (its "other" form
    // where the table has none for that count; a text without forms as it is), filled from `args`.
    [[nodiscard]] QString trCount(const QString& key, qint64 count, const QHash<QString, QString>& args = {}) const;
    [[nodiscard]] QString errorText(int code) const;

    // A member whose value is an object of plural forms is kept as the forms' stored text.
    static bool loadTable(const QString& path, QHash<QString, QString>& table);

    QString language;
    QHash<QString, QString> languageTable;
    QHash<QString, QString> baseTable;
    QHash<QString, QString> languagePending;
    QHash<QString, QString> basePending;
    QHash<QString, QString> remoteTexts;
    QHash<QString, QHash<QString, QString>> packTables;

private:
    [[nodiscard]] QString lookup(const QString& key) const;
};

// The text followed by a count in parentheses, written the way the current language writes it.
[[nodiscard]] QString appendCountSuffix(const I18n& i18n, const QString& text, qint64 count);

}  // namespace pellumo::desktop
