/*
 * Tests the sticker manifest parser, its helper functions and the unpacking of sticker archives.
 * The manifest tests build JSON from small builders, change one field at a time and compare the
 * exact error text, where an empty text means accepted. The unpack tests write a zip into a
 * scratch folder, unpack it to a destination beside it and look at the files left there. Limits
 * are tested on both sides of the boundary, so a changed limit or message shows up here.
 */
#include "desktop/remote/sticker_pack.h"

#include "tests/desktop/remote/remote_test_support.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

// Gives an item that passes the parser's checks when the file lies in its group's folder; tests
// then overwrite single members such as the width or the name.
QJsonObject item(const QString& id, const QString& file)
{
    return {{"id", id}, {"file", file}, {"width", 64}, {"height", 64}};
}

// An empty cover stands for "<id>/cover.png", so tests that do not care about the cover can leave
// it out. The name has both languages because a group without "zh-CN" is refused.
QJsonObject group(const QString& id, const QJsonArray& items, const QString& cover = {})
{
    return {{"id", id},
            {"cover", cover.isEmpty() ? id + "/cover.png" : cover},
            {"name", QJsonObject{{"zh-CN", "组"}, {"en", "Group"}}},
            {"items", items}};
}

QByteArray manifest(const QJsonArray& groups)
{
    return QJsonDocument(QJsonObject{{"groups", groups}}).toJson(QJsonDocument::Compact);
}

// Turns the outcome into one string: empty when the manifest is accepted, otherwise the parser's
// message. Tests can therefore compare one value for both results.
QString parseError(const QByteArray& json)
{
    QString error;
    return parseStickerManifest(json, &error) ? QString() : error;
}

TEST(StickerManifest, CountLimits)
{
    QJsonArray items;
    for (int i = 0; i < 300; ++i)
        items.append(item(QStringLiteral("s%1").arg(i), QStringLiteral("g/s%1.png").arg(i)));
    QJsonArray groups;
    // Exactly 50 groups of 300 items each, the largest counts accepted. Item ids repeat from group
    // to group, which is allowed.
    for (int g = 0; g < 50; ++g) {
        QJsonArray own;
        for (int i = 0; i < 300; ++i)
            own.append(item(QStringLiteral("s%1").arg(i), QStringLiteral("g%1/s%2.png").arg(g).arg(i)));
        groups.append(group(QStringLiteral("g%1").arg(g), own));
    }
    const auto parsed = parseStickerManifest(manifest(groups), nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 50);
    EXPECT_EQ(parsed->last().items.size(), 300);

    // The 51st group, valid in itself, so the group count is what gets refused.
    groups.append(group("g50", QJsonArray{item("a", "g50/a.png")}));
    EXPECT_EQ(parseError(manifest(groups)), "stickers.json 格式不对或分组个数不对");
    // Brings the list from 300 to 301 items.
    items.append(item("extra", "g/extra.png"));
    EXPECT_EQ(parseError(manifest({group("g", items)})), "分组表情个数不对：g");
    EXPECT_EQ(parseError(manifest({group("g", {})})), "分组表情个数不对：g");
    // No groups, too many groups and a document that is not an object share one message.
    EXPECT_EQ(parseError(manifest({})), "stickers.json 格式不对或分组个数不对");
    EXPECT_EQ(parseError("[]"), "stickers.json 格式不对或分组个数不对");
}

