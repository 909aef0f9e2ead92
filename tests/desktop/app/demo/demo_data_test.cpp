// The demonstration mode's built-in data, avatars and switches, and the screenshot name rule.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "desktop/app/controller/self_screenshots.h"
#include "desktop/app/demo/demo_avatars.h"
#include "desktop/app/demo/demo_data.h"
#include "desktop/app/demo/demo_mode.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/ui/theme_controller.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

// Pins the demonstration content to exact values and then checks the environment variables that
// switch it on. The data tests compare returned rows, messages and a drawn picture directly; the
// avatar and theme tests call qtApp() first because they need the application. Avatar images and
// environment variables belong to the whole process, so the tests that change them reset or unset
// them at the end, for whatever runs next.
QStringList idsOf(const QList<ConversationItem>& rows) {
  QStringList ids;
  for (const ConversationItem& row : rows) ids << row.id;
  return ids;
}

TEST(DemoData, EachDataSetListsItsRows) {
  const QStringList five = {"s_10_20", "g_1001", "c_2001", "s_10_30", "s_10_31"};
  struct Case {
    int dataSet;
    QStringList ids;
  };
  // Sets 2, 3 and 5 add one row to the common five, and set 4 has a list of its own. The numbers 0
  // and 9 lie outside 1 to 5 and give the same rows as set 1. The comparison includes the order.
  const Case cases[] = {
      {0, five},
      {1, five},
      {2, five + QStringList{"s_10_10"}},
      {3, five + QStringList{"s_10_10"}},
      {5, five + QStringList{"s_10_10"}},
      {4, {"s_10_40", "s_10_10", "s_10_41", "s_10_42", "g_1002", "s_10_43", "g_1003", "g_1004", "s_10_44"}},
      {9, five},
  };
  for (const Case& c : cases) EXPECT_EQ(idsOf(demoConversationsFor(c.dataSet)), c.ids) << c.dataSet;

  const QList<ConversationItem> rows = demoConversations();
  EXPECT_EQ(rows[0].unread, 3u);
  EXPECT_TRUE(rows[0].pinned);
  EXPECT_TRUE(rows[1].muted);
  EXPECT_TRUE(rows[2].locked);
  EXPECT_EQ(rows[2].time_text, "09:30");
  EXPECT_TRUE(rows[3].marked_unread);
  EXPECT_EQ(rows[3].send_state, 2);
  EXPECT_EQ(rows[4].send_state, 0);
}

