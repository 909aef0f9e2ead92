/*
 * Drives HotResources through the state.json file and the pack folders it keeps under a scratch
 * root. A test first lays out the state and folders on disk, then builds an instance to stand for
 * one program start, and checks the getters along with what is left on disk. The central path
 * takes a pending pack to active and on trial, and from there either commitTrial() settles it or a
 * rollback bans its number. Separate starts share nothing but the disk, so state written after
 * launch() is seen only by the next instance.
 */
#include "desktop/remote/hot_resources.h"

#include "tests/desktop/remote/remote_test_support.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

class HotStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        root = test::scratchDir("hot-state");
    }

    // One program start: a fresh instance that reads the state file.
    std::unique_ptr<HotResources> launch(const QString& kind = "theme")
    {
        return std::make_unique<HotResources>(kind, root, TrustedKeys{}, "windows", 202612071125);
    }

    // Text that does not parse yields an empty object, whose missing keys read as 0 through
    // toInteger(). An expected 0 therefore does not prove that the key was written.
    QJsonObject state(const QString& kind = "theme") const
    {
        return QJsonDocument::fromJson(test::readFile(root + "/" + kind + "/state.json")).object();
    }

    // The ASSERT macros need a void function and return only from this helper, so the calling test
    // carries on after a failed write.
    void writeState(const QByteArray& json, const QString& kind = "theme")
    {
        ASSERT_TRUE(test::writeFile(root + "/" + kind + "/state.json", json));
    }

    // The marker need not be valid JSON: activation moves the folder without parsing it, and only
    // a reader such as themeJson() looks inside.
    void putPack(const QString& folder, const QByteArray& marker)
    {
        ASSERT_TRUE(test::writeFile(root + "/theme/" + folder + "/theme.json", marker));
    }

    QString root;
};

TEST_F(HotStateTest, FirstStartWritesAnEmptyState)
{
    auto hot = launch();
    hot->activatePending();
    // Compares the exact bytes, which works because QJsonObject keeps its keys sorted, whatever
    // order they were inserted in.
    EXPECT_EQ(test::readFile(root + "/theme/state.json"), R"({"active":0,"bad":[],"launches":0,"pending":0,"trial":0})");
}

TEST_F(HotStateTest, PendingReplacesTheCommittedPackAndGoesOnTrial)
{
    writeState(R"({"active":5,"pending":7,"trial":0,"launches":0,"bad":[]})");
    putPack("active", "five");
    putPack("pending", "seven");
    auto hot = launch();
    hot->activatePending();
    EXPECT_EQ(test::readFile(hot->activeDir() + "/theme.json"), "seven");
    EXPECT_FALSE(QFileInfo::exists(hot->pendingDir()));
    EXPECT_EQ(hot->active(), 7);
    EXPECT_EQ(hot->trial(), 7);
    // The start that activates a pack already counts as its first trial launch.
    EXPECT_EQ(hot->launches(), 1);
    EXPECT_EQ(hot->pending(), 0);
    // Being replaced is not a failure, so 5 stays off the bad list.
    EXPECT_FALSE(hot->bad().contains(5));
    EXPECT_EQ(state().value("active").toInteger(), 7);
}

TEST_F(HotStateTest, PendingWithoutItsFolderIsDropped)
{
    // The state promises pack 7 but no pending folder exists, so the number is cleared and pack 5
    // stays in use without a trial.
    writeState(R"({"active":5,"pending":7,"trial":0,"launches":0,"bad":[]})");
    putPack("active", "five");
    auto hot = launch();
    hot->activatePending();
    EXPECT_EQ(hot->pending(), 0);
    EXPECT_EQ(hot->active(), 5);
    EXPECT_EQ(test::readFile(hot->activeDir() + "/theme.json"), "five");
}

TEST_F(HotStateTest, InstallTrialCommitAcrossLaunches)
{
    writeState(R"({"active":0,"pending":3,"trial":0,"launches":0,"bad":[]})");
    putPack("pending", "three");
    {
        auto hot = launch();  // first start after installation
        hot->activatePending();
        EXPECT_EQ(hot->trial(), 3);
        EXPECT_EQ(hot->launches(), 1);
    }  // ended before the five-second commit
    {
        auto hot = launch();
        hot->activatePending();
        EXPECT_EQ(hot->launches(), 2);
        hot->commitTrial();  // this run lasted five seconds
    }
    // Read from disk after the instance is gone, so this proves that commitTrial() saved the
    // cleared values.
    EXPECT_EQ(state().value("trial").toInteger(), 0);
    EXPECT_EQ(state().value("launches").toInteger(), 0);
    // Four more starts exceed the three that would roll back a pack on trial. With trial at 0 the
    // launches are no longer counted, so pack 3 stays.
    for (int i = 0; i < 4; ++i) {
        auto hot = launch();
        hot->activatePending();
        EXPECT_EQ(hot->active(), 3);
        EXPECT_EQ(hot->launches(), 0);
    }
    EXPECT_EQ(test::readFile(root + "/theme/active/theme.json"), "three");
}

