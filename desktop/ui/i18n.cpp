/*
 * Loads JSON tables of interface texts and answers dotted keys from them. load() refills the
 * tables of the chosen language and of zh-CN and leaves remoteTexts and packTables as they are.
 * Every reading goes through lookup(), where the first table with a non-empty text wins; tr() and
 * trCount() then reduce a stored set of plural forms to one text and fill its {name} placeholders.
 * A key found nowhere comes back as itself, which errorText() uses to notice a missing text.
 */
#include "desktop/ui/i18n.h"

#include "desktop/ui/plural_forms.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace pellumo::desktop {

namespace {

const QString kBaseLanguage = QStringLiteral("zh-CN");
const QString kPendingDir = QStringLiteral(":/i18n_pending/");

const QRegularExpression& placeholderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    return pattern;
}

// Looks a key up in one table; an empty text counts as missing.
const QString* findNonEmpty(const QHash<QString, QString>& table, const QString& key)
{
    const auto it = table.constFind(key);
    if (it == table.constEnd() || it->isEmpty())
        return nullptr;
    return &*it;
}

const QString* findInPack(const QHash<QString, QHash<QString, QString>>& packs, const QString& language,
                          const QString& key)
{
    const auto pack = packs.constFind(language);
    if (pack == packs.constEnd())
        return nullptr;
    return findNonEmpty(*pack, key);
}

// One pass over the original text, so braces inside an inserted value are not filled again. "Hi
// {name}, {x}" with only name=Al gives "Hi Al, {x}".
QString fillPlaceholders(const QString& text, const QHash<QString, QString>& args)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    auto matches = placeholderPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const auto value = args.constFind(match.captured(1));
        // An unknown placeholder leaves `copied` where it was, so it goes out unchanged with the
        // next stretch of plain text.
        if (value == args.constEnd())
            continue;
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += *value;
        copied = match.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

}  // namespace

// The result tells whether the chosen language's own table has entries. Missing pending tables
// don't change it, nor does a missing zh-CN table when another language is chosen.
bool I18n::load(const QString& lang, const QString& dir)
{
    language = lang;
    languageTable.clear();
    baseTable.clear();
    languagePending.clear();
    basePending.clear();

    loadTable(dir + QStringLiteral("/zh-CN.json"), baseTable);
    loadTable(kPendingDir + kBaseLanguage + QStringLiteral(".json"), basePending);
    // For zh-CN itself languageTable stays empty, and lookups reach its texts through baseTable.
    if (language != kBaseLanguage) {
        loadTable(kPendingDir + language + QStringLiteral(".json"), languagePending);
        return loadTable(dir + QLatin1Char('/') + language + QStringLiteral(".json"), languageTable);
    }
    return !baseTable.isEmpty();
}

// Adds to the table without clearing it. False for a file that can't be opened, isn't valid JSON,
// or whose root is not an object with members.
bool I18n::loadTable(const QString& path, QHash<QString, QString>& table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        QString text;
        if (it.value().isString())
            text = it.value().toString();
        else if (it.value().isObject())
            text = storedPluralForms(it.value().toObject()).value_or(QString());
        // Values of other types, and objects that give no plural forms, are kept as empty texts,
        // which findNonEmpty() passes over.
        table.insert(it.key(), text);
    }
    return !root.isEmpty();
}

QString I18n::lookup(const QString& key) const
{
    if (const QString* text = findNonEmpty(remoteTexts, key))
        return *text;
    if (const QString* text = findInPack(packTables, language, key))
        return *text;
    if (const QString* text = findNonEmpty(languageTable, key))
        return *text;
    if (const QString* text = findNonEmpty(languagePending, key))
        return *text;
    if (const QString* text = findInPack(packTables, kBaseLanguage, key))
        return *text;
    if (const QString* text = findNonEmpty(baseTable, key))
        return *text;
    // The last place answers even with an empty text.
    const auto it = basePending.constFind(key);
    return it != basePending.constEnd() ? *it : key;
}

// The redirect below recurses only once, as password.minimum_length is not itself one of the
// redirected keys.
QString I18n::tr(const QString& key, const QHash<QString, QString>& args) const
{
    // The password rules all show the one minimum-length text, so one override changes them all.
    if (key == QLatin1String("password.rule") || key == QLatin1String("password.rule_invalid")
        || key == QLatin1String("security.password_rule"))
        return tr(QStringLiteral("password.minimum_length"), args);

    const QString text = pluralForm(lookup(key), QStringLiteral("other"));
    if (args.isEmpty())
        return text;
    return fillPlaceholders(text, args);
}

// `count` only picks the form; a number to be shown in the text has to come in `args`.
QString I18n::trCount(const QString& key, qint64 count, const QHash<QString, QString>& args) const
{
    const QString stored = lookup(key);
    const QString text = hasPluralForms(stored) ? pluralForm(stored, pluralCategory(language, count)) : stored;
    if (args.isEmpty())
        return text;
    return fillPlaceholders(text, args);
}

QString I18n::errorText(int code) const
{
    const QString key = QStringLiteral("error.%1").arg(code);
    const QString text = tr(key);
    // Getting the key back means no table has this code, so the text of error.1003 stands in.
    if (text == key)
        return tr(QStringLiteral("error.1003"));
    return text;
}

QString appendCountSuffix(const I18n& i18n, const QString& text, qint64 count)
{
    // An empty language, as before any load, is written like Chinese: full-width parentheses and
    // no space. The number is put into the suffix alone, so a "%1" within `text` stays untouched.
    if (i18n.language.isEmpty() || i18n.language.startsWith(QLatin1String("zh")))
        return text + QStringLiteral("（%1）").arg(count);
    return text + QStringLiteral(" (%1)").arg(count);
}

}  // namespace pellumo::desktop
