// Checks that validate outside input match the whole text: a line feed, CR LF or NUL after a valid
// value must not pass (a trailing "$" alone would let "\n" through).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "desktop/remote/installer_files.h"
#include "desktop/remote/preset_pack.h"
#include "desktop/remote/sticker_pack.h"

namespace pellumo::desktop::test {
namespace {

// Takes values the validators accept and appends a line break or NUL, so a refusal can only come
// from the tail. The first test runs each validator from a table against these raw tails, the
// second puts percent-encoded tails into whole links, and the third applies the same rule to file
// names on disk.
const QString kTails[] = {QStringLiteral("\n"), QStringLiteral("\r\n"), QString(QChar(0))};

TEST(WholeTextChecks, ValidValuesPassAndNoTrailingBreakOrNulDoes) {
  struct Check {
    const char* name;
    QString valid;
    std::function<bool(const QString&)> accepts;
  };
  const Check checks[] = {
      {"invite token", QStringLiteral("abcdefghijklmn23"), [](const QString& s) { return isInviteToken(s); }},
      {"preset id", QStringLiteral("warm_1"), [](const QString& s) { return isPresetId(s); }},
      {"sticker id", QStringLiteral("cats_2"), [](const QString& s) { return isStickerId(s); }},
      {"sticker file", QStringLiteral("cats/smile.png"),
       [](const QString& s) { return isStickerFilePath(s, QStringLiteral("cats"), false); }},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.name);
    // The bare value has to pass first, or a validator that refuses everything would satisfy the
    // loop below.
    EXPECT_TRUE(check.accepts(check.valid));
    // The tail is unprintable, so a failure shows its length: 2 is CR LF, 1 is the line feed or
    // the NUL.
    for (const QString& tail : kTails) EXPECT_FALSE(check.accepts(check.valid + tail)) << tail.size();
  }
}

TEST(WholeTextChecks, LinksWithAnEncodedBreakAfterTheTokenOrIdAreRefused) {
  EXPECT_EQ(parseGroupInviteLink(QStringLiteral("pellumo://group/join?token=abcdefghijklmn23")),
            std::optional<QString>(QStringLiteral("abcdefghijklmn23")));
  // Asserted because the next line dereferences the result.
  ASSERT_TRUE(parseChannelLink(QStringLiteral("pellumo://channel/42")).has_value());
  EXPECT_EQ(parseChannelLink(QStringLiteral("pellumo://channel/42"))->channelId, QStringLiteral("42"));
  for (const char* tail : {"%0A", "%0D%0A", "%00"}) {
    SCOPED_TRACE(tail);
    EXPECT_FALSE(parseGroupInviteLink(QStringLiteral("pellumo://group/join?token=abcdefghijklmn23") + tail));
    EXPECT_FALSE(parseChannelLink(QStringLiteral("pellumo://channel/42") + tail));
    // Here the tail follows the token while the id 42 stays valid, so the token has to cause the
    // refusal.
    EXPECT_FALSE(parseChannelLink(QStringLiteral("pellumo://channel/42?token=abcdefghijklmn23") + tail));
  }
}

TEST(WholeTextChecks, InstallerCleanUpLeavesNamesWithATrailingBreakAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList kept = {QStringLiteral("Pellumo_5.exe\n"), QStringLiteral("Pellumo_5.exe\r\n")};
  for (const QString& name : kept + QStringList{QStringLiteral("Pellumo_5.exe")}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Three files exist and only the plain name counts; a match that tolerated a final break would
  // return more than 1.
  EXPECT_EQ(removeStaleInstallers(dir.path(), 9), 1);
  for (const QString& name : kept) EXPECT_TRUE(QFile::exists(dir.filePath(name)));
}

}  // namespace
}  // namespace pellumo::desktop::test