TEST_F(HotStateTest, ThreeFailedStartsRollBackAndBan)
{
    writeState(R"({"active":0,"pending":9,"trial":0,"launches":0,"bad":[]})");
    putPack("pending", "nine");
    for (int start = 1; start <= 2; ++start) {
        auto hot = launch();
        hot->activatePending();
        EXPECT_EQ(hot->active(), 9);
        EXPECT_EQ(hot->launches(), start);
    }
    // The third start finds launches at 2 with no commit and rolls back instead of counting to 3.
    // No earlier pack was in use, so active falls to 0 and the folder goes.
    auto hot = launch();
    hot->activatePending();
    EXPECT_EQ(hot->active(), 0);
    EXPECT_EQ(hot->trial(), 0);
    EXPECT_TRUE(hot->bad().contains(9));
    EXPECT_FALSE(QFileInfo::exists(hot->activeDir()));
    EXPECT_EQ(state().value("bad").toArray(), QJsonArray{9});

    for (int i = 0; i < 3; ++i) {  // banned for good
        auto later = launch();
        later->activatePending();
        EXPECT_TRUE(later->bad().contains(9));
        EXPECT_TRUE(later->failed().isEmpty());
    }
}

TEST_F(HotStateTest, CommitWithNothingOnTrialLeavesTheFileAlone)
{
    // The extra key shows whether the file was rewritten: a save built from the known fields would
    // lose it.
    writeState(R"({"active":4,"pending":0,"trial":0,"launches":0,"bad":[1], "note":"hand-written"})");
    auto hot = launch();
    hot->commitTrial();
    EXPECT_TRUE(test::readFile(root + "/theme/state.json").contains("hand-written"));
}

TEST_F(HotStateTest, StateFileReadingIsLenient)
{
    // Fractions are cut off, so 7.9 reads as 7 and 4.5 as 4. Numbers given as strings read as 0,
    // and the "x" in the list is skipped.
    writeState(R"({"active":7.9,"pending":"3","trial":7,"launches":"2","bad":[2,"x",4.5]})");
    auto hot = launch();
    EXPECT_EQ(hot->active(), 7);
    EXPECT_EQ(hot->pending(), 0);
    EXPECT_EQ(hot->trial(), 7);
    EXPECT_EQ(hot->launches(), 0);
    EXPECT_EQ(hot->bad(), (QSet<qint64>{2, 4}));

    writeState("not json");
    auto broken = launch();
    EXPECT_EQ(broken->active(), 0);
    EXPECT_TRUE(broken->bad().isEmpty());

    // This is 2^53 - 1, the top of the range in which a double holds every integer exactly, so
    // large build numbers must come through unrounded.
    writeState(R"({"active":9007199254740991})");
    EXPECT_EQ(launch()->active(), Q_INT64_C(9007199254740991));
}

// A failed move during activation must not cost the pack that was in use.
TEST_F(HotStateTest, FailedRenameKeepsTheActivePack)
{
    writeState(R"({"active":5,"pending":7,"trial":0,"launches":0,"bad":[]})");
    putPack("active", "five");
    putPack("pending", "seven");
    // A plain file where the old pack would be parked makes the first move fail.
    ASSERT_TRUE(test::writeFile(root + "/theme/active.previous", "in the way"));
    auto hot = launch();
    hot->activatePending();
    EXPECT_EQ(hot->active(), 5);
    EXPECT_EQ(test::readFile(hot->activeDir() + "/theme.json"), "five");
    // The pending pack is given up after the failed move, number and folder both, so the next
    // start does not try it again.
    EXPECT_EQ(hot->pending(), 0);
    EXPECT_FALSE(QFileInfo::exists(hot->pendingDir()));
    EXPECT_EQ(state().value("active").toInteger(), 5);
}