TEST(StickerManifest, NamesAndSizes)
{
    const QJsonArray one{item("a", "g/a.png")};
    // English alone is not enough for a group name.
    QJsonObject noZh = group("g", one);
    noZh["name"] = QJsonObject{{"en", "G"}};
    EXPECT_EQ(parseError(manifest({noZh})), "分组名字不合规：g");

    // Each emoji takes two UTF-16 units, so this text is 64 units long but 32 characters. It
    // passes while 33 characters fail, which shows that the limit counts characters and not
    // QString units.
    const QString emoji32 = QString::fromUtf8("😀").repeated(32);
    // An item's name is optional, so a missing member, null and an empty object pass. Once a
    // language is given, its text must not be empty and its code must be in the accepted form:
    // "ja" passes and "JA" does not.
    const std::vector<std::pair<QJsonValue, bool>> names = {
        {QJsonObject{}, true},
        {QJsonValue(QJsonValue::Undefined), true},
        {QJsonValue(QJsonValue::Null), true},
        {QJsonObject{{"ja", emoji32}}, true},
        {QJsonObject{{"ja", emoji32 + "x"}}, false},
        {QJsonObject{{"ja", ""}}, false},
        {QJsonObject{{"JA", "x"}}, false},
        {QJsonValue("x"), false},
    };
    for (const auto& [name, ok] : names) {
        QJsonObject withName = item("a", "g/a.png");
        // An undefined value means that the member is left out altogether, which is a different
        // input from null.
        if (!name.isUndefined())
            withName["name"] = name;
        EXPECT_EQ(parseError(manifest({group("g", {withName})})).isEmpty(), ok) << QJsonDocument(QJsonArray{name}).toJson().toStdString();
    }

    // Whole numbers from 1 to 1024 pass. JSON has one number type, so 64.0 counts as whole, while
    // 64.5 and the string "64" are refused.
    const std::vector<std::pair<QJsonValue, bool>> widths = {
        {64.0, true}, {1, true}, {1024, true}, {64.5, false}, {"64", false}, {0, false}, {1025, false}};
    for (const auto& [width, ok] : widths) {
        QJsonObject sized = item("a", "g/a.png");
        sized["width"] = width;
        EXPECT_EQ(parseError(manifest({group("g", {sized})})).isEmpty(), ok);
    }
    const auto parsed = parseStickerManifest(manifest({group("g", {item("a", "g/a.png")})}), nullptr);
    EXPECT_EQ(parsed->first().items.first().width, 64);

    // The two items differ in file but share an id, so the id alone makes them duplicates.
    EXPECT_EQ(parseError(manifest({group("g", {item("a", "g/a.png"), item("a", "g/b.png")})})), "表情不合规或重复：g");
    EXPECT_EQ(parseError(manifest({group("g", one), group("g", one)})), "分组编号重复：g");
    EXPECT_EQ(parseError(manifest({group("G", one)})), "分组编号不合规：G");
    // A video is refused as a cover, while the next check accepts the very same path as a sticker.
    EXPECT_EQ(parseError(manifest({group("g", one, "g/cover.mp4")})), "分组封面不合规：g");
    EXPECT_TRUE(parseError(manifest({group("g", {item("a", "g/cover.mp4")})})).isEmpty());
}

TEST(StickerManifest, FilePathRules)
{
    // The last argument says whether a video is allowed: "g1/a.mp4" fails with false and passes
    // with true. The name "comx.png" resembles a device name but is an ordinary file.
    for (const char* path : {"g1/a.png", "g1/A-b_c@2x.JPEG", "g1/x.webp", "g1/comx.png"})
        EXPECT_TRUE(isStickerFilePath(path, "g1", false)) << path;
    // The file name after the folder has 77 + 4 = 81 characters, one above the limit; the 76 + 4 =
    // 80 checked further down still passes.
    const QString long81 = "g1/" + QString(77, 'a') + ".png";
    // Besides nested folders, leading or double dots and foreign extensions, this covers names
    // that Windows reserves for devices, such as CON and COM1, in any letter case and even with an
    // extension.
    for (const QString& path : {QString("g1/sub/a.png"), QString("g1/.a.png"), QString("g1/a..png"), QString("g1/CON.png"),
                                QString("g1/com1.gif"), QString("g1/Lpt9.x.png"), QString("G1/a.png"), long81,
                                QString("g1/a.bmp"), QString("g1/a"), QString("g1/a.mp4"), QString("g2/a.png")})
        EXPECT_FALSE(isStickerFilePath(path, "g1", false)) << path.toStdString();
    EXPECT_TRUE(isStickerFilePath("g1/" + QString(76, 'a') + ".png", "g1", false));
    EXPECT_TRUE(isStickerFilePath("g1/a.mp4", "g1", true));
}

