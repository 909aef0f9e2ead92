// Archive rules of theme, translation and avatar-preset packs.
#include "desktop/remote/i18n_pack.h"
#include "desktop/remote/preset_pack.h"
#include "desktop/remote/theme_pack.h"
#include "desktop/ui/plural_forms.h"
#include "tests/desktop/remote/remote_test_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

class PackFormatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        dir = test::scratchDir("formats");
    }

    // Gives the error text of a refused pack and an empty string for an accepted one, so a case
    // table compares a single value. The error pointer is read on refusal and must not be null.
    QString theme(const test::ZipEntries& entries, QString* error)
    {
        const auto colors = validateThemePack(test::writeZip(dir, entries), error);
        return colors ? QString() : *error;
    }

    QString i18n(const test::ZipEntries& entries)
    {
        QString error;
        return validateI18nPack(test::writeZip(dir, entries), &error) ? QString() : error;
    }

    // Each call unpacks towards the same dir + "/dest", which lets PresetArchiveRules check at its
    // end that a row of refusals left the earlier result in place.
    QString presets(const test::ZipEntries& entries)
    {
        QString error;
        return validatePresetPack(test::writeZip(dir, entries), dir + "/dest", &error) ? QString() : error;
    }

    QString dir;
};

TEST_F(PackFormatsTest, ThemeFileParsing)
{
    // "custom":12 is dropped without an error, which is why light ends up with one colour. A bad
    // value for "brand" refuses the whole file, as the list below shows.
    const auto colors = parseThemeJson(R"({"light":{"brand":"#AbCdEf","custom":12},"dark":{"danger":"#000001"}})");
    ASSERT_TRUE(colors);
    EXPECT_EQ(colors->light.size(), 1);
    // Colours come back in lower case, however the file wrote them.
    EXPECT_EQ(colorsToJson(colors->light).value("brand").toString(), "#abcdef");
    EXPECT_EQ(colors->dark.value("danger"), QColor(0, 0, 1));

    // Both halves may be absent; that is different from a half that is present but null, which is
    // refused.
    const auto empty = parseThemeJson("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->light.isEmpty() && empty->dark.isEmpty());

    // A colour needs a hash and six digits: five or seven digits fail, and so does "red", although
    // QColor itself knows that name.
    for (const char* bad : {R"({"dark":null})", R"({"light":[]})", R"({"light":{"brand":"#abcde"}})",
                            R"({"light":{"brand":"red"}})", R"({"light":{"brand":"#abcdefa"}})", "[]", "{"})
        EXPECT_FALSE(parseThemeJson(bad)) << bad;
}

TEST_F(PackFormatsTest, ThemeArchiveRules)
{
    QString error;
    // Accepted icon names include the folder's own entry, a "@2x" suffix, digits and underscores.
    EXPECT_EQ(theme({{"theme.json", "{}"}, {"icons/", {}}, {"icons/send@2x.png", "p"}, {"icons/a_1.png", "p"}}, &error), "");

    struct Case {
        test::ZipEntries entries;
        QString expected;
    };
    // Capitals and "@4x" are refused where lower case and "@2x" pass. The last file is one byte
    // over 1 MB (1048576) and holds nothing but spaces; the error names the size and not the
    // format, so the size is judged before parsing.
    const std::vector<Case> cases = {
        {{{"theme.json", "{}"}, {"icons/Send.png", "p"}}, "包里有不允许的文件：icons/Send.png"},
        {{{"theme.json", "{}"}, {"readme.txt", "hi"}}, "包里有不允许的文件：readme.txt"},
        {{{"theme.json", "{}"}, {"icons/a@4x.png", "p"}}, "包里有不允许的文件：icons/a@4x.png"},
        {{{"icons/a.png", "p"}}, "缺 theme.json"},
        {{}, "缺 theme.json"},
        {{{"theme.json", R"({"dark":null})"}}, "theme.json 格式不对"},
        {{{"theme.json", QByteArray(1048577, ' ')}}, "theme.json 超过 1MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(theme(c.entries, &error), c.expected);

    const QString lying = dir + "/lying.zip";
    // The listing is too large here: "{}" has 2 bytes and 3 are claimed. A mismatch refuses the
    // file in this direction too.
    ASSERT_TRUE(test::writeFile(lying, test::withListedSize(test::buildZip({{"theme.json", "{}"}}), "theme.json", 3)));
    EXPECT_FALSE(validateThemePack(lying, &error));
    EXPECT_EQ(error, "theme.json 大小和目录表不符");
}

TEST_F(PackFormatsTest, EntryCountLimitIs2000)
{
    test::ZipEntries entries{{"theme.json", "{}"}};
    // theme.json plus 1999 icons makes exactly 2000 entries, which still passes; the icon appended
    // afterwards is number 2001.
    for (int i = 1; i < 2000; ++i)
        entries.append(qMakePair(QStringLiteral("icons/i%1.png").arg(i), QByteArray("p")));
    QString error;
    EXPECT_EQ(theme(entries, &error), "");
    entries.append(qMakePair(QStringLiteral("icons/last.png"), QByteArray("p")));
    EXPECT_EQ(theme(entries, &error), "文件太多");
}

TEST_F(PackFormatsTest, TranslationArchiveRules)
{
    QString error;
    const auto tables = validateI18nPack(test::writeZip(dir, {{"en.json", R"({"a":"A"})"}, {"de.json", "{}"}}), &error);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->value("en").value("a"), "A");
    // A language with an empty table is kept in the result.
    EXPECT_TRUE(tables->contains("de"));
    // A pack may give a counted text its plural forms, as the built-in tables do.
    const auto counted =
        validateI18nPack(test::writeZip(dir, {{"en.json", R"({"a":{"one":"{n} file","other":"{n} files"}})"}}), &error);
    ASSERT_TRUE(counted);
    EXPECT_EQ(pluralForm(counted->value("en").value("a"), "one"), "{n} file");
    // The text has no "few" form, so the lookup falls back to "other".
    EXPECT_EQ(pluralForm(counted->value("en").value("a"), "few"), "{n} files");

    struct Case {
        test::ZipEntries entries;
        QString expected;
    };
    // Language names are case-sensitive: "EN.json" has the right shape but is no known language.
    // Folder entries are refused even when empty, unlike "icons/" in a theme, and the error names
    // them without the slash.
    const std::vector<Case> cases = {
        {{}, "空包"},
        {{{"EN.json", "{}"}}, "不认识的语言文件：EN.json"},
        {{{"xx.json", "{}"}}, "不认识的语言文件：xx.json"},
        {{{"sub/en.json", "{}"}}, "包里有不允许的文件：sub/en.json"},
        {{{"langs/", {}}, {"en.json", "{}"}}, "包里有不允许的文件：langs"},
        {{{"en.txt", "{}"}}, "包里有不允许的文件：en.txt"},
        {{{"en.json", R"({"a":1})"}}, "不是「键 → 文字」的 JSON：en.json"},
        // Plural forms need the "other" form, CLDR's category names and texts.
        {{{"en.json", R"({"a":{"one":"1 file"}})"}}, "不是「键 → 文字」的 JSON：en.json"},
        {{{"en.json", R"({"a":{"dual":"2 files","other":"{n} files"}})"}}, "不是「键 → 文字」的 JSON：en.json"},
        {{{"en.json", R"({"a":{"one":1,"other":"{n} files"}})"}}, "不是「键 → 文字」的 JSON：en.json"},
        {{{"en.json", "[]"}}, "不是「键 → 文字」的 JSON：en.json"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(i18n(c.entries), c.expected);

    const QString big = dir + "/big.zip";
    // The listed size is one byte over 8 MB while the content is 2 bytes. The size error and not
    // the mismatch error shows that the limit is applied to the listing, before the entry is read.
    ASSERT_TRUE(test::writeFile(big, test::withListedSize(test::buildZip({{"en.json", "{}"}}), "en.json", 8388609)));
    EXPECT_FALSE(validateI18nPack(big, &error));
    EXPECT_EQ(error, "单个语言文件超过 8MB：en.json");
    QByteArray three = test::buildZip({{"en.json", "{}"}, {"de.json", "{}"}, {"fr.json", "{}"}});
    // Each file is listed at exactly 8 MB, which the single-file limit allows. Two would make 16
    // MB and still fit, so it takes the third, at 24 MB, to pass the 20 MB total.
    for (const char* name : {"en.json", "de.json", "fr.json"})
        three = test::withListedSize(three, name, 8388608);
    ASSERT_TRUE(test::writeFile(big, three));
    EXPECT_FALSE(validateI18nPack(big, &error));
    EXPECT_EQ(error, "解开后超过 20MB");
}

TEST_F(PackFormatsTest, PresetArchiveRules)
{
    // Each id needs avatar.mp4, avatar.gif and cover.png in its own folder. The cover has to stay
    // last, because the "missing" case below drops the last entry.
    const test::ZipEntries good = {{"presets.json", R"([{"id":"sea_1","name":"Sea"}])"},
                                   {"sea_1/", {}},
                                   {"sea_1/avatar.mp4", "m"},
                                   {"sea_1/avatar.gif", "g"},
                                   {"sea_1/cover.png", "c"}};
    QString error;
    const auto ids = validatePresetPack(test::writeZip(dir, good), dir + "/dest", &error);
    ASSERT_TRUE(ids) << error.toStdString();
    EXPECT_EQ(*ids, QStringList{"sea_1"});
    // presets.json and the three files of sea_1; the folder entry is not counted.
    EXPECT_EQ(test::folderFiles(dir + "/dest").keys().size(), 4);
    EXPECT_EQ(test::readFile(dir + "/dest/sea_1/cover.png"), "c");
    EXPECT_FALSE(QFileInfo::exists(dir + "/dest.tmp"));

    test::ZipEntries extra = good;
    extra.append(qMakePair(QStringLiteral("sea_1/readme.txt"), QByteArray("x")));
    test::ZipEntries missing = good;
    missing.removeLast();
    const QString id65(65, 'a');
    // As many ids as a list file holds, more than a pack may hold the files of: refused unread.
    QByteArray manyIds = "[";
    // The ids p0 to p59999 make a list of 948891 bytes, under the 1 MB limit, so the count is what
    // gets refused. The archive holds one entry, which means that the files are counted from the
    // ids.
    for (int i = 0; i < 60000; ++i)
        manyIds += (i ? ",{\"id\":\"p" : "{\"id\":\"p") + QByteArray::number(i) + "\"}";
    manyIds += ']';
    // An item that is no object is reported with an empty id. An empty presets.json gets the same
    // error as an absent one, while "{}" and "[]" are format errors.
    const std::vector<std::pair<test::ZipEntries, QString>> cases = {
        {extra, "包里有不允许的文件：sea_1/readme.txt"},
        {missing, "缺文件：sea_1/cover.png"},
        {{{"presets.json", R"([{"id":"Sea"}])"}}, "预设编号不合规或重复：Sea"},
        {{{"presets.json", QByteArray(R"([{"id":")") + id65.toLatin1() + R"("}])"}}, "预设编号不合规或重复：" + id65},
        {{{"presets.json", R"([{"id":"a"},{"id":"a"}])"}}, "预设编号不合规或重复：a"},
        {{{"presets.json", R"([7])"}}, "预设编号不合规或重复："},
        {{{"presets.json", "[]"}}, "presets.json 格式不对"},
        {{{"presets.json", manyIds}}, "文件太多"},
        {{{"presets.json", "{}"}}, "presets.json 格式不对"},
        {{{"presets.json", ""}}, "presets.json 缺少或超过 1MB"},
        {{{"other.json", "[]"}}, "presets.json 缺少或超过 1MB"},
    };
    for (const auto& [entries, expected] : cases)
        EXPECT_EQ(presets(entries), expected);
    EXPECT_EQ(test::readFile(dir + "/dest/sea_1/cover.png"), "c");  // refusals left the last good unpack alone
}

}  // namespace
}  // namespace pellumo::desktop
