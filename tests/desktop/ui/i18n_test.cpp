/*
 * Checks how a text key becomes shown text: which table answers first, how placeholders and plural
 * forms are filled in, and how tables are read from JSON. The lookup tests write straight into the
 * public tables of an I18n object; others load the built-in folder :/i18n or files written to a
 * scratch folder. The zh-CN tables lie beneath those of the chosen language, so many expectations
 * rest on a key falling through to them. The plural tests go from category names, through forms
 * stored in a table, to the finished text for a count.
 */
#include "desktop/ui/i18n.h"
#include "desktop/ui/plural_forms.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <array>

// Readable QString values in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellumo::desktop {
namespace {

using Args = QHash<QString, QString>;

// Puts a fresh UUID in the folder name on each call, so tests that run side by side, or again
// later, do not read each other's table files.
QString scratchDir()
{
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    const QString dir = root + QStringLiteral("/i18n-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // mkpath also creates missing parents, so a root named by the environment variable need not
    // exist beforehand.
    QDir().mkpath(dir);
    return dir;
}

// Must return void, because ASSERT_TRUE leaves the function with a plain return. The file is
// closed when it goes out of scope, so the bytes are written out before the caller loads the path.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Returned by value, so a test can put overrides into its own object without another test seeing
// them.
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
    // With no table filled, even the fallback has no text. Code 2001 is not found, the lookup
    // moves on to the fallback key error.1003, and that key itself comes back instead of the one
    // for 2001.
    EXPECT_EQ(i18n.errorText(2001), QStringLiteral("error.1003"));
}

// The order is remote text, pack of the language, built-in table of the language, its pending
// table, then the zh-CN pack, the base table and the base's pending table, and last the key
// itself.
TEST(I18n, LookupOrderFollowsTheTableChain)
{
    I18n i18n;
    i18n.language = QStringLiteral("en");
    const QString key = QStringLiteral("k.x");
    // Fill every place, then remove them from the front one by one.
    i18n.basePending[key] = QStringLiteral("basePending");
    i18n.baseTable[key] = QStringLiteral("base");
    // With the language set to en, the zh-CN pack serves as the base's pack and is asked only
    // after all four places that can hold an English text.
    i18n.packTables[QStringLiteral("zh-CN")][key] = QStringLiteral("packBase");
    i18n.languagePending[key] = QStringLiteral("languagePending");
    i18n.languageTable[key] = QStringLiteral("language");
    i18n.packTables[QStringLiteral("en")][key] = QStringLiteral("packLanguage");
    i18n.remoteTexts[key] = QStringLiteral("remote");

    EXPECT_EQ(i18n.tr(key), QStringLiteral("remote"));
    // Each step empties just the place that answered last, so two places in the wrong order show
    // up as the wrong name in the next check.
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

// An empty text counts as missing while there is another place to ask. Here three empty entries
// are passed over before the pending table of the language answers.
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

    // Now the places that hold the key hold only empty texts. basePending is asked last and its
    // answer is taken as it stands, so the result is empty and not the key. A key left blank there
    // therefore shows nothing, while an unknown key shows its own name.
    i18n.languagePending[key] = QString();
    i18n.baseTable[key] = QString();
    i18n.basePending[key] = QString();
    EXPECT_EQ(i18n.tr(key), QString());
    EXPECT_NE(i18n.tr(key), key);
}

// Packs go before built-in tables only within one language. A French built-in text must win over a
// Chinese pack text, or installing a base pack would turn translated screens Chinese; once the
// French text is gone, the pack goes before the built-in base text.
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
    // Guards the loop below: if the text were missing, tr would answer with the key, and the three
    // rule keys could match it without any real text being shown.
    ASSERT_NE(minimum, QStringLiteral("password.minimum_length"));
    for (const char* key : {"password.rule", "password.rule_invalid", "security.password_rule"})
        EXPECT_EQ(i18n.tr(QString::fromLatin1(key)), minimum) << key;

    // The three rule keys are swapped for password.minimum_length before any table is asked, so
    // neither a remote text nor a pack text stored under their own names can show.
    i18n.remoteTexts[QStringLiteral("security.password_rule")] = QStringLiteral("ignored");
    i18n.packTables[QStringLiteral("en")][QStringLiteral("password.rule")] = QStringLiteral("ignored too");
    // An override of the shared key does get through, since the swapped key takes the normal
    // lookup. Placeholders are filled after the swap, so {n} with the value 8 gives "At least 8".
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
    // A value whose name is not in the text is ignored, and the placeholder that got no value
    // stays visible, braces included.
    EXPECT_EQ(i18n.tr(key, {{QStringLiteral("count"), QStringLiteral("30")}}),
              QStringLiteral("Resend in {seconds} seconds"));
}

