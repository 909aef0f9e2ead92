#include "desktop/ui/i18n.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellumo::desktop {
namespace {

using Args = QHash<QString, QString>;

QString scratchDir()
{
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    const QString dir = root + QStringLiteral("/i18n-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir);
    return dir;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

I18n english()
{
    I18n i18n;
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    return i18n;
}

TEST(I18n, DefaultConstructedAnswersWithTheKey)
{
    const I18n i18n;
    EXPECT_EQ(i18n.tr(QStringLiteral("chat.recall")), QStringLiteral("chat.recall"));
    EXPECT_EQ(i18n.errorText(2001), QStringLiteral("error.1003"));
}

TEST(I18n, LookupOrderFollowsTheTableChain)
{
    I18n i18n;
    i18n.language = QStringLiteral("en");
    const QString key = QStringLiteral("k.x");
    // Fill every place, then remove them from the front one by one.
    i18n.basePending[key] = QStringLiteral("basePending");
    i18n.baseTable[key] = QStringLiteral("base");
    i18n.packTables[QStringLiteral("zh-CN")][key] = QStringLiteral("packBase");
    i18n.languagePending[key] = QStringLiteral("languagePending");
    i18n.languageTable[key] = QStringLiteral("language");
    i18n.packTables[QStringLiteral("en")][key] = QStringLiteral("packLanguage");
    i18n.remoteTexts[key] = QStringLiteral("remote");

    EXPECT_EQ(i18n.tr(key), QStringLiteral("remote"));
    i18n.remoteTexts.clear();
    EXPECT_EQ(i18n.tr(key), QStringLiteral("packLanguage"));
    i18n.packTables[QStringLiteral("en")].clear();
    EXPECT_EQ(i18n.tr(key), QStringLiteral("language"));
    i18n.languageTable.clear();
    EXPECT_EQ(i18n.tr(key), QStringLiteral("languagePending"));
    i18n.languagePending.clear();
    EXPECT_EQ(i18n.tr(key), QStringLiteral("packBase"));
    i18n.packTables[QStringLiteral("zh-CN")].clear();
    EXPECT_EQ(i18n.tr(key), QStringLiteral("base"));
    i18n.baseTable.clear();
    EXPECT_EQ(i18n.tr(key), QStringLiteral("basePending"));
    i18n.basePending.clear();
    EXPECT_EQ(i18n.tr(key), key);
}

TEST(I18n, EmptyTextsFallThroughExceptInTheLastPlace)
{
    I18n i18n;
    i18n.language = QStringLiteral("de");
    const QString key = QStringLiteral("k.y");
    i18n.remoteTexts[key] = QString();
    i18n.packTables[QStringLiteral("de")][key] = QString();
    i18n.languageTable[key] = QString();
    i18n.languagePending[key] = QStringLiteral("pending");
    EXPECT_EQ(i18n.tr(key), QStringLiteral("pending"));

    i18n.languagePending[key] = QString();
    i18n.baseTable[key] = QString();
    i18n.basePending[key] = QString();
    EXPECT_EQ(i18n.tr(key), QString());
    EXPECT_NE(i18n.tr(key), key);
}

TEST(I18n, BasePackDoesNotBeatTheLanguagesBuiltInTable)
{
    I18n i18n;
    i18n.language = QStringLiteral("fr");
    i18n.languageTable[QStringLiteral("a.b")] = QStringLiteral("fr");
    i18n.packTables[QStringLiteral("zh-CN")][QStringLiteral("a.b")] = QStringLiteral("pack zh");
    i18n.baseTable[QStringLiteral("a.b")] = QStringLiteral("zh");
    EXPECT_EQ(i18n.tr(QStringLiteral("a.b")), QStringLiteral("fr"));
    i18n.languageTable.clear();
    EXPECT_EQ(i18n.tr(QStringLiteral("a.b")), QStringLiteral("pack zh"));
}

TEST(I18n, PasswordRulesAlwaysShowTheMinimumLength)
{
    I18n i18n = english();
    const QString minimum = i18n.tr(QStringLiteral("password.minimum_length"));
    ASSERT_NE(minimum, QStringLiteral("password.minimum_length"));
    for (const char* key : {"password.rule", "password.rule_invalid", "security.password_rule"})
        EXPECT_EQ(i18n.tr(QString::fromLatin1(key)), minimum) << key;

    i18n.remoteTexts[QStringLiteral("security.password_rule")] = QStringLiteral("ignored");
    i18n.packTables[QStringLiteral("en")][QStringLiteral("password.rule")] = QStringLiteral("ignored too");
    i18n.remoteTexts[QStringLiteral("password.minimum_length")] = QStringLiteral("At least {n}");
    EXPECT_EQ(i18n.tr(QStringLiteral("security.password_rule")), QStringLiteral("At least {n}"));
    EXPECT_EQ(i18n.tr(QStringLiteral("password.rule"), {{QStringLiteral("n"), QStringLiteral("8")}}),
              QStringLiteral("At least 8"));
}

TEST(I18n, PlaceholdersAreFilledOnlyWhenGiven)
{
    const I18n i18n = english();
    const QString key = QStringLiteral("login.resend_after");
    EXPECT_EQ(i18n.tr(key), QStringLiteral("Resend in {seconds} seconds"));
    EXPECT_EQ(i18n.tr(key, {{QStringLiteral("seconds"), QStringLiteral("30")}}), QStringLiteral("Resend in 30 seconds"));
    EXPECT_EQ(i18n.tr(key, {{QStringLiteral("count"), QStringLiteral("30")}}),
              QStringLiteral("Resend in {seconds} seconds"));
}

TEST(I18n, PlaceholderValuesAreInsertedVerbatim)
{
    I18n i18n;
    i18n.baseTable[QStringLiteral("t.x")] = QStringLiteral("{a}-{b}-{a}-{missing}-{bad name}-{}");
    const Args args = {{QStringLiteral("a"), QStringLiteral("{b}")}, {QStringLiteral("b"), QStringLiteral("$1 \\2")}};
    EXPECT_EQ(i18n.tr(QStringLiteral("t.x"), args), QStringLiteral("{b}-$1 \\2-{b}-{missing}-{bad name}-{}"));
}

TEST(I18n, ErrorTextsFallBackToServerBusy)
{
    const I18n i18n = english();
    EXPECT_EQ(i18n.errorText(2001), QStringLiteral("Login expired. Please log in again"));
    EXPECT_EQ(i18n.errorText(9999), QStringLiteral("Server busy. Please try again later"));
    EXPECT_EQ(i18n.errorText(-1), QStringLiteral("Server busy. Please try again later"));
    EXPECT_EQ(i18n.errorText(0), QStringLiteral("Server busy. Please try again later"));

    I18n chinese;
    chinese.load(QStringLiteral("zh-CN"), QStringLiteral(":/i18n"));
    EXPECT_EQ(chinese.errorText(-2), QStringLiteral("服务器繁忙，请稍后再试"));
}

TEST(I18n, LoadReadsTablesAndKeepsOverrides)
{
    const QString dir = scratchDir();
    writeFile(dir + "/zh-CN.json", R"({"a.one":"一","a.two":"二","a.num":5})");
    writeFile(dir + "/de.json", R"({"a.one":"eins","a.empty":""})");
    I18n i18n;
    i18n.remoteTexts[QStringLiteral("r.k")] = QStringLiteral("remote");
    i18n.packTables[QStringLiteral("de")][QStringLiteral("p.k")] = QStringLiteral("pack");

    EXPECT_TRUE(i18n.load(QStringLiteral("de"), dir));
    EXPECT_EQ(i18n.language, QStringLiteral("de"));
    EXPECT_EQ(i18n.tr(QStringLiteral("a.one")), QStringLiteral("eins"));
    EXPECT_EQ(i18n.tr(QStringLiteral("a.two")), QStringLiteral("二"));
    EXPECT_TRUE(i18n.baseTable.contains(QStringLiteral("a.num")));
    EXPECT_EQ(i18n.baseTable.value(QStringLiteral("a.num")), QString());
    EXPECT_EQ(i18n.tr(QStringLiteral("r.k")), QStringLiteral("remote"));
    EXPECT_EQ(i18n.tr(QStringLiteral("p.k")), QStringLiteral("pack"));
    // The pending tables always come from the built-in folder.
    EXPECT_FALSE(i18n.basePending.isEmpty());

    EXPECT_TRUE(i18n.load(QStringLiteral("zh-CN"), dir));
    EXPECT_TRUE(i18n.languageTable.isEmpty());
    EXPECT_TRUE(i18n.languagePending.isEmpty());
    EXPECT_EQ(i18n.tr(QStringLiteral("a.one")), QStringLiteral("一"));

    EXPECT_FALSE(i18n.load(QStringLiteral("sv"), dir));
    EXPECT_TRUE(i18n.languageTable.isEmpty());
    EXPECT_EQ(i18n.tr(QStringLiteral("a.one")), QStringLiteral("一"));
}

TEST(I18n, BrokenTableFilesLeaveTheTableAsItWas)
{
    const QString dir = scratchDir();
    writeFile(dir + "/broken.json", "{not json");
    writeFile(dir + "/array.json", R"(["a","b"])");
    writeFile(dir + "/empty.json", "{}");
    QHash<QString, QString> table = {{QStringLiteral("keep"), QStringLiteral("me")}};
    EXPECT_FALSE(I18n::loadTable(dir + "/missing.json", table));
    EXPECT_FALSE(I18n::loadTable(dir + "/broken.json", table));
    EXPECT_FALSE(I18n::loadTable(dir + "/array.json", table));
    EXPECT_FALSE(I18n::loadTable(dir + "/empty.json", table));
    EXPECT_EQ(table.size(), 1);

    writeFile(dir + "/more.json", R"({"keep":"replaced","new.k":"v"})");
    EXPECT_TRUE(I18n::loadTable(dir + "/more.json", table));
    EXPECT_EQ(table.value(QStringLiteral("keep")), QStringLiteral("replaced"));
    EXPECT_EQ(table.size(), 2);
}

TEST(I18n, CountSuffixFollowsTheLanguage)
{
    I18n i18n;
    const QString text = QStringLiteral("All Friends");
    const struct {
        const char* language;
        const char* expected;
    } cases[] = {
        {"", "All Friends（12）"},   {"zh-CN", "All Friends（12）"}, {"zh-TW", "All Friends（12）"},
        {"zh", "All Friends（12）"}, {"en", "All Friends (12)"},    {"ZH-CN", "All Friends (12)"},
        {"ar", "All Friends (12)"},
    };
    for (const auto& c : cases) {
        i18n.language = QString::fromUtf8(c.language);
        EXPECT_EQ(appendCountSuffix(i18n, text, 12), QString::fromUtf8(c.expected)) << c.language;
    }
}

TEST(I18n, BuiltInListHeaderWithCount)
{
    const I18n en = english();
    EXPECT_EQ(appendCountSuffix(en, en.tr(QStringLiteral("contacts.manage_all")), 12), QStringLiteral("All Friends (12)"));
    I18n zh;
    zh.load(QStringLiteral("zh-CN"), QStringLiteral(":/i18n"));
    EXPECT_EQ(appendCountSuffix(zh, zh.tr(QStringLiteral("contacts.manage_all")), 12), QStringLiteral("全部朋友（12）"));
}

}  // namespace
}  // namespace pellumo::desktop