TEST_F(HotStateTest, FailedMoveOfThePendingPackRestoresTheActiveOne)
{
    writeState(R"({"active":5,"pending":7,"trial":0,"launches":0,"bad":[]})");
    putPack("active", "five");
    putPack("pending", "seven");
    auto hot = launch();
    // Refuses only moves out of the pending folder. Parking the active pack succeeds, the second
    // move fails, and the move back from active.previous goes through. The lambda refers to hot,
    // which must outlive its use.
    hot->setFolderRenamer([&](const QString& from, const QString& to) {
        return from != hot->pendingDir() && QDir().rename(from, to);
    });
    hot->activatePending();
    EXPECT_EQ(hot->active(), 5);
    EXPECT_EQ(hot->trial(), 0);
    EXPECT_EQ(test::readFile(hot->activeDir() + "/theme.json"), "five");
    EXPECT_FALSE(QFileInfo::exists(root + "/theme/active.previous"));
    EXPECT_FALSE(hot->bad().contains(5));
    EXPECT_EQ(state().value("active").toInteger(), 5);
    EXPECT_EQ(state().value("pending").toInteger(), 0);
}

TEST_F(HotStateTest, InterruptedActivationPutsTheOldPackBack)
{
    // Recreates a stop between the two moves: the old pack is parked, active is missing and the
    // state still names 5.
    writeState(R"({"active":5,"pending":0,"trial":0,"launches":0,"bad":[]})");
    putPack("active.previous", R"({"light":{"brand":"#112233"}})");
    auto hot = launch();
    hot->activatePending();
    EXPECT_EQ(hot->active(), 5);
    EXPECT_EQ(hot->themeJson().light.value("brand"), QColor("#112233"));
    EXPECT_FALSE(QFileInfo::exists(root + "/theme/active.previous"));
}

TEST_F(HotStateTest, ReadersRollBackBrokenPacksOnce)
{
    writeState(R"({"active":6,"pending":0,"trial":6,"launches":1,"bad":[]})");
    putPack("active", "{not json");
    auto hot = launch();
    // A pack that cannot be parsed is rolled back and banned at the first read, without waiting
    // for three starts.
    EXPECT_TRUE(hot->themeJson().light.isEmpty());
    EXPECT_EQ(hot->active(), 0);
    EXPECT_TRUE(hot->bad().contains(6));
    EXPECT_FALSE(QFileInfo::exists(hot->activeDir()));
    EXPECT_EQ(state().value("active").toInteger(), 0);
    const QByteArray saved = test::readFile(root + "/theme/state.json");
    // With active now at 0 there is nothing left to roll back, so a second read leaves the saved
    // state as it was.
    EXPECT_TRUE(hot->themeJson().dark.isEmpty());
    EXPECT_EQ(test::readFile(root + "/theme/state.json"), saved);
}

TEST_F(HotStateTest, ReadersOfTheActivePack)
{
    // Translations: two good files.
    writeState(R"({"active":2})", "i18n");
    ASSERT_TRUE(test::writeFile(root + "/i18n/active/en.json", R"({"a":"A"})"));
    ASSERT_TRUE(test::writeFile(root + "/i18n/active/fr.json", R"({"a":"Ah"})"));
    auto i18n = launch("i18n");
    const LanguageTables tables = i18n->i18nFiles();
    EXPECT_EQ(tables.keys().size(), 2);
    EXPECT_EQ(tables.value("fr").value("a"), "Ah");
    // A reader of another kind answers empty and touches nothing.
    EXPECT_TRUE(i18n->themeJson().light.isEmpty());
    EXPECT_TRUE(i18n->presetsFile().isEmpty());
    EXPECT_EQ(i18n->active(), 2);

    // One broken file spoils the pack.
    ASSERT_TRUE(test::writeFile(root + "/i18n/active/de.json", R"({"a":1})"));
    // The value 1 is not a string, which makes de.json invalid. The files are read again on this
    // call, so a file added after the first good read still counts.
    EXPECT_TRUE(i18n->i18nFiles().isEmpty());
    EXPECT_EQ(i18n->active(), 0);

    writeState(R"({"active":3})", "avatar_preset");
    ASSERT_TRUE(test::writeFile(root + "/avatar_preset/active/presets.json", "[]"));
    auto presets = launch("avatar_preset");
    // The result is the folder holding presets.json, not the path of the file, and an empty array
    // is accepted as content.
    EXPECT_EQ(presets->presetsFile(), root + "/avatar_preset/active");

    writeState(R"({"active":4})", "sticker");
    ASSERT_TRUE(test::writeFile(root + "/sticker/active/stickers.json", R"({"groups":[]})"));
    auto stickers = launch("sticker");
    // Unlike the presets, an empty group list counts as broken. Pack 4 is banned although the
    // state puts nothing on trial.
    EXPECT_TRUE(stickers->stickersFile().groups.isEmpty());
    EXPECT_EQ(stickers->active(), 0);
    EXPECT_TRUE(stickers->bad().contains(4));
}

}  // namespace
}  // namespace pellumo::desktop