TEST(DemoData, TheTranscriptIsTheOnlyDifferenceOfTheThirdSet) {
  const MessageItems plain = demoFileHelperMessages(1000, false, "/p.png");
  const MessageItems spoken = demoFileHelperMessages(1000, true, "/p.png");
  // The sizes are asserted because the code below indexes up to 4 in both lists.
  ASSERT_EQ(plain.size(), 5);
  ASSERT_EQ(spoken.size(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(plain[i].key, QStringLiteral("demo_m%1").arg(i + 1));
    EXPECT_EQ(plain[i].seq, static_cast<quint64>(i + 1));
    EXPECT_TRUE(plain[i].mine);
    EXPECT_EQ(plain[i].sendTimeMs, 1000);
    // Item 3 carries the transcript, so comparing it whole would fail; its key, seq, owner and
    // time are still checked above.
    if (i != 3) {
      EXPECT_EQ(plain[i], spoken[i]);
    }
  }
  EXPECT_TRUE(plain[3].transcript.isEmpty());
  EXPECT_EQ(spoken[3].transcript, "好的，我马上到");
  EXPECT_EQ(plain[4].localPath, "/p.png");
  // A quarter of the 448 x 984 picture in each direction: 448 / 4 = 112 and 984 / 4 = 246.
  EXPECT_EQ(plain[4].displaySize, QSize(112, 246));
}

TEST(DemoData, ThePictureIsAGradientWithTranslucentCards) {
  const QImage picture = drawDemoPicture();
  EXPECT_EQ(picture.size(), QSize(448, 984));
  EXPECT_EQ(QColor(picture.pixel(2, 2)), QColor("#5B6B82"));
  // Inside a card the white shows through, lighter than the gradient beside it.
  EXPECT_GT(qGray(picture.pixel(200, 190)), qGray(picture.pixel(20, 190)));
}

TEST(DemoData, CandidatesBannersAndGroups) {
  const QList<PickerEntry> candidates = demoGroupCandidates();
  ASSERT_EQ(candidates.size(), 13);
  EXPECT_EQ(candidates.first().userId, "d1");
  EXPECT_EQ(candidates.last().displayName, "🙂");
  EXPECT_TRUE(candidates.last().pinyin.isEmpty());
  const QList<RemoteBanner> banners = demoBanners();
  ASSERT_EQ(banners.size(), 3);
  EXPECT_EQ(banners[0].level, "info");
  EXPECT_TRUE(banners[0].url.startsWith("https://"));
  EXPECT_EQ(banners[2].level, "critical");
  EXPECT_EQ(demoGroupMemberCount("g_1001"), 9);
  EXPECT_EQ(demoGroupMemberCount("g_1002"), 3);
  // An unknown group id gives 0 members.
  EXPECT_EQ(demoGroupMemberCount("g_9999"), 0);
  EXPECT_EQ(demoMemberNames().size(), 9);
}

TEST(DemoAvatars, OnlyTheFirstSixMembersHavePictures) {
  qtApp();
  // Ids u0 to u5 map to themselves and higher numbers to nothing. An id with letters after the u,
  // such as uabc, comes back unchanged, while a conversation id or one with path characters gives
  // an empty file id.
  const struct {
    const char* owner;
    const char* file;
  } cases[] = {{"u0", "u0"}, {"u5", "u5"}, {"u6", ""}, {"u8", ""}, {"uabc", "uabc"},
               {"s_10_20", ""}, {"u../x", ""}};
  for (const auto& c : cases) EXPECT_EQ(demoAvatarFileId(c.owner), QString::fromUtf8(c.file)) << c.owner;

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  EXPECT_EQ(setupDemoGridAvatars(folder.path()), 6);
  EXPECT_TRUE(QFile::exists(folder.path() + "/u5.png"));
  EXPECT_FALSE(QFile::exists(folder.path() + "/u6.png"));
  EXPECT_EQ(QColor(QImage(folder.path() + "/u0.png").pixel(10, 10)), QColor("#F2A65A"));
  // After the set-up the shared AvatarImages answers for a member with a picture and stays null
  // for one without.
  EXPECT_FALSE(AvatarImages::instance()->ownerImage("u2").isNull());
  EXPECT_TRUE(AvatarImages::instance()->ownerImage("u7").isNull());
  // The instance outlives this test but the temporary folder does not, so its pictures must not
  // stay behind for later tests.
  AvatarImages::instance()->reset();
}

TEST(SelfScreenshots, ConversationIdsCannotLeaveTheFolder) {
  EXPECT_EQ(fileNamePart("g_1001"), "g_1001");
  // Each of the three slashes becomes an underscore and the dots stay: without a separator, ".."
  // cannot climb to a parent folder.
  EXPECT_EQ(fileNamePart("../../etc/x"), ".._.._etc_x");
  EXPECT_EQ(fileNamePart("a\\b"), "a_b");
}

TEST(DemoMode, OnlyTheExactValueOneTurnsItOn) {
  for (const char* value : {"2", "true", "", "01x"}) {
    qputenv("PELLUMO_DEMO", value);
    EXPECT_FALSE(demoModeRequested()) << value;
  }
  qputenv("PELLUMO_DEMO", "1");
  EXPECT_TRUE(demoModeRequested());
  qunsetenv("PELLUMO_DEMO");
}

TEST(DemoMode, TheDarkSwitchDecidesOnlyInDemoModeAndOnlyForOneOrZero) {
  qtApp();
  // This controller never gets the demo provider, so its isDark() is the system's answer that the
  // cases below fall back to. A stored preference would override both, hence the skip.
  ThemeController reference;
  reference.apply();
  if (reference.preference() != ThemePreference::System) GTEST_SKIP() << "a stored theme choice wins";
  const bool systemDark = reference.isDark();
  // {"2", "1"} falls back because demo mode is off, and {"1", "10"} because the dark value is
  // neither 1 nor 0.
  const struct {
    const char* demo;
    const char* dark;
    bool expected;
  } cases[] = {{"1", "1", true}, {"1", "0", false}, {"2", "1", systemDark}, {"0", "0", systemDark},
               {"1", "true", systemDark}, {"1", "10", systemDark}};
  for (const auto& c : cases) {
    qputenv("PELLUMO_DEMO", c.demo);
    qputenv("PELLUMO_DEMO_DARK", c.dark);
    // A fresh controller for each case keeps the provider of the previous one out of the result.
    ThemeController theme;
    installDemoDarkProvider(theme);
    theme.apply();
    EXPECT_EQ(theme.isDark(), c.expected) << c.demo << " " << c.dark;
  }
  qunsetenv("PELLUMO_DEMO");
  qunsetenv("PELLUMO_DEMO_DARK");
  reference.apply();
}

}  // namespace
}  // namespace pellumo::desktop::test
