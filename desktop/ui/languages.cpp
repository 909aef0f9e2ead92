/*
 * Holds the lists of interface languages and maps between them and the outside: system language
 * tags to a supported code, a code to its own name, a loaded I18n to its reading direction. Names
 * are read from the built-in language files and cached.
 */
#include "desktop/ui/languages.h"

#include "desktop/ui/i18n.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace pellumo::desktop {

namespace {

// Chinese is absent because normalizeUiLanguage() settles it before asking this list. A code added
// here must also be in supportedLanguages(), as it is returned as it stands.
const QStringList& acceptedBaseCodes()
{
    static const QStringList codes = {
        QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("ar"),
        QStringLiteral("th"), QStringLiteral("vi"), QStringLiteral("km"), QStringLiteral("ms"),
        QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("es"), QStringLiteral("pt"),
    };
    return codes;
}

// The name a language's file gives itself, or empty when the file has none.
QString ownLanguageName(const QString& path)
{
    // "_meta.language" is one flat key with a dot in it, not a nested object.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("_meta.language")).toString();
}

const QStringList& rtlBaseCodes()
{
    static const QStringList codes = {QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("he"),
                                      QStringLiteral("ur")};
    return codes;
}

bool isTraditionalChineseTag(const QString& tag)
{
    return tag.contains(QLatin1String("hant"), Qt::CaseInsensitive) || tag.endsWith(QLatin1String("-TW"))
           || tag.endsWith(QLatin1String("-HK")) || tag.endsWith(QLatin1String("-MO"));
}

}  // namespace

const QStringList& supportedLanguages()
{
    static const QStringList languages = {
        QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"), QStringLiteral("ja"),
        QStringLiteral("ko"),    QStringLiteral("pt"),    QStringLiteral("es"), QStringLiteral("de"),
        QStringLiteral("fr"),    QStringLiteral("ar"),    QStringLiteral("km"), QStringLiteral("ms"),
        QStringLiteral("th"),    QStringLiteral("vi"),
    };
    return languages;
}

QString languageDisplayName(const QString& code)
{
    // Codes outside the list never reach the resource path or the cache.
    if (!supportedLanguages().contains(code))
        return {};
    static QHash<QString, QString> cache;
    const auto cached = cache.constFind(code);
    if (cached != cache.constEnd())
        return *cached;
    // The language's own file names it: read alone. Loading each whole table over the base
    // language's, for every language the settings page lists, weighed on signing in.
    QString name = ownLanguageName(QStringLiteral(":/i18n/") + code + QStringLiteral(".json"));
    // The full load brings the fallback chain with it, so a file without a name still gets some
    // text: the zh-CN entry or, failing that, the key itself.
    if (name.isEmpty()) {
        I18n table;
        table.load(code, QStringLiteral(":/i18n"));
        name = table.tr(QStringLiteral("_meta.language"));
    }
    cache.insert(code, name);
    return name;
}

// The first tag that matches wins. For {"it-IT", "pt_BR"}, "it" is not accepted and is passed
// over, then "pt_BR" becomes "pt-BR" and its base "pt" is returned.
QString normalizeUiLanguage(const QStringList& uiLanguages)
{
    for (QString tag : uiLanguages) {
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        const QString base = tag.section(QLatin1Char('-'), 0, 0).toLower();
        // Only Chinese needs more than the base code: "zh-Hant-HK" gives zh-TW, "zh-SG" gives
        // zh-CN.
        if (base == QLatin1String("zh"))
            return isTraditionalChineseTag(tag) ? QStringLiteral("zh-TW") : QStringLiteral("zh-CN");
        if (acceptedBaseCodes().contains(base))
            return base;
    }
    return QStringLiteral("en");
}

bool isRtlLanguage(const I18n& i18n)
{
    // The region plays no part: "ar-EG" is judged as "ar".
    const QString base = i18n.language.section(QLatin1Char('-'), 0, 0);
    return rtlBaseCodes().contains(base);
}

}  // namespace pellumo::desktop