TEST(I18n, PlaceholderValuesAreInsertedVerbatim)
{
    I18n i18n;
    i18n.baseTable[QStringLiteral("t.x")] = QStringLiteral("{a}-{b}-{a}-{missing}-{bad name}-{}");
    // The values are chosen to catch a second pass. {a} becomes "{b}", which must stay as it is
    // and not turn into the value of b, and "$1 \2" must not be read as a reference to a regular
    // expression group. {missing} has no value, while {bad name} and {} stay as they are too.
    const Args args = {{QStringLiteral("a"), QStringLiteral("{b}")}, {QStringLiteral("b"), QStringLiteral("$1 \\2")}};
    EXPECT_EQ(i18n.tr(QStringLiteral("t.x"), args), QStringLiteral("{b}-$1 \\2-{b}-{missing}-{bad name}-{}"));
}

TEST(I18n, ErrorTextsFallBackToServerBusy)
{
    const I18n i18n = english();
    EXPECT_EQ(i18n.errorText(2001), QStringLiteral("Login expired. Please log in again"));
    // Codes without a text of their own, zero and negative ones included, share the text of the
    // fallback key, so the user sees a sentence and not a key or a number.
    EXPECT_EQ(i18n.errorText(9999), QStringLiteral("Server busy. Please try again later"));
    EXPECT_EQ(i18n.errorText(-1), QStringLiteral("Server busy. Please try again later"));
    EXPECT_EQ(i18n.errorText(0), QStringLiteral("Server busy. Please try again later"));

    // The fallback is looked up like other texts, so it comes in the chosen language, here
    // straight from the zh-CN tables.
    I18n chinese;
    chinese.load(QStringLiteral("zh-CN"), QStringLiteral(":/i18n"));
    EXPECT_EQ(chinese.errorText(-2), QStringLiteral("服务器繁忙，请稍后再试"));
}

TEST(I18n, LoadReadsTablesAndKeepsOverrides)
{
    const QString dir = scratchDir();
    // zh-CN.json is read as the base table whichever language is asked for. a.two is left out of
    // de.json on purpose, so that its Chinese text must show through in German.
    writeFile(dir + "/zh-CN.json", R"({"a.one":"一","a.two":"二","a.num":5})");
    writeFile(dir + "/de.json", R"({"a.one":"eins","a.empty":""})");
    I18n i18n;
    // Remote and pack texts are set before load, to show that loading replaces only the tables
    // read from files.
    i18n.remoteTexts[QStringLiteral("r.k")] = QStringLiteral("remote");
    i18n.packTables[QStringLiteral("de")][QStringLiteral("p.k")] = QStringLiteral("pack");

    EXPECT_TRUE(i18n.load(QStringLiteral("de"), dir));
    EXPECT_EQ(i18n.language, QStringLiteral("de"));
    EXPECT_EQ(i18n.tr(QStringLiteral("a.one")), QStringLiteral("eins"));
    EXPECT_EQ(i18n.tr(QStringLiteral("a.two")), QStringLiteral("二"));
    // A value that is not text, here the number 5, keeps its key but is stored as an empty text,
    // so a lookup treats it as missing and goes on.
    EXPECT_TRUE(i18n.baseTable.contains(QStringLiteral("a.num")));
    EXPECT_EQ(i18n.baseTable.value(QStringLiteral("a.num")), QString());
    EXPECT_EQ(i18n.tr(QStringLiteral("r.k")), QStringLiteral("remote"));
    EXPECT_EQ(i18n.tr(QStringLiteral("p.k")), QStringLiteral("pack"));
    // The pending tables always come from the built-in folder.
    EXPECT_FALSE(i18n.basePending.isEmpty());

    // For zh-CN the base tables are the language's own, so both language tables must be emptied.
    // German entries left over from the load before would otherwise go before the Chinese ones.
    EXPECT_TRUE(i18n.load(QStringLiteral("zh-CN"), dir));
    EXPECT_TRUE(i18n.languageTable.isEmpty());
    EXPECT_TRUE(i18n.languagePending.isEmpty());
    EXPECT_EQ(i18n.tr(QStringLiteral("a.one")), QStringLiteral("一"));

    // No sv.json exists in the folder, so load reports false, yet the base table is still there
    // and texts come out in Chinese instead of as bare keys.
    EXPECT_FALSE(i18n.load(QStringLiteral("sv"), dir));
    EXPECT_TRUE(i18n.languageTable.isEmpty());
    EXPECT_EQ(i18n.tr(QStringLiteral("a.one")), QStringLiteral("一"));
}

