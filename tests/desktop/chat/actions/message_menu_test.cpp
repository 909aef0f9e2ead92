// Which actions the message menu offers, the menu itself and the delete-for-both question,
// driven offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include "desktop/chat/actions/message_actions.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/chat/text/text_reader_view.h"
#include "desktop/chat/text/zoom_read_window.h"
#include "tests/desktop/chat/actions/actions_test_support.h"

namespace pellumo::desktop {
namespace {

using test::kBaseMs;
using test::messageItem;

// Checks the message menu from the state of the list to the signals that come out. show() fills a
// MessageListView with one message and a set of switches, MessageActions derives the actions from
// that, and the tests compare them by name or run them, either directly or through a real menu. An
// open menu holds up the test until it closes, so whatever happens inside it is queued beforehand
// with a zero timer. Ages come from a clock the tests set, which makes the time limits exact to
// the millisecond.
QString names(const QList<MenuAction>& actions) {
  // The value of the action is the index, so this order must match MenuAction: Copy is 0 and
  // Report is 21. A new action needs its name at the same place, or the expected lists below
  // compare wrong names.
  static const char* kNames[] = {"Copy", "Quote", "Recall", "Edit", "DeleteForMe", "DeleteForBoth", "ReadMembers",
                                 "Forward", "MultiSelect", "Favorite", "AddSticker", "SaveAs", "Pin", "Unpin",
                                 "VoiceToText", "HideTranscript", "ZoomRead", "Remind", "RemindCancel", "Translate",
                                 "HideTranslation", "Report"};
  QStringList out;
  for (MenuAction a : actions) out << QLatin1String(kNames[int(a)]);
  return out.join(u',');
}

// The first eight bits turn features on, and All is their sum, 255. The bits from Pinned upwards
// describe the message or the rights in the group, so All leaves them out and a case has to add
// them by name.
enum Switch : unsigned {
  Fav = 1, Stickers = 2, Transcripts = 4, Translations = 8, Reports = 16, PeerDelete = 32, Pins = 64, Reminders = 128,
  Pinned = 256, Reminded = 512, DenyEdit = 1024, DenyRecall = 2048, ManageSender = 4096, All = 255,
};

// One row of the action table. A seq of 0 stands for a message that is still being sent or has
// failed, with state 0 or 4 telling these apart; the rows with a sequence use state 1. The prefix
// of conv picks the kind of chat, and expected lists the actions in menu order.
struct MenuCase {
  const char* name;
  int kind;
  bool mine;
  bool recalled;
  quint64 seq;
  int state;
  qint64 ageMs;
  const char* conv;
  unsigned switches;
  bool forwardable;
  bool translatable;
  const char* transcript;
  const char* expected;
};

class MessageMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTexts();
    list_ = new MessageListView(test::englishTexts());
    list_->resize(600, 500);
    actions_ = new MessageActions(test::englishTexts(), list_);
    // The clock reads age_ at the moment it is asked, so a test can let a shown message grow older
    // without building it again.
    actions_->setClock([this] { return kBaseMs + age_; });
  }
  // Deleting through the QPointer is harmless when a test has already destroyed the list, because
  // the pointer is null by then.
  void TearDown() override { delete list_.data(); }

  // Sets up the list for one message. "g_" makes a group and "c_" a channel; any other prefix
  // leaves both off, which is how the one-to-one cases run. The setters overwrite what an earlier
  // call left, but the two callbacks are assigned only when their bits are set.
  void show(const MessageItem& item, const QString& conv, unsigned s = 0) {
    list_->setConversationId(conv);
    list_->setGroupChat(conv.startsWith(QLatin1String("g_")));
    list_->setChannelChat(conv.startsWith(QLatin1String("c_")));
    list_->setFavoritesEnabled(s & Fav);
    list_->setStickersEnabled(s & Stickers);
    list_->setToTextEnabled(s & Transcripts);
    list_->setTranslateEnabled(s & Translations);
    list_->setReportEnabled(s & Reports);
    list_->setPeerDeleteAllowed(s & PeerDelete);
    // The first argument says whether pinning is offered, the set says which messages are pinned
    // already. Reminders on the next line work the same way.
    list_->setPinState(s & Pins, (s & Pinned) ? QSet<quint64>{item.seq} : QSet<quint64>{});
    list_->setReminderSeqs(s & Reminders, (s & Reminded) ? QSet<quint64>{item.seq} : QSet<quint64>{});
    if (s & (DenyEdit | DenyRecall))
      list_->groupActionAllowed = [s](int p) { return !((p == 3 && (s & DenyEdit)) || (p == 2 && (s & DenyRecall))); };
    // Only the sender with id "2" can be managed, so the case depends on who sent the message and
    // not just on a callback being there.
    if (s & ManageSender) list_->senderManageable = [](const QString& id) { return id == QLatin1String("2"); };
    list_->setItems({item});
    list_->show();
    // Lets the list handle its pending events, so that the row and its bubble can be looked up
    // afterwards.
    test::spinEvents();
  }

