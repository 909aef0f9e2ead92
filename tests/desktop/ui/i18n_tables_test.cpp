#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

// Checks the built-in translation tables against the zh-CN reference table.
// Readable QString values in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellumo::desktop {
namespace {

const char* const kOwnNames[][2] = {
    {"zh-CN", "简体中文"}, {"zh-TW", "繁體中文"}, {"en", "English"},        {"ja", "日本語"},
    {"ko", "한국어"},      {"pt", "Português"},  {"es", "Español"},        {"de", "Deutsch"},
    {"fr", "Français"},   {"ar", "العربية"},    {"km", "ខ្មែរ"},            {"ms", "Bahasa Melayu"},
    {"th", "ไทย"},        {"vi", "Tiếng Việt"},
};

QJsonObject readTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << path.toStdString() << ": " << error.errorString().toStdString();
    EXPECT_TRUE(doc.isObject()) << path.toStdString();
    return doc.object();
}

QSet<QString> placeholders(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QSet<QString> names;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        names.insert(it.next().captured(1));
    return names;
}

QStringList builtLanguages(const QString& dir)
{
    QStringList out;
    for (const QString& code : supportedLanguages()) {
        if (QFile::exists(dir + code + QStringLiteral(".json")))
            out << code;
    }
    return out;
}

void expectSameShape(const QJsonObject& reference, const QJsonObject& table, const QString& what)
{
    for (auto it = reference.constBegin(); it != reference.constEnd(); ++it) {
        const auto value = table.value(it.key());
        if (!value.isString()) {
            ADD_FAILURE() << what.toStdString() << " lacks a text for " << it.key().toStdString();
            continue;
        }
        const QString text = value.toString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << what.toStdString() << ": empty " << it.key().toStdString();
        EXPECT_EQ(placeholders(text), placeholders(it.value().toString()))
            << what.toStdString() << ": placeholders of " << it.key().toStdString() << " in \""
            << text.toStdString() << "\"";
    }
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        EXPECT_TRUE(reference.contains(it.key())) << what.toStdString() << " has an extra key " << it.key().toStdString();
}

TEST(I18nTables, ReferenceTableHoldsTheFullKeySet)
{
    const QJsonObject reference = readTable(QStringLiteral(":/i18n/zh-CN.json"));
    EXPECT_EQ(reference.size(), 2016);
    QSet<QString> firstWords;
    for (auto it = reference.constBegin(); it != reference.constEnd(); ++it) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)+$")).match(it.key()).hasMatch())
            << it.key().toStdString();
        firstWords.insert(it.key().section(QLatin1Char('.'), 0, 0));
    }
    EXPECT_EQ(firstWords.size(), 83);
    EXPECT_EQ(reference.value(QStringLiteral("app.name")).toString(), QStringLiteral("Tessavo"));
    EXPECT_EQ(reference.value(QStringLiteral("error.1003")).toString(), QStringLiteral("服务器繁忙，请稍后再试"));
}

TEST(I18nTables, EveryBuiltInTableMatchesTheReference)
{
    const QJsonObject reference = readTable(QStringLiteral(":/i18n/zh-CN.json"));
    const QStringList languages = builtLanguages(QStringLiteral(":/i18n/"));
    ASSERT_TRUE(languages.contains(QStringLiteral("en")));
    for (const QString& code : languages) {
        const QJsonObject table = readTable(QStringLiteral(":/i18n/") + code + QStringLiteral(".json"));
        EXPECT_EQ(table.size(), reference.size()) << code.toStdString();
        expectSameShape(reference, table, code);
        EXPECT_EQ(table.value(QStringLiteral("app.name")).toString(), QStringLiteral("Tessavo")) << code.toStdString();
    }
}

TEST(I18nTables, OwnLanguageNames)
{
    const QStringList languages = builtLanguages(QStringLiteral(":/i18n/"));
    for (const auto& [code, name] : kOwnNames) {
        const QString language = QString::fromUtf8(code);
        if (!languages.contains(language))
            continue;
        const QJsonObject table = readTable(QStringLiteral(":/i18n/") + language + QStringLiteral(".json"));
        EXPECT_EQ(table.value(QStringLiteral("_meta.language")).toString(), QString::fromUtf8(name)) << code;
        EXPECT_EQ(languageDisplayName(language), QString::fromUtf8(name)) << code;
    }
}

TEST(I18nTables, PendingTablesHoldTheLaterAdditions)
{
    const QSet<QString> common = {
        "desktop.mobile",        "desktop.mobile_online",     "desktop.mobile_offline",
        "desktop.mobile_unknown", "desktop.file_helper",      "desktop.login_start",
        "desktop.login_start_failed", "desktop.login_account_required", "chat.import_from_phone",
        "chat.import_from_phone_hint", "chat.ocr_copy_full",  "menu.write_note",
        "group.picked_count",    "group.pick_finish",        "about.copyright",
    };
    const QSet<QString> alsoInMain = {"password.minimum_length", "group.sys.pinned", "group.sys.pinned_you"};
    const QSet<QString> shortList = {"ja", "ko", "pt", "es"};

    const QJsonObject reference = readTable(QStringLiteral(":/i18n_pending/zh-CN.json"));
    const QJsonObject mainReference = readTable(QStringLiteral(":/i18n/zh-CN.json"));
    for (const QString& code : builtLanguages(QStringLiteral(":/i18n/"))) {
        const QString path = QStringLiteral(":/i18n_pending/") + code + QStringLiteral(".json");
        ASSERT_TRUE(QFile::exists(path)) << code.toStdString();
        const QJsonObject table = readTable(path);
        QSet<QString> expected = common;
        if (!shortList.contains(code))
            expected.unite(alsoInMain);
        const QStringList keys = table.keys();
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), expected) << code.toStdString();
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            const QString text = it.value().toString();
            EXPECT_FALSE(text.trimmed().isEmpty()) << code.toStdString() << ' ' << it.key().toStdString();
            const QString source = reference.contains(it.key()) ? reference.value(it.key()).toString()
                                                                : mainReference.value(it.key()).toString();
            EXPECT_EQ(placeholders(text), placeholders(source)) << code.toStdString() << ' ' << it.key().toStdString();
        }
        for (const QString& key : common)
            EXPECT_FALSE(mainReference.contains(key)) << key.toStdString();
    }
}

}  // namespace
}  // namespace pellumo::desktop
