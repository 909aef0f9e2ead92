// Upload progress on the rows: a tick refreshes the percent of the uploading row alone, without
// reloading the conversation or building other rows again.
#include <QLabel>

#include "desktop/chat/list/message_list_view.h"
#include "tests/desktop/chat/binder/media_send_support.h"

namespace pellumo::desktop::test {
namespace {

// Sends a small and a large file through the real upload worker and watches the row widgets while
// the large one is on its way. The uploader's progress reaches the binder, which rewrites the meta
// label of the row with that key, or reloads the conversation when no such row is shown. Counters
// and widget pointers taken beforehand tell the two paths apart.
class MediaProgressTest : public MediaSendTest {
 public:
  // The label is looked up again on each call, and the answer is null while the list has no row
  // for the key.
  QLabel* metaOf(const QString& key) {
    QWidget* row = panel->messageList()->rowOfKey(key);
    return row ? row->findChild<QLabel*>(QStringLiteral("msgMeta")) : nullptr;
  }
};

TEST_F(MediaProgressTest, ProgressUpdatesThePercentOfTheUploadingRowOnly) {
  // The slow file is 24 chunks of 4096 bytes, so with this delay per chunk the upload lasts long
  // enough to be seen between 0 and 100 percent.
  files->chunkDelayMs = 60;
  binder->sendFiles(panel.get(), kChat, {writeFile(scratch, QStringLiteral("first.bin"), randomBytes(500, 1))});
  const std::string first = newestId();
  // The first upload must be finished before the second starts, or its own progress would also
  // update rows.
  ASSERT_TRUE(waitStatus(first, kMessageStored));
  binder->sendFiles(panel.get(), kChat, {writeFile(scratch, QStringLiteral("slow.bin"), randomBytes(4096 * 24, 2))});
  const QString slow = QString::fromStdString(newestId());
  MessageListView* list = panel->messageList();
  ASSERT_TRUE(list->hasRow(slow));
  // These pointers are compared again later: an unchanged pointer means that the widget was kept
  // and not built anew.
  QWidget* firstRow = list->rowOfKey(QString::fromStdString(first));
  QWidget* slowRow = list->rowOfKey(slow);
  ASSERT_NE(firstRow, nullptr);
  ASSERT_NE(slowRow, nullptr);
  // The percent is negative until the uploader has progress for the key, so the counters are
  // sampled only once the upload is under way.
  ASSERT_TRUE(TestPeer::waitFor([&] { return uploader->uploadPercent(slow) >= 0; }));

  const quint64 reloads = binder->reloadCount();
  const quint64 updates = binder->rowUpdates();
  // The percent shown follows the upload while it runs.
  ASSERT_TRUE(TestPeer::waitFor([&] {
    // The percent is read anew in each round and compared with the label at that moment, so the
    // label has to keep up with a moving number.
    const int percent = uploader->uploadPercent(slow);
    QLabel* meta = metaOf(slow);
    return percent > 0 && percent < 100 && meta != nullptr && meta->isVisibleTo(slowRow) &&
           meta->text().contains(QString::number(percent) + u'%');
  }));
  EXPECT_EQ(binder->reloadCount(), reloads) << "a progress tick does not reload the conversation";
  EXPECT_GT(binder->rowUpdates(), updates);
  EXPECT_EQ(list->rowOfKey(QString::fromStdString(first)), firstRow);
  EXPECT_EQ(list->rowOfKey(slow), slowRow);
  EXPECT_FALSE(metaOf(QString::fromStdString(first))->isVisibleTo(firstRow));

  // Once sent the row shows no percent.
  ASSERT_TRUE(waitStatus(slow.toStdString(), kMessageStored, 15000));
  // The row is fetched again here because the change of status may have replaced the widget held
  // in slowRow.
  ASSERT_TRUE(TestPeer::waitFor([&] { return metaOf(slow) && !metaOf(slow)->isVisibleTo(list->rowOfKey(slow)); }));
}

TEST_F(MediaProgressTest, ProgressOfAnUploadWithoutShownRowReloadsTheConversation) {
  const quint64 reloads = binder->reloadCount();
  // The signal is emitted by hand for a key that has no row, so no real upload is needed.
  emit uploader->progress(kChat, QStringLiteral("not-shown"), 40);
  ASSERT_TRUE(TestPeer::waitFor([&] { return binder->reloadCount() > reloads; }, 2000));
  // One tick leads to exactly one reload.
  EXPECT_EQ(binder->reloadCount(), reloads + 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