TEST(StickerManifest, NameAndMimeHelpers)
{
    // An empty translation counts as missing and falls back to "zh-CN". Other languages are not
    // tried, so a name with French alone gives an empty string.
    EXPECT_EQ(localizedName({{"zh-CN", "中"}, {"en", ""}}, "en"), "中");
    EXPECT_EQ(localizedName({{"en", "E"}}, "en"), "E");
    EXPECT_EQ(localizedName({{"fr", "F"}}, "en"), "");
    EXPECT_EQ(stickerFileMime("g/a.WEBP"), "image/webp");
    // An unknown extension falls back to JPEG; the path rules above refuse such a file before it
    // could be part of a pack.
    EXPECT_EQ(stickerFileMime("g/a.bmp"), "image/jpeg");
    EXPECT_EQ(stickerFileMime("g/a.jpg"), "image/jpeg");
    EXPECT_EQ(stickerFileMime("g/a.Gif"), "image/gif");
    EXPECT_EQ(stickerFileMime("g/a.mp4"), "video/mp4");
    EXPECT_EQ(stickerFileMime("g/a.png"), "image/png");
}

class StickerUnpackTest : public ::testing::Test {
protected:
    // Each test gets its own folder. The destination is just a path at this point, and a test that
    // needs earlier content there has to write it.
    void SetUp() override
    {
        test::qtApp();
        dir = test::scratchDir("stickers");
        dest = dir + "/pending";
    }

    // Zips the entries to the same file on every call, replacing the previous archive, and unpacks
    // to the shared destination. Returns an empty string on success and the error text on refusal,
    // like parseError.
    QString unpack(const test::ZipEntries& entries)
    {
        QString error;
        const auto groups = unpackStickerPack(test::writeZip(dir, entries), dest, &error);
        return groups ? QString() : error;
    }

    QString dir;
    QString dest;
    // Names an image and a video in one group. With the default cover, a matching archive needs
    // "g1/cover.png", "g1/a.png" and "g1/v.mp4" beside the manifest.
    const QByteArray one = manifest({group("g1", {item("a", "g1/a.png"), item("v", "g1/v.mp4")})});
};

TEST_F(StickerUnpackTest, AcceptedPackReplacesTheDestination)
{
    // Earlier content that must be gone after a successful unpack, which shows that the folder is
    // replaced and not merged.
    ASSERT_TRUE(test::writeFile(dest + "/old.txt", "old"));
    EXPECT_EQ(unpack({{"stickers.json", one}, {"g1/", {}}, {"g1/cover.png", "c"}, {"g1/a.png", "a"}, {"g1/v.mp4", "v"}}), "");
    const auto files = test::folderFiles(dest);
    // The manifest, the cover and the two stickers; the "g1/" directory entry is accepted but is
    // not a file.
    EXPECT_EQ(files.size(), 4);
    EXPECT_EQ(files.value("g1/v.mp4"), "v");
    EXPECT_FALSE(files.contains("old.txt"));
    EXPECT_FALSE(QFileInfo::exists(dest + ".tmp"));
}

TEST_F(StickerUnpackTest, RefusedArchivesWriteNothing)
{
    // Here the earlier content must survive. It is written once and checked after each case, so a
    // single refusal that touches the destination makes the test fail.
    ASSERT_TRUE(test::writeFile(dest + "/old.txt", "old"));
    const test::ZipEntries base = {{"stickers.json", one}, {"g1/cover.png", "c"}, {"g1/a.png", "a"}, {"g1/v.mp4", "v"}};
    const auto with = [&](const test::ZipEntries& more) { return base + more; };
    test::ZipEntries noCover = base;
    // Index 1 is the cover.
    noCover.removeAt(1);
    const std::vector<std::pair<test::ZipEntries, QString>> cases = {
        {with({{"readme.txt", "hi"}}), "包里有不允许的文件：readme.txt"},
        {with({{"g1/A.png", "x"}}), "只差大小写或重复的文件：g1/a.png / g1/A.png"},
        {with({{"g1/a.png", "again"}}), "只差大小写或重复的文件：g1/a.png / g1/a.png"},
        {noCover, "缺文件：g1/cover.png"},
        {{{"g1/a.png", "a"}}, "stickers.json 缺少或超过 1MB"},
        {{{"stickers.json", ""}}, "stickers.json 缺少或超过 1MB"},
        {{{"stickers.json", "{"}}, "stickers.json 格式不对或分组个数不对"},
    };
    for (const auto& [entries, expected] : cases) {
        EXPECT_EQ(unpack(entries), expected);
        EXPECT_EQ(test::folderFiles(dest).keys(), QStringList{"old.txt"});
        // The temporary sibling folder must not be left behind after a refusal either.
        EXPECT_FALSE(QFileInfo::exists(dest + ".tmp"));
    }
}