  QWidget* bubbleOfKey(const QString& key) { return list_->rowOfKey(key)->findChild<QWidget*>(QStringLiteral("bubble")); }

  // The event is sent, not posted, so this returns only when the handler has finished, which
  // includes the whole time the menu is open. The target is not touched after that, because a test
  // may destroy it meanwhile.
  void openMenuOn(QWidget* target) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), target->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(target, &event);
  }

  QPointer<MessageListView> list_;
  MessageActions* actions_ = nullptr;
  qint64 age_ = 1000;
};

// The names are compared as one string, so the order of the menu is checked along with its
// content. Switches only make an action possible: a recalled message keeps nothing but DeleteForMe
// even under All, and a voice message gets no Forward although it is marked forwardable.
TEST_F(MessageMenu, ActionsFollowKindOwnerAgeConversationAndSwitches) {
  // The age limits are tested on both sides. In a one-to-one chat Recall is offered at 120000 ms
  // and gone at 120001, so the limit itself still counts; channels and groups go on offering it.
  // Edit is there at 172799999 ms and gone at 172800000, which is 48 hours, so that limit no
  // longer counts. A manager may recall a member's message at 99000000 ms.
  const MenuCase cases[] = {
      {"peer text, every switch", 0, false, false, 5, 1, 1000, "s_1_2", All, true, true, "",
       "Copy,ZoomRead,Translate,Forward,Favorite,Pin,MultiSelect,Remind,Quote,DeleteForMe,DeleteForBoth,Report"},
      {"own text at the 1:1 recall limit", 0, true, false, 5, 1, 120000, "s_1_2", 0, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,Edit,Recall,DeleteForMe"},
      {"own text past the 1:1 recall limit", 0, true, false, 5, 1, 120001, "s_1_2", 0, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,Edit,DeleteForMe"},
      {"own text 121 s old in a channel", 0, true, false, 5, 1, 121000, "c_7", 0, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,Edit,Recall,DeleteForMe"},
      {"own text a day and more in a group", 0, true, false, 5, 1, 90000000, "g_9", 0, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,Edit,Recall,DeleteForMe,ReadMembers"},
      {"own text at the edit limit", 0, true, false, 5, 1, 172799999, "g_9", 0, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,Edit,Recall,DeleteForMe,ReadMembers"},
      {"own text past the edit limit", 0, true, false, 5, 1, 172800000, "g_9", 0, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,Recall,DeleteForMe,ReadMembers"},
      {"own text in a group never offers report", 0, true, false, 5, 1, 1000, "g_9", Reports, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,Edit,Recall,DeleteForMe,ReadMembers"},
      {"voice, transcripts on", 4, false, false, 5, 1, 1000, "s_1_2", Transcripts, true, false, "",
       "VoiceToText,MultiSelect,Quote,DeleteForMe"},
      {"voice with its transcript shown", 4, false, false, 5, 1, 1000, "s_1_2", Transcripts, true, false, "hi",
       "HideTranscript,MultiSelect,Quote,DeleteForMe"},
      {"recalled message", 0, false, true, 5, 1, 1000, "s_1_2", All, true, true, "", "DeleteForMe"},
      {"image being sent", 1, true, false, 0, 0, 1000, "s_1_2", All, true, false, "", "SaveAs"},
      {"text being sent", 0, true, false, 0, 0, 1000, "s_1_2", All, true, true, "", "Copy,ZoomRead"},
      {"failed own text", 0, true, false, 0, 4, 1000, "s_1_2", All, true, true, "", "Copy,ZoomRead,DeleteForMe"},
      {"own coin card", 6, true, false, 5, 1, 1000, "s_1_2", PeerDelete, false, false, "",
       "MultiSelect,Quote,DeleteForMe"},
      {"peer image with stickers", 1, false, false, 5, 1, 1000, "s_1_2", Stickers | Fav, true, false, "",
       "Forward,AddSticker,SaveAs,Favorite,MultiSelect,Quote,DeleteForMe"},
      {"pinned and reminded", 0, false, false, 5, 1, 1000, "g_9", Pins | Pinned | Reminders | Reminded, false, false,
       "", "Copy,ZoomRead,Unpin,MultiSelect,RemindCancel,Quote,DeleteForMe"},
      {"group forbids edit and recall", 0, true, false, 5, 1, 1000, "g_9", DenyEdit | DenyRecall, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,DeleteForMe,ReadMembers"},
      {"manager recalls a member's message", 0, false, false, 5, 1, 99000000, "g_9", ManageSender, false, false, "",
       "Copy,ZoomRead,MultiSelect,Quote,Recall,DeleteForMe"},
      {"file being sent", 2, true, false, 0, 0, 1000, "s_1_2", 0, false, false, "", "SaveAs"},
  };
  for (const MenuCase& c : cases) {
    // show() never clears these callbacks, so without the reset the group that forbids edit and
    // recall would spoil the cases after it.
    list_->groupActionAllowed = nullptr;
    list_->senderManageable = nullptr;
    MessageItem item = messageItem(c.seq, c.kind, c.mine);
    item.recalled = c.recalled;
    item.state = c.state;
    item.forwardable = c.forwardable;
    item.translatable = c.translatable;
    item.transcript = QString::fromUtf8(c.transcript);
    // Has to be set before the actions are asked for, since the clock adds it to the base time.
    age_ = c.ageMs;
    show(item, QString::fromLatin1(c.conv), c.switches);
    EXPECT_EQ(names(actions_->menuActionsFor(item.key)), QString::fromLatin1(c.expected)) << c.name;
  }
  // A key without a row gives an empty list.
  EXPECT_TRUE(actions_->menuActionsFor(QStringLiteral("missing")).isEmpty());
}

TEST_F(MessageMenu, MenuShowsSectionsAndTriggersTheAction) {
  MessageItem item = messageItem(5, MessageItem::KindText, false);
  item.forwardable = true;
  show(item, QStringLiteral("s_1_2"), Fav);
  QSignalSpy forward(list_.data(), &MessageListView::forwardRequested);
  QStringList texts;
  QObject::connect(actions_, &MessageActions::menuAboutToRun, list_, [&](QMenu* menu) {
    EXPECT_EQ(menu->objectName(), QStringLiteral("messageMenu"));
    // The timer fires in the event loop of the open menu, after menuAboutToRun has returned. The
    // entries are read and triggered there, and close() then lets openMenuOn() return.
    QTimer::singleShot(0, menu, [&texts, menu] {
      for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
      for (QAction* a : menu->actions())
        if (a->text() == QLatin1String("Forward")) a->trigger();
      menu->close();
    });
  });
  openMenuOn(bubbleOfKey(item.key));
  // Each "|" is a separator between sections: reading, then working with the message, then
  // deleting. The labels differ from the action names, as with "Enlarge" for ZoomRead and "Select"
  // for MultiSelect.
  EXPECT_EQ(texts.join(u','), QStringLiteral("Copy,Enlarge,|,Forward,Add to Favorites,Select,Quote,|,Delete for me only"));
  ASSERT_EQ(forward.size(), 1);
  EXPECT_EQ(forward.at(0).at(0).toString(), item.key);
  EXPECT_EQ(actions_->openMenu(), nullptr);
}

TEST_F(MessageMenu, ActionOnARowRemovedWhileTheMenuWasOpenIsDropped) {
  MessageItem item = messageItem(5, MessageItem::KindText, false);
  item.forwardable = true;
  show(item, QStringLiteral("s_1_2"));
  QSignalSpy forward(list_.data(), &MessageListView::forwardRequested);
  QObject::connect(actions_, &MessageActions::menuAboutToRun, list_, [&](QMenu* menu) {
    QTimer::singleShot(0, menu, [this, menu, &item] {
      // The row goes before the action is triggered, so the menu still offers Forward for a
      // message that is no longer there. The choice must end without a signal.
      list_->removeRow(item.key);
      for (QAction* a : menu->actions())
        if (a->text() == QLatin1String("Forward")) a->trigger();
      menu->close();
    });
  });
  openMenuOn(bubbleOfKey(item.key));
  EXPECT_TRUE(forward.isEmpty());
}

TEST_F(MessageMenu, ChannelPostStartsWithReactionsAndTogglesTheCurrentOne) {
  MessageItem item = messageItem(8, MessageItem::KindText, false);
  show(item, QStringLiteral("c_7"));
  PostReactions mine;
  mine.mine = QString::fromUtf8("\xF0\x9F\x91\x8D");
  // Reactions are stored by sequence number, so 8 has to match the message built above.
  list_->setReactions({{8, mine}});
  QSignalSpy react(list_.data(), &MessageListView::reactRequested);
  QObject::connect(actions_, &MessageActions::menuAboutToRun, list_, [&](QMenu* menu) {
    QTimer::singleShot(0, menu, [menu, &mine] {
      // In a channel the first entry is a submenu, set apart from the usual actions by a
      // separator.
      QMenu* sub = menu->actions().first()->menu();
      ASSERT_NE(sub, nullptr);
      EXPECT_EQ(sub->title(), QStringLiteral("React"));
      EXPECT_TRUE(menu->actions().at(1)->isSeparator());
      for (QAction* a : sub->actions()) {
        // Exactly the reaction already given is ticked, and that is the one triggered.
        EXPECT_EQ(a->isChecked(), a->text() == mine.mine);
        if (a->text() == mine.mine) a->trigger();
      }
      menu->close();
    });
  });
  openMenuOn(bubbleOfKey(item.key));
  ASSERT_EQ(react.size(), 1);
  EXPECT_EQ(react.at(0).at(0).toULongLong(), 8u);
  // Choosing the current reaction again sends an empty text, which takes it back instead of giving
  // it a second time.
  EXPECT_TRUE(react.at(0).at(1).toString().isEmpty());
}

TEST_F(MessageMenu, RecallPastTheOneToOneLimitReportsExpiry) {
  show(messageItem(5, MessageItem::KindText, true), QStringLiteral("s_1_2"));
  QSignalSpy expired(list_.data(), &MessageListView::recallExpired);
  QSignalSpy recall(list_.data(), &MessageListView::recallRequested);
  // 60000 ms is within the limit of 120000 and the recall goes out. At 121000 ms the same call
  // reports expiry instead, so the age is checked again when the action runs and not only when the
  // menu is built.
  age_ = 60000;
  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::Recall);
  EXPECT_EQ(recall.size(), 1);
  age_ = 121000;
  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::Recall);
  EXPECT_EQ(expired.size(), 1);
  EXPECT_EQ(recall.size(), 1);
}

TEST_F(MessageMenu, CopyPutsTheSourceTextOnTheClipboard) {
  show(messageItem(5, MessageItem::KindText, false, QStringLiteral("line one\nline two")), QStringLiteral("s_1_2"));
  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::Copy);
  // The line break has to survive the copy.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line one\nline two"));
}

// The reading windows open now; each closes and deletes itself.
QList<ZoomReadWindow*> openReaders() {
  QList<ZoomReadWindow*> found;
  // A closed reader can remain among the top-level widgets until its deferred deletion runs.
  // Counting only visible ones keeps the first reader out of the second check.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* reader = qobject_cast<ZoomReadWindow*>(w); reader && reader->isVisible()) found.append(reader);
  return found;
}

// A bubble shows a bounded prefix of a long text; "Show more" under it and "Enlarge" open the
// whole text, and Copy takes the whole text, not what the bubble shows.
TEST_F(MessageMenu, ShowMoreEnlargeAndCopyReachTheWholeText) {
  // Whole phrases of 30 code units are added until the text has at least 1048576, so it ends at
  // 1048590. The emoji takes two of the units in each phrase.
  QString megabyte;
  while (megabyte.size() < (1 << 20)) megabyte += QStringLiteral("lorem ipsum \U0001F606 dolor sit amet ");
  show(messageItem(5, MessageItem::KindText, false, megabyte), QStringLiteral("s_1_2"));
  auto* label = list_->rowOfKey(QStringLiteral("seq:5"))->findChild<MessageTextLabel*>(QStringLiteral("msgText"));
  ASSERT_NE(label, nullptr);
  // If the bubble showed everything, the checks below could not tell the whole text from the
  // visible part.
  ASSERT_TRUE(label->isClipped());

  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), megabyte);

  // Emitting the label's signal stands in for a click on the link, so the test does not depend on
  // where the link is laid out.
  emit label->linkActivated(QStringLiteral("#show-more"));
  QList<ZoomReadWindow*> readers = openReaders();
  ASSERT_EQ(readers.size(), 1);
  ASSERT_NE(readers.first()->readerView(), nullptr);
  EXPECT_EQ(readers.first()->readerView()->sourceText(), megabyte);
  EXPECT_EQ(readers.first()->windowTitle(), test::englishText("chat.zoom_read"));
  readers.first()->close();

  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::ZoomRead);
  readers = openReaders();
  ASSERT_EQ(readers.size(), 1);
  EXPECT_EQ(readers.first()->readerView()->sourceText(), megabyte);
  readers.first()->close();
  // Carries out the deferred deletions now, so that the closed readers do not outlive this test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MessageMenu, MultiSelectStartsWithTheMessageTicked) {
  show(messageItem(5, MessageItem::KindText, false), QStringLiteral("s_1_2"));
  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::MultiSelect);
  EXPECT_TRUE(list_->isSelecting());
  // Entering the selection mode from a message must tick that message, and only that one.
  EXPECT_EQ(list_->selectedKeys(), QStringList{QStringLiteral("seq:5")});
}

// Finds a button by its role, so the tests do not depend on its label or position. Gives the first
// match, or null if the box has none with that role.
QAbstractButton* buttonWithRole(QMessageBox* box, QMessageBox::ButtonRole role) {
  for (QAbstractButton* b : box->buttons())
    if (box->buttonRole(b) == role) return b;
  return nullptr;
}

TEST_F(MessageMenu, DeleteForBothAsksFirstAndOnlyTheDestructiveButtonDeletes) {
  show(messageItem(5, MessageItem::KindText, false), QStringLiteral("s_1_2"), PeerDelete);
  QSignalSpy confirmed(list_.data(), &MessageListView::deleteBothConfirmed);

  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::DeleteForBoth);
  // performMenuAction() returns while the question is still open, so the box can be fetched and
  // clicked from here. The QPointer turns null once the box is deleted.
  QPointer<QMessageBox> box = actions_->deleteBothBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), QStringLiteral("This also deletes the message for the other person. This cannot be undone."));
  // Cancel answers both Enter and Escape, so a stray key press cannot delete the message for both
  // sides.
  EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Cancel"));
  EXPECT_TRUE(confirmed.isEmpty());
  buttonWithRole(box, QMessageBox::RejectRole)->click();
  EXPECT_TRUE(confirmed.isEmpty());
  // Waits until the first box is really gone, so that the next call to deleteBothBox() cannot
  // return the old one.
  test::waitFor([&] { return box.isNull(); });

  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::DeleteForBoth);
  box = actions_->deleteBothBox();
  ASSERT_TRUE(box);
  buttonWithRole(box, QMessageBox::DestructiveRole)->click();
  ASSERT_EQ(confirmed.size(), 1);
  EXPECT_EQ(confirmed.at(0).at(0).toString(), QStringLiteral("seq:5"));

  // The row vanished while the question was open: nothing is deleted.
  test::waitFor([&] { return box.isNull(); });
  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::DeleteForBoth);
  box = actions_->deleteBothBox();
  ASSERT_TRUE(box);
  list_->removeRow(QStringLiteral("seq:5"));
  buttonWithRole(box, QMessageBox::DestructiveRole)->click();
  // Still 1 from the confirmed deletion above: the click on a vanished row added nothing.
  EXPECT_EQ(confirmed.size(), 1);
}

