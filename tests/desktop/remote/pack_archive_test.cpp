// Archives that try to leave the pack folder, lie about their sizes or are no zip at all.
#include "desktop/remote/pack_archive.h"

#include "desktop/remote/hot_resources.h"
#include "desktop/remote/i18n_pack.h"
#include "desktop/remote/preset_pack.h"
#include "desktop/remote/sticker_pack.h"
#include "desktop/remote/theme_pack.h"
#include "tests/desktop/remote/remote_test_support.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

// The manifest names two files, g1/c.png and g1/a.png, and tests pack both so that the odd entry
// is the one thing left to refuse. ManifestNamesThatEscapeAreRefused swaps out the text
// "cover":"g1/c.png", so that spelling, without spaces, has to stay.
const QByteArray kManifest = R"({"groups":[{"id":"g1","cover":"g1/c.png","name":{"zh-CN":"组"},)"
                             R"("items":[{"id":"s1","file":"g1/a.png","width":64,"height":64}]}]})";

class PackArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        dir = test::scratchDir("archive");
        // A file next to the pack folder that an escaping entry would overwrite.
        ASSERT_TRUE(test::writeFile(dir + "/outside.png", "precious"));
        // Plays the part of a pack unpacked earlier: a refused archive must leave this folder as
        // it was.
        ASSERT_TRUE(test::writeFile(dir + "/dest/keep.txt", "old pack"));
    }

    // Looks in every place the bad names of these tests aim at: beside the pack folder, inside it,
    // and at the file system root, where "/g1/a.png" would land. The listing of dest is compared
    // as a whole, so one extra file fails it as surely as a lost keep.txt.
    void expectNothingWritten() const
    {
        EXPECT_EQ(test::readFile(dir + "/outside.png"), "precious");
        EXPECT_EQ(test::folderFiles(dir + "/dest").keys(), QStringList{"keep.txt"});
        EXPECT_FALSE(QFileInfo::exists(dir + "/dest.tmp"));
        EXPECT_FALSE(QFileInfo::exists("/g1"));
    }

    QString dir;
};

TEST(PackArchivePath, PlainPathRules)
{
    for (const char* path : {"g1/a.png", "theme.json", "a/b/c.d"})
        EXPECT_TRUE(isPlainArchivePath(path)) << path;
    // Refused are the empty name, a leading slash, ".." as a part in any position, backslashes, a
    // drive prefix with or without a slash after it, and a name of three dots. A dot inside a name
    // is fine, as "a/b/c.d" shows.
    for (const char* path : {"", "/g1/a.png", "../a", "g1/../../a", "g1\\a.png", "C:/a", "c:a", "a/..", "..."})
        EXPECT_FALSE(isPlainArchivePath(path)) << path;
}

TEST_F(PackArchiveTest, EscapingEntriesRefuseEveryKind)
{
    // "./g1/a.png" never leaves the folder, yet it is refused too: the rule is about how the name
    // is written, not where it ends up.
    const std::vector<QString> names = {"../outside.png", "/g1/a.png", "g1\\a.png", "C:/g1/a.png",
                                        "g1/../../outside.png", "./g1/a.png", "g1/./../../outside.png"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString zip = test::writeZip(dir, {{"stickers.json", kManifest},
                                                 {"g1/c.png", "cover"},
                                                 {"g1/a.png", "sticker"},
                                                 {name, "evil"}});
        QString error;
        EXPECT_FALSE(unpackStickerPack(zip, dir + "/dest", &error));
        // Just the fixed prefix is compared, because the entry name after it changes with each
        // round.
        EXPECT_TRUE(error.startsWith("包里有不允许的文件：")) << error.toStdString();
        expectNothingWritten();

        const QString presetZip = test::writeZip(dir, {{"presets.json", R"([{"id":"g1"}])"},
                                                       {"g1/avatar.mp4", "m"},
                                                       {"g1/avatar.gif", "g"},
                                                       {"g1/cover.png", "c"},
                                                       {name, "evil"}});
        EXPECT_FALSE(validatePresetPack(presetZip, dir + "/dest", &error));
        EXPECT_TRUE(error.startsWith("包里有不允许的文件：")) << error.toStdString();
        expectNothingWritten();

        // Theme and translation validation take no destination folder, so there is nothing on disk
        // to check after them.
        const QString themeZip = test::writeZip(dir, {{"theme.json", "{}"}, {name, "evil"}});
        EXPECT_FALSE(validateThemePack(themeZip, &error));
        EXPECT_TRUE(error.startsWith("包里有不允许的文件：")) << error.toStdString();

        // The extra entry holds valid JSON, which leaves its name as the reason for the refusal.
        const QString i18nZip = test::writeZip(dir, {{"en.json", "{}"}, {name, "{}"}});
        EXPECT_FALSE(validateI18nPack(i18nZip, &error));
        EXPECT_TRUE(error.startsWith("包里有不允许的文件：")) << error.toStdString();
    }
}

