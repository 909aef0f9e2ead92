/*
 * Drives a read-members dialog through its three states: two lists of names, bare counts, and a
 * status text with an optional retry button. Every test gets a fresh dialog whose clock is pinned
 * to a fixed minute, so the wording of a read time depends on the test data alone. The tests hand
 * results straight to the dialog and read back its texts.
 */
#include "desktop/chat/dialogs/read_members_dialog.h"

#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

// A QDateTime built without a zone is local time, so the expected texts do not depend on the zone
// of the machine.
qint64 ms(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch(); }

// The counts are passed apart from the names, so a test can make them disagree and see which of
// the two is shown.
std::shared_ptr<const ReadMembersResult> members(std::vector<ReadMemberEntry> read, std::vector<std::string> unread,
                                                 uint32_t readCount, uint32_t unreadCount) {
  auto result = std::make_shared<ReadMembersResult>();
  result->read = std::move(read);
  result->unread = std::move(unread);
  result->readCount = readCount;
  result->unreadCount = unreadCount;
  return result;
}

class ReadMembersDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = new ReadMembersDialog(test::englishTexts());
    // TearDown deletes the dialog itself; a dialog that deleted itself on closing would be freed
    // twice.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Just after midnight, 23:59:01 is only 21 minutes ago but already on another calendar day.
    dialog->setClock([] { return ms(2026, 6, 10, 0, 20, 0); });
  }
  void TearDown() override { delete dialog; }
  ReadMembersDialog* dialog = nullptr;
};

TEST_F(ReadMembersDialogTest, ReadTimesByCalendarDistance) {
  struct Case {
    qint64 at;
    const char* text;
  };
  const Case cases[] = {
      {0, ""},
      {-5, ""},
      {ms(2026, 6, 10, 0, 5, 9), "00:05:09"},
      {ms(2026, 6, 9, 23, 59, 1), "06-09 23:59:01"},  // last evening: month and day
      {ms(2025, 12, 31, 12, 0, 0), "2025-12-31 12:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog->formatReadTime(c.at), QString::fromLatin1(c.text)) << c.text;
}

TEST_F(ReadMembersDialogTest, ListsWithCountsFromTheCaller) {
  EXPECT_EQ(dialog->statusText(), QStringLiteral("Loading…"));
  EXPECT_FALSE(dialog->isRetryShown());
  // Two readers are listed against a count of 5 and one name against 9, and the tabs must show 5
  // and 9. A time of 0 leaves the bare name, and markup in a name stays literal text.
  dialog->setMembers(members({{"Ann", ms(2026, 6, 10, 0, 1, 2)}, {"<b>Bo</b>", 0}}, {"Cy"}, 5, 9), false);
  EXPECT_EQ(dialog->readTexts(), (QStringList{QStringLiteral("Ann    00:01:02"), QStringLiteral("<b>Bo</b>")}));
  EXPECT_EQ(dialog->unreadTexts(), QStringList{QStringLiteral("Cy")});
  EXPECT_EQ(dialog->tabTitles(), (QStringList{QStringLiteral("Read 5"), QStringLiteral("Unread 9")}));
  EXPECT_TRUE(dialog->statusText().isEmpty());
  EXPECT_FALSE(dialog->isRetryShown());
}

TEST_F(ReadMembersDialogTest, LargeGroupsShowOnlyTheCounts) {
  // Ann is passed along with the flag set, so an empty list shows that the flag wins over the
  // names.
  dialog->setMembers(members({{"Ann", 0}}, {}, 3, 600), true);
  EXPECT_EQ(dialog->statusText(), QStringLiteral("Read 3\nUnread 600\n\n") +
                                       test::englishTexts().tr(QStringLiteral("chat.read_members_counts_only")));
  EXPECT_FALSE(dialog->isRetryShown());
  EXPECT_TRUE(dialog->readTexts().isEmpty());  // lists untouched
}

TEST_F(ReadMembersDialogTest, RetryIsOfferedOnlyWhenAsked) {
  QSignalSpy retry(dialog, &ReadMembersDialog::retryRequested);
  dialog->showStatus(QStringLiteral("Network down"), true);
  EXPECT_TRUE(dialog->isRetryShown());
  auto* button = dialog->findChild<QPushButton*>(QStringLiteral("readMembersRetry"));
  // The button stays usable after a click, so two clicks give two requests.
  button->click();
  button->click();
  EXPECT_EQ(retry.size(), 2);
  EXPECT_EQ(dialog->statusText(), QStringLiteral("Network down"));
  dialog->showStatus(QStringLiteral("Read status is off"), false);
  EXPECT_FALSE(dialog->isRetryShown());
}

}  // namespace
}  // namespace pellumo::desktop