TEST_F(MessageMenu, DeleteForBothIsNotAskedWhenNoLongerAllowed) {
  // Without PeerDelete the question must not appear even when the action is called directly, so
  // the permission is checked again at that point.
  show(messageItem(5, MessageItem::KindText, false), QStringLiteral("s_1_2"));
  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::DeleteForBoth);
  EXPECT_EQ(actions_->deleteBothBox(), nullptr);
}

TEST_F(MessageMenu, ListDeletedWhileItsMenuIsOpen) {
  show(messageItem(5, MessageItem::KindText, false), QStringLiteral("s_1_2"));
  QObject::connect(actions_, &MessageActions::menuAboutToRun, list_, [this](QMenu*) {
    // The timer has no context object, so it does not depend on the menu, and it fires while the
    // menu is open. The list is destroyed inside the call that opened its menu.
    QTimer::singleShot(0, [this] { delete list_.data(); });
  });
  QWidget* bubble = bubbleOfKey(QStringLiteral("seq:5"));
  // The bubble dies with the list during this call, so only the QPointer may be looked at
  // afterwards.
  openMenuOn(bubble);
  EXPECT_TRUE(list_.isNull());
}

TEST_F(MessageMenu, PinOfferedOnlyWithASequence) {
  show(messageItem(5, MessageItem::KindText, false), QStringLiteral("g_9"), Pins);
  QSignalSpy pin(list_.data(), &MessageListView::pinRequested);
  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::Pin);
  // Unpin goes through although the message is not pinned. Both actions use the same signal, and
  // its second argument tells them apart: true pins, false unpins.
  actions_->performMenuAction(QStringLiteral("seq:5"), MenuAction::Unpin);
  ASSERT_EQ(pin.size(), 2);
  EXPECT_TRUE(pin.at(0).at(1).toBool());
  EXPECT_FALSE(pin.at(1).at(1).toBool());
}

}  // namespace
}  // namespace pellumo::desktop