TEST_F(StickerUnpackTest, SizeLimitsAreInclusive)
{
    // The largest sizes accepted: 10 MiB for a sticker and 1 MiB for a cover. One more byte is
    // refused, with the file named in the message.
    const QByteArray tenMiB(10485760, 's');
    const QByteArray oneMiB(1048576, 'c');
    EXPECT_EQ(unpack({{"stickers.json", one}, {"g1/cover.png", oneMiB}, {"g1/a.png", tenMiB}, {"g1/v.mp4", "v"}}), "");
    EXPECT_EQ(QFileInfo(dest + "/g1/a.png").size(), 10485760);
    EXPECT_EQ(unpack({{"stickers.json", one}, {"g1/cover.png", "c"}, {"g1/a.png", tenMiB + 's'}, {"g1/v.mp4", "v"}}),
              "文件太大：g1/a.png");
    EXPECT_EQ(unpack({{"stickers.json", one}, {"g1/cover.png", oneMiB + 'c'}, {"g1/a.png", "a"}, {"g1/v.mp4", "v"}}),
              "文件太大：g1/cover.png");

    // A file that is both cover and sticker may have the sticker size.
    const QByteArray shared = manifest({group("g1", {item("a", "g1/a.png")}, "g1/a.png")});
    // One byte above the cover limit but well below the sticker limit. No separate cover file is
    // needed, because the manifest points the cover at the sticker.
    EXPECT_EQ(unpack({{"stickers.json", shared}, {"g1/a.png", oneMiB + 'x'}}), "");
}

TEST_F(StickerUnpackTest, EntryAndTotalCeilings)
{
    test::ZipEntries many{{"stickers.json", one}, {"g1/cover.png", "c"}, {"g1/a.png", "a"}, {"g1/v.mp4", "v"}};
    // The four files plus 1997 directory entries make 2001. Directories therefore count towards
    // the limit, and after one is removed the remaining 2000 pass.
    for (int i = 0; many.size() < 2001; ++i)
        many.append({QStringLiteral("d%1/").arg(i), {}});
    EXPECT_EQ(unpack(many), "文件太多");
    many.removeLast();
    EXPECT_EQ(unpack(many), "");

    QJsonArray items;
    // 21 files listed with 10,000,000 bytes each come to 210,000,000, above 200 MiB (209,715,200).
    // Each one alone stays below the 10 MiB sticker limit, so the total is what gets refused.
    for (int i = 0; i < 21; ++i)
        items.append(item(QStringLiteral("s%1").arg(i), QStringLiteral("g1/s%1.png").arg(i)));
    QByteArray zip = test::buildZip([&] {
        test::ZipEntries entries{{"stickers.json", manifest({group("g1", items)})}, {"g1/cover.png", "c"}};
        for (int i = 0; i < 21; ++i)
            entries.append({QStringLiteral("g1/s%1.png").arg(i), "s"});
        return entries;
    }());
    // The entries really hold one byte each, so the refusal has to rest on the sizes that the
    // archive lists.
    for (int i = 0; i < 21; ++i)
        zip = test::withListedSize(zip, QStringLiteral("g1/s%1.png").arg(i).toLatin1(), 10000000);
    // Written by hand because unpack() builds its own archive and would lose the changed sizes.
    ASSERT_TRUE(test::writeFile(dir + "/total.zip", zip));
    QString error;
    EXPECT_FALSE(unpackStickerPack(dir + "/total.zip", dest, &error));
    EXPECT_EQ(error, "解开后超过 200MB");
}

}  // namespace
}  // namespace pellumo::desktop