// loadTable adds to the table it is given. A missing file, bad JSON, an array at the top and an
// object without entries all give false and leave the earlier entry alone.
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

    // A good file is merged in: "keep" is overwritten and "new.k" added, which makes 2 entries.
    // Keys the file does not name would stay.
    writeFile(dir + "/more.json", R"({"keep":"replaced","new.k":"v"})");
    EXPECT_TRUE(I18n::loadTable(dir + "/more.json", table));
    EXPECT_EQ(table.value(QStringLiteral("keep")), QStringLiteral("replaced"));
    EXPECT_EQ(table.size(), 2);
}

TEST(I18n, CountSuffixFollowsTheLanguage)
{
    I18n i18n;
    const QString text = QStringLiteral("All Friends");
    // Full-width brackets go with an empty language and with codes starting in lower-case zh;
    // other codes get a space and plain brackets. The match is case-sensitive, so "ZH-CN" falls in
    // the second group.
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

namespace pellumo::desktop {
namespace {

// These counts reach all six Arabic categories: 0, 1 and 2 have one each, 3 is few, 11 is many,
// and 100 and 101 are other, because Arabic goes by the last two digits there. The arrays of 7
// below are matched to this list by position, so a new count needs a new entry in each row.
const qint64 kCounts[] = {0, 1, 2, 3, 11, 100, 101};

// CLDR's categories for the counts 0, 1, 2, 3, 11, 100 and 101, language by language.
TEST(PluralForms, CategoriesFollowEachLanguagesRules)
{
    const std::pair<const char*, std::array<const char*, 7>> expected[] = {
        {"ar", {"zero", "one", "two", "few", "many", "other", "other"}},
        {"en", {"other", "one", "other", "other", "other", "other", "other"}},
        {"de", {"other", "one", "other", "other", "other", "other", "other"}},
        {"es", {"other", "one", "other", "other", "other", "other", "other"}},
        {"fr", {"one", "one", "other", "other", "other", "other", "other"}},
        {"pt", {"one", "one", "other", "other", "other", "other", "other"}},
        {"zh-CN", {"other", "other", "other", "other", "other", "other", "other"}},
        {"zh-TW", {"other", "other", "other", "other", "other", "other", "other"}},
        {"ja", {"other", "other", "other", "other", "other", "other", "other"}},
        {"ko", {"other", "other", "other", "other", "other", "other", "other"}},
        {"th", {"other", "other", "other", "other", "other", "other", "other"}},
        {"vi", {"other", "other", "other", "other", "other", "other", "other"}},
        {"ms", {"other", "other", "other", "other", "other", "other", "other"}},
        {"km", {"other", "other", "other", "other", "other", "other", "other"}},
        // A regional code goes by its language.
        {"ar-XB", {"zero", "one", "two", "few", "many", "other", "other"}},
    };
    for (const auto& [language, categories] : expected) {
        for (size_t i = 0; i < std::size(kCounts); ++i)
            EXPECT_EQ(pluralCategory(QString::fromLatin1(language), kCounts[i]), QString::fromLatin1(categories[i]))
                << language << " " << kCounts[i];
    }
    // The list holds only the categories a language uses, and its order matters to the comparison:
    // "one" comes before "other".
    EXPECT_EQ(pluralCategories(QStringLiteral("ar")).size(), 6);
    EXPECT_EQ(pluralCategories(QStringLiteral("en")), QStringList({QStringLiteral("one"), QStringLiteral("other")}));
    EXPECT_EQ(pluralCategories(QStringLiteral("ko")), QStringList({QStringLiteral("other")}));
}

// A few counted texts of the built-in tables at the counts 0, 1, 2, 3, 11, 100 and 101, in every
// language whose table gives them forms, and in one whose single form serves every count.
TEST(PluralForms, CountedTextsTakeTheFormOfTheirCount)
{
    // The placeholder is named per row because the tables use both {count} and {n}. texts[i] is
    // the finished text for kCounts[i].
    struct Row {
        const char* language;
        const char* key;
        const char* placeholder;
        std::array<const char*, 7> texts;
    };
    const Row rows[] = {
        {"en", "channel.subscribers", "count",
         {"0 subscribers", "1 subscriber", "2 subscribers", "3 subscribers", "11 subscribers", "100 subscribers", "101 subscribers"}},
        {"en", "moment.minutes_ago", "n", {"0 min ago", "1 min ago", "2 min ago", "3 min ago", "11 min ago", "100 min ago", "101 min ago"}},
        {"en", "group.members_count", "count", {"0 members", "1 member", "2 members", "3 members", "11 members", "100 members", "101 members"}},
        {"de", "channel.subscribers", "count",
         {"0 Abonnenten", "1 Abonnent", "2 Abonnenten", "3 Abonnenten", "11 Abonnenten", "100 Abonnenten", "101 Abonnenten"}},
        {"de", "chat.new_messages", "count",
         {"0 neue Nachrichten", "1 neue Nachricht", "2 neue Nachrichten", "3 neue Nachrichten", "11 neue Nachrichten",
          "100 neue Nachrichten", "101 neue Nachrichten"}},
        {"fr", "channel.subscribers", "count",
         {"0 abonné", "1 abonné", "2 abonnés", "3 abonnés", "11 abonnés", "100 abonnés", "101 abonnés"}},
        {"fr", "moments.days_ago", "n",
         {"il y a 0 jour", "il y a 1 jour", "il y a 2 jours", "il y a 3 jours", "il y a 11 jours", "il y a 100 jours", "il y a 101 jours"}},
        {"fr", "chat.selected_count", "count",
         {"0 sélectionné", "1 sélectionné", "2 sélectionnés", "3 sélectionnés", "11 sélectionnés", "100 sélectionnés",
          "101 sélectionnés"}},
        {"es", "moment.images_count", "count",
         {"0 seleccionadas", "1 seleccionada", "2 seleccionadas", "3 seleccionadas", "11 seleccionadas", "100 seleccionadas",
          "101 seleccionadas"}},
        {"es", "group.members_count", "count",
         {"0 miembros", "1 miembro", "2 miembros", "3 miembros", "11 miembros", "100 miembros", "101 miembros"}},
        {"pt", "channel.subscribers", "count",
         {"0 inscrito", "1 inscrito", "2 inscritos", "3 inscritos", "11 inscritos", "100 inscritos", "101 inscritos"}},
        {"ar", "channel.subscribers", "count",
         {"0 مشترك", "مشترك واحد", "مشتركان", "3 مشتركين", "11 مشتركًا", "100 مشترك", "101 مشترك"}},
        {"ar", "moment.minutes_ago", "n",
         {"قبل 0 دقيقة", "قبل دقيقة", "قبل دقيقتين", "قبل 3 دقائق", "قبل 11 دقيقة", "قبل 100 دقيقة", "قبل 101 دقيقة"}},
        {"ar", "group.members_count", "count", {"0 عضو", "عضو واحد", "عضوان", "3 أعضاء", "11 عضوًا", "100 عضو", "101 عضو"}},
        {"ar", "chat.new_messages", "count",
         {"0 رسالة جديدة", "رسالة جديدة واحدة", "رسالتان جديدتان", "3 رسائل جديدة", "11 رسالة جديدة", "100 رسالة جديدة",
          "101 رسالة جديدة"}},
        {"zh-CN", "channel.subscribers", "count",
         {"0 位订阅者", "1 位订阅者", "2 位订阅者", "3 位订阅者", "11 位订阅者", "100 位订阅者", "101 位订阅者"}},
    };
    for (const Row& row : rows) {
        I18n i18n;
        // Stops the test if a built-in table cannot be loaded, since each text of that row would
        // then fail for the same reason.
        ASSERT_TRUE(i18n.load(QString::fromLatin1(row.language), QStringLiteral(":/i18n")));
        for (size_t i = 0; i < std::size(kCounts); ++i) {
            // The count goes in twice: as a number it picks the form, as an argument it fills the
            // placeholder. The Arabic forms for 1 and 2 spell the amount out, so there the
            // argument goes unused.
            const Args args{{QString::fromLatin1(row.placeholder), QString::number(kCounts[i])}};
            EXPECT_EQ(i18n.trCount(QString::fromLatin1(row.key), kCounts[i], args), QString::fromUtf8(row.texts[i]))
                << row.language << " " << row.key << " " << kCounts[i];
        }
    }
}

// Without a count a text with forms gives its "other" form; a table's text without forms (a pack
// written before forms) serves every count, and a pack's forms win as its texts do.
TEST(PluralForms, ATextWithoutFormsServesEveryCountAndPacksGiveForms)
{
    I18n i18n = english();
    // tr does not look at the arguments to choose a form, so even "1" gives the plural "1
    // subscribers". Callers that show an amount need trCount.
    EXPECT_EQ(i18n.tr(QStringLiteral("channel.subscribers"), {{QStringLiteral("count"), QStringLiteral("1")}}), QStringLiteral("1 subscribers"));
    // The pack's plain text wins over the built-in forms as a whole; they are not mixed, so a
    // count of 1 gives "1 readers".
    i18n.packTables[QStringLiteral("en")][QStringLiteral("channel.subscribers")] = QStringLiteral("{count} readers");
    for (const qint64 count : kCounts) {
        EXPECT_EQ(i18n.trCount(QStringLiteral("channel.subscribers"), count, {{QStringLiteral("count"), QString::number(count)}}),
                  QString::number(count) + QStringLiteral(" readers"));
    }
    QJsonObject forms{{QStringLiteral("one"), QStringLiteral("{count} reader")}, {QStringLiteral("other"), QStringLiteral("{count} readers")}};
    // Forms are packed into one string, so they fit the same tables as plain texts. The result is
    // dereferenced unchecked because these forms have "other" and use only known category names.
    i18n.packTables[QStringLiteral("en")][QStringLiteral("channel.subscribers")] = *storedPluralForms(forms);
    EXPECT_EQ(i18n.trCount(QStringLiteral("channel.subscribers"), 1, {{QStringLiteral("count"), QStringLiteral("1")}}), QStringLiteral("1 reader"));
    EXPECT_EQ(i18n.trCount(QStringLiteral("channel.subscribers"), 2, {{QStringLiteral("count"), QStringLiteral("2")}}), QStringLiteral("2 readers"));
    // A plain key asked with a count is as without one.
    EXPECT_EQ(i18n.trCount(QStringLiteral("common.ok"), 5), i18n.tr(QStringLiteral("common.ok")));
}

// A table file's forms are read as forms; forms that break the rules count as a missing text, so the
// lookup goes on to the next table.
TEST(PluralForms, TableFilesKeepFormsAndDropBrokenOnes)
{
    const QString dir = scratchDir();
    // One good entry and three broken ones: no "other" form, a category name that does not exist,
    // and a form that is a number. The broken ones do not make the whole file fail.
    writeFile(dir + QStringLiteral("/forms.json"),
              R"({"a.ok":{"one":"{n} file","other":"{n} files"},"a.no_other":{"one":"{n} file"},)"
              R"("a.bad_name":{"dual":"2 files","other":"{n} files"},"a.not_text":{"one":1,"other":"{n} files"}})");
    QHash<QString, QString> table;
    ASSERT_TRUE(I18n::loadTable(dir + QStringLiteral("/forms.json"), table));
    EXPECT_EQ(pluralForms(table.value(QStringLiteral("a.ok"))),
              PluralForms({{QStringLiteral("one"), QStringLiteral("{n} file")}, {QStringLiteral("other"), QStringLiteral("{n} files")}}));
    for (const char* broken : {"a.no_other", "a.bad_name", "a.not_text"}) EXPECT_EQ(table.value(QString::fromLatin1(broken)), QString()) << broken;
    I18n i18n;
    i18n.language = QStringLiteral("en");
    i18n.languageTable = table;
    i18n.baseTable[QStringLiteral("a.no_other")] = QStringLiteral("base");
    // The broken entry sits in the English table as an empty text, so the lookup passes over it
    // and reaches the base table, whose plain text serves the count.
    EXPECT_EQ(i18n.trCount(QStringLiteral("a.no_other"), 1), QStringLiteral("base"));
    EXPECT_EQ(i18n.trCount(QStringLiteral("a.ok"), 1, {{QStringLiteral("n"), QStringLiteral("1")}}), QStringLiteral("1 file"));
}

}  // namespace
}  // namespace pellumo::desktop
