// The merged-record viewer that the binder opens over a panel: its rows, nested records, rows with
// a file, and one viewer at a time.
#include "tests/desktop/chat/binder/forward_support.h"

#include <QAbstractItemModel>
#include <QListView>

#include "desktop/chat/dialogs/merged_dialog.h"
#include "desktop/chat/items/merged_record.h"
#include "desktop/directory/title_cache.h"

namespace pellumo::desktop::test {
namespace {

// Opens merged records through the binder and reads the viewer's rows from its list model, not
// from what is painted. storeRecord supplies a record with a text, a nested record and a file; the
// tests walk into it, replace one viewer with another, and send a record through a forward and
// back. A closed or replaced dialog may be deleted only later, and processEvents alone does not
// promise to run deferred deletes, so this helper sends them explicitly before a test checks that
// a viewer is gone.
void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

QVariant rowData(MergedDialog* dialog, int row, int role) {
  return dialog->recordList()->model()->index(row, 0).data(role);
}

QString rowText(MergedDialog* dialog, int row) { return rowData(dialog, row, Qt::DisplayRole).toString(); }

class ForwardMergedTest : public ForwardTest {
 public:
  // The tests rely on the row order: 0 is text from 201, 1 the nested record, 2 the file from 202.
  // The names travel inside the record, so no title cache is needed to show Ann and Bob.
  StoredMessage storeRecord(quint64 seq, const std::string& title) {
    v1::Message file = picture("f-9");
    file.set_sender_id("202");
    // Turns the picture body into a file while keeping its id, f-9, which the opener is later
    // expected to receive.
    file.set_type(v1::MSG_FILE);
    file.mutable_media()->set_name("plan.pdf");
    const v1::Message inner = mergedBody("Inner talk", {textBody("202", "deep line")});
    v1::Message nested = inner;
    nested.set_sender_id("201");
    v1::Message record = mergedBody(title, {textBody("201", "hello there"), nested, file});
    (*record.mutable_merged()->mutable_sender_names())["201"] = "Ann";
    (*record.mutable_merged()->mutable_sender_names())["202"] = "Bob";
    return storedMessage(kChat, seq, QStringLiteral("200"), record);
  }
};

TEST_F(ForwardMergedTest, RecordOpensWithItsRowsAndNestedRecordsOpenInside) {
  const StoredMessage message = storeRecord(1, "Chat history of Ann and Bob");
  binder->show(kChat, panel.get());
  QList<MergedRow> opened;
  binder->mergedRowOpener = [&opened](const MergedRow& row) { opened.append(row); };

  // A click on the card opens the viewer over the panel.
  emit list().openRequested(QStringLiteral("c1"));
  MergedDialog* viewer = binder->mergedDialog();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->parentWidget(), panel.get());
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Chat history of Ann and Bob"));
  EXPECT_TRUE(rowText(viewer, 0).endsWith(QStringLiteral("hello there")));

  viewer->openRow(0);  // plain text: nothing to open
  EXPECT_EQ(viewer->depth(), 1);
  EXPECT_TRUE(opened.isEmpty());

  viewer->openRow(1);
  ASSERT_EQ(viewer->depth(), 2);
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Inner talk"));
  EXPECT_TRUE(rowText(viewer, 0).endsWith(QStringLiteral("deep line")));
  EXPECT_TRUE(viewer->isBackShown());
  // Row 2 belongs to the outer record, and the inner one has a single row, so the viewer must step
  // back first.
  viewer->goBack();

  viewer->openRow(2);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].fileId, "f-9");
  EXPECT_EQ(opened[0].fileName, QStringLiteral("plan.pdf"));
  EXPECT_EQ(opened[0].senderName, QStringLiteral("Bob"));
}

TEST_F(ForwardMergedTest, OneViewerAtATimeAndAClosedViewerIsGone) {
  const StoredMessage first = storeRecord(1, "First");
  const StoredMessage second = storeRecord(2, "Second");
  binder->show(kChat, panel.get());

  binder->openMerged(panel.get(), first);
  // A QPointer turns null when the dialog is deleted, where a plain pointer would dangle and prove
  // nothing.
  QPointer<MergedDialog> earlier = binder->mergedDialog();
  binder->openMerged(panel.get(), second);
  flushDeletes();
  EXPECT_TRUE(earlier.isNull());
  ASSERT_NE(binder->mergedDialog(), nullptr);
  EXPECT_EQ(binder->mergedDialog()->windowTitle(), QStringLiteral("Second"));
  EXPECT_TRUE(binder->pendingMergedFileId().isEmpty());

  binder->mergedDialog()->close();
  flushDeletes();
  EXPECT_EQ(binder->mergedDialog(), nullptr);
  // Opening again after a close shows that the binder holds no stale pointer to the old viewer.
  binder->openMerged(panel.get(), first);
  EXPECT_EQ(binder->mergedDialog()->windowTitle(), QStringLiteral("First"));
}

TEST_F(ForwardMergedTest, ForwardedRecordOpensWithTheNamesItCarries) {
  TitleCache titles(*api, nullptr);
  titles.setUserSummary(QStringLiteral("201"), QStringLiteral("Ann"));
  binder->setTitleCache(&titles);
  stored(kGroupChat, 1, QStringLiteral("201"), QStringLiteral("first words"));
  v1::Message inner = mergedBody("Older talk", {textBody("203", "very deep")});
  storedMessage(kGroupChat, 2, QStringLiteral("201"), inner);
  binder->show(kGroupChat, panel.get());

  answerForward(0);
  // With true the two chosen messages leave as one merged record, so a single sent message is
  // awaited.
  emit panel->forwardSelected({QStringLiteral("c1"), QStringLiteral("c2")}, true);
  ASSERT_TRUE(waitSent(1));
  v1::Message received = frames.sentMessages()[0];
  // Detached before the record is opened, so that the name Ann can come only from the record. The
  // cache is also a local that must not outlive its use by the binder.
  binder->setTitleCache(nullptr);

  // The record as it arrives at the target: names come from the record, not from this device.
  received.set_seq(7);
  const StoredMessage arrived = storedMessage(kTarget, 7, QStringLiteral("100"), received);
  binder->openMerged(panel.get(), arrived);
  MergedDialog* viewer = binder->mergedDialog();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Group chat history"));
  // Row 0 gives its sender's name under UserRole, apart from the display text.
  EXPECT_EQ(rowData(viewer, 0, Qt::UserRole).toString(), QStringLiteral("Ann"));
  // Row 1 is the older record, which must have survived the forward with its own rows intact.
  viewer->openRow(1);
  ASSERT_EQ(viewer->depth(), 2);
  EXPECT_TRUE(rowText(viewer, 0).endsWith(QStringLiteral("very deep")));
}

}  // namespace
}  // namespace pellumo::desktop::test