// The reader would clean "../theme.json" into "theme.json"; the stored name still refuses it.
TEST_F(PackArchiveTest, CleanedDuplicateOfAnAllowedNameIsRefused)
{
    QString error;
    // The theme itself would parse, so the error has to come from the name, and it quotes the name
    // as stored, "../" included.
    const QString zip = test::writeZip(dir, {{"../theme.json", R"({"light":{"brand":"#000000"}})"}});
    EXPECT_FALSE(validateThemePack(zip, &error));
    EXPECT_EQ(error, "包里有不允许的文件：../theme.json");
}

// The archive also carries an entry under the same bad name, yet the error is about the group's
// cover: the manifest is judged before the entry names are.
TEST_F(PackArchiveTest, ManifestNamesThatEscapeAreRefused)
{
    for (const char* cover : {"../c.png", "/g1/c.png", "g1/..\\c.png", "C:/c.png", "g1/../c.png", "g1\\c.png"}) {
        QByteArray manifest = kManifest;
        // Wrapping the name in a one-element array lets Qt do the JSON escaping, and cutting the
        // first and last byte removes the brackets. A name with one backslash thus gets two in the
        // manifest; pasted in raw, it would make the JSON invalid and the test would see another
        // error.
        manifest.replace("\"cover\":\"g1/c.png\"", QByteArray("\"cover\":") + QJsonDocument(QJsonArray{cover}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        const QString zip = test::writeZip(dir, {{"stickers.json", manifest}, {"g1/a.png", "s"}, {cover, "c"}});
        QString error;
        EXPECT_FALSE(unpackStickerPack(zip, dir + "/dest", &error)) << cover;
        EXPECT_EQ(error, "分组封面不合规：g1") << cover;
        expectNothingWritten();
    }
}

TEST_F(PackArchiveTest, LyingDirectorySizesNeverExpandPastTheCheck)
{
    // 50 MB of zeros packs into a few kilobytes; the directory claims 100 bytes.
    const QByteArray bomb(50 * 1024 * 1024, '\0');
    const QByteArray zip = test::withListedSize(test::buildZip({{"en.json", bomb}}), "en.json", 100);
    const QString path = dir + "/bomb.zip";
    ASSERT_TRUE(test::writeFile(path, zip));
    const PackArchive archive(path);
    ASSERT_TRUE(archive.isGood());
    ASSERT_EQ(archive.entries().first().size, 100);
    // The extra byte separates an entry of exactly 100 bytes from one that goes on, without
    // expanding the other 50 MB.
    EXPECT_EQ(archive.read(0, 100).size(), 101);  // stops one byte past the limit

    QString error;
    EXPECT_FALSE(validateI18nPack(path, &error));
    EXPECT_EQ(error, "文件大小和目录表不符：en.json");

    // Manifest and cover are honest here and the sticker alone overruns its 10 listed bytes, so
    // the failure comes in the middle of the pack. The old folder must survive that as well.
    const QByteArray stickerZip = test::withListedSize(
        test::buildZip({{"stickers.json", kManifest}, {"g1/c.png", "c"}, {"g1/a.png", bomb}}), "g1/a.png", 10);
    ASSERT_TRUE(test::writeFile(path, stickerZip));
    EXPECT_FALSE(unpackStickerPack(path, dir + "/dest", &error));
    EXPECT_EQ(error, "解开失败：g1/a.png");
    expectNothingWritten();
}

TEST_F(PackArchiveTest, ReadsStoredAndDeflatedEntries)
{
    const QByteArray data = QByteArray("hello ").repeated(1000);
    // Both storage methods have to give the same bytes, so the whole check runs once for each.
    for (bool compress : {false, true}) {
        const QString path = dir + "/plain.zip";
        ASSERT_TRUE(test::writeFile(path, test::buildZip({{"a/", {}}, {"a/b.txt", data}}, compress)));
        const PackArchive archive(path);
        ASSERT_EQ(archive.entries().size(), 2);
        EXPECT_TRUE(archive.entries().at(0).isDir);
        EXPECT_EQ(archive.rawName(1), "a/b.txt");
        // -1 means that no entry is refused; the folder entry "a/" with its trailing slash counts
        // as a plain name.
        EXPECT_EQ(archive.firstUnsafeEntry(), -1);
        // The limit equals the real size, 6000 bytes, so the data comes back whole and without an
        // extra byte.
        EXPECT_EQ(archive.read(1, data.size()), data);
    }
}

TEST_F(PackArchiveTest, NotAZipIsRefusedByEveryKind)
{
    // Plain text, an empty file, and the signature of a zip end record with the rest of the record
    // cut off.
    for (const QByteArray& bytes : {QByteArray("definitely not a zip"), QByteArray(), QByteArray("PK\x05\x06", 4)}) {
        const QString path = dir + "/junk.zip";
        ASSERT_TRUE(test::writeFile(path, bytes));
        QString error;
        EXPECT_FALSE(validateThemePack(path, &error));
        EXPECT_FALSE(validateI18nPack(path, &error));
        EXPECT_FALSE(validatePresetPack(path, dir + "/dest", &error));
        EXPECT_FALSE(unpackStickerPack(path, dir + "/dest", &error));
    }
    QString error;
    // A file that does not exist gets the same answer as one that is no zip.
    EXPECT_FALSE(validateThemePack(dir + "/missing.zip", &error));
    EXPECT_EQ(error, "不是合法的 zip");
    expectNothingWritten();
}

// Through the installation step: a refused pack only costs the archive.
TEST_F(PackArchiveTest, RefusedInstallLeavesPendingAndActiveAlone)
{
    const QString root = dir + "/hot";
    // Numbers 2 and 3 are in place beforehand, so that refusing number 4 has something it could
    // damage.
    ASSERT_TRUE(test::writeFile(root + "/sticker/state.json", R"({"active":2,"pending":3})"));
    ASSERT_TRUE(test::writeFile(root + "/sticker/active/stickers.json", "active"));
    ASSERT_TRUE(test::writeFile(root + "/sticker/pending/stickers.json", "pending"));
    HotResources hot("sticker", root, {}, "windows", 1);
    QSignalSpy failed(&hot, &HotResources::downloadFailed);
    const QString archive = root + "/sticker/download.part";
    // Seen from the sticker folder, "../../outside.png" is dir + "/outside.png", the file SetUp
    // wrote.
    ASSERT_TRUE(test::writeFile(archive, test::buildZip({{"stickers.json", kManifest}, {"g1/c.png", "c"},
                                                         {"g1/a.png", "a"}, {"../../outside.png", "x"}})));
    hot.installPack(HotPack{"sticker", 4, "u", QString(64, 'a'), 1, 0}, archive);
    // Checked without waiting, since the signal is sent before installPack returns.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().at(1).toString(), "包里有不允许的文件：../../outside.png");
    EXPECT_FALSE(QFile::exists(archive));
    // Number 4 is remembered as failed, while the pending number stays 3.
    EXPECT_TRUE(hot.failed().contains(4));
    EXPECT_EQ(hot.pending(), 3);
    EXPECT_EQ(test::readFile(root + "/sticker/pending/stickers.json"), "pending");
    EXPECT_EQ(test::readFile(root + "/sticker/active/stickers.json"), "active");
    EXPECT_EQ(test::readFile(dir + "/outside.png"), "precious");
}

}  // namespace
}  // namespace pellumo::desktop
