// The folder bar over a folder list from the local test peer, feedback and the phone indicator.
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <random>

#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/list/conversation_list.h"
#include "tests/desktop/main/window/window_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Runs the main window against a local peer that answers folder, feedback and device requests. A
// test registers the peer's answer, triggers the request through the window or the folder loader,
// then waits in the event loop until the effect shows. Three tests feed a long-lived window one
// change after another and compare it with a fresh window given the final rows, so any count,
// title or row that was followed wrongly shows up as a difference. Folder tests must create the
// loader and hand it to the window before loading.
PeerResponse ok(const QByteArray& data) { return PeerResponse::envelope(0, data); }

// Owns the peer, the client, the folder loader and the window. The loader stays null until a test
// creates it, since the feedback and device tests work without one.
class MainWindowPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    window = std::make_unique<MainWindow>(&english());
    window->setSelfId(QStringLiteral("10"));
    window->setApiClient(api.get());
  }
  void TearDown() override {
    // The window holds a plain pointer to the folder loader, so it goes first. The events
    // processed afterwards run what the two left queued while peer and client still exist.
    window.reset();
    folders.reset();
    QCoreApplication::processEvents();
  }

  // Needs the loader to exist already. The generation is read before the request, so the wait ends
  // on this answer even if an earlier list was applied before. A failed assertion here leaves this
  // helper, not the calling test.
  void loadFolders(const QByteArray& data) {
    peer.route("GET", "/v1/folders", ok(data));
    const quint64 before = folders->appliedGeneration();
    folders->load();
    ASSERT_TRUE(TestPeer::waitFor([&] { return folders->appliedGeneration() > before; }));
  }

  [[nodiscard]] QStringList tabTexts() const {
    QStringList texts;
    for (int i = 0; i < window->folderBar()->count(); ++i) texts.append(window->folderBar()->tabText(i));
    return texts;
  }

  QDialog* feedbackDialog() const { return window->findChild<QDialog*>(QStringLiteral("feedbackDialog")); }

  // Declaration order matters: members are destroyed from the last to the first, so the window
  // goes before the folders, those before the client, and the client before the peer.
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ConvFolders> folders;
  std::unique_ptr<MainWindow> window;
};

// The second name carries "&", which a tab would take as a shortcut mark, and "%2", which a later
// arg() call would take as a place to fill. Both must reach the tab as text.
const QByteArray kTwoFolders =
    R"({"folders":[{"id":"f1","name":"Groups","sort":1,"rules":{"include_types":["group"]}},)"
    R"({"id":"f2","name":"R&D %2","sort":2,"rules":{"include_conv_ids":["s_10_20"],"pinned_conv_ids":["s_10_20"]}}]})";

TEST_F(MainWindowPeerTest, FolderBarFollowsThePeersFoldersAndKeepsTheSelection) {
  folders = std::make_unique<ConvFolders>(*api);
  window->setFolders(folders.get());
  window->show();
  EXPECT_FALSE(window->folderHost()->isVisible());

  // No unread messages, just the mark: this row must be listed in the Groups folder without
  // raising its count.
  ConversationItem marked = row("g_3", "Only marked");
  marked.marked_unread = true;
  window->setConversations({row("s_10_20", "Ann", 1), row("g_1", "Team", 2), row("g_2", "Muted", 5, true), marked});
  loadFolders(kTwoFolders);
  EXPECT_TRUE(window->folderHost()->isVisible());
  // Unread chats counted, muted and merely marked ones not; "&" stays visible, "%2" unchanged.
  EXPECT_EQ(tabTexts(), QStringList({QStringLiteral("All"), QStringLiteral("Groups (1)"), QStringLiteral("R&&D %2 (1)")}));
  EXPECT_EQ(window->folderBar()->currentIndex(), 0);

  window->folderBar()->setCurrentIndex(1);
  EXPECT_EQ(window->currentFolderId(), QStringLiteral("f1"));
  EXPECT_TRUE(window->conversationList()->isFlat());
  // The folder lists g_1, g_2 and g_3, although its tab counts just g_1: muting and marking affect
  // the count, not which rows belong.
  EXPECT_EQ(window->conversationList()->storedItems().size(), 3);

  // A new list keeps the folder and updates its count.
  window->setConversations({row("s_10_20", "Ann", 1), row("g_1", "Team", 2), row("g_4", "New", 1)});
  EXPECT_EQ(window->folderBar()->currentIndex(), 1);
  EXPECT_EQ(window->folderBar()->tabText(1), QStringLiteral("Groups (2)"));

  // A search runs over all conversations; clearing it brings the folder back.
  window->searchField()->setText(QStringLiteral("Ann"));
  window->applyConversationFilter();
  EXPECT_EQ(window->conversationList()->storedItems().size(), 1);
  window->searchField()->clear();
  window->applyConversationFilter();
  // The two groups of the latest list, g_1 and g_4, not the three the folder held before.
  EXPECT_EQ(window->conversationList()->storedItems().size(), 2);

  // The selected folder vanishes: back to "All".
  loadFolders(R"({"folders":[{"id":"f2","name":"Other","sort":1,"rules":{}}]})");
  EXPECT_TRUE(window->currentFolderId().isEmpty());
  EXPECT_EQ(window->folderBar()->currentIndex(), 0);
  EXPECT_FALSE(window->conversationList()->isFlat());
}

// The window follows one changed row without counting every row again: after any run of updates
// (rows moving, coming, going, repeating, changing their counts, mutes and titles), the folder tabs,
// the chats badge, the titles and the list are a fresh window's.
// The chats badge's text, empty while it is hidden.
QString badge(MainWindow& w) {
  // Asks isHidden() and not isVisible(): a fresh window in these tests is not shown, so its labels
  // count as invisible even where the badge is switched on.
  auto* label = w.navButton(MainWindow::NavChats)->findChild<QLabel*>(QStringLiteral("navBadge"));
  return label == nullptr || label->isHidden() ? QString() : label->text();
}

// The folder bar's tab texts.
QStringList tabs(MainWindow& w) {
  QStringList texts;
  for (int i = 0; i < w.folderBar()->count(); ++i) texts.append(w.folderBar()->tabText(i));
  return texts;
}

TEST_F(MainWindowPeerTest, FolderCountsBadgeAndTitlesAfterUpdatesEqualAFreshWindow) {
  folders = std::make_unique<ConvFolders>(*api);
  window->setFolders(folders.get());
  window->show();
  loadFolders(R"({"folders":[{"id":"f1","name":"Groups","sort":1,"rules":{"include_types":["group"]}},)"
              R"({"id":"f2","name":"Unread people","sort":2,"rules":{"include_types":["single"],"exclude_read":true,"exclude_muted":true}},)"
              R"({"id":"f3","name":"Picked","sort":3,"rules":{"include_conv_ids":["g_2","s_5_10"],"pinned_conv_ids":["s_5_10"]}}]})");
  // The fixed seed gives the same sequence on each run, so the step number in a failure message is
  // enough to find the failing change again.
  std::mt19937 random(3);
  // Even numbers become groups and odd ones single chats with user 10. About a third of the rows
  // draw an unread count from 0 to 3, and about a fifth are muted.
  const auto made = [&random](int i) {
    ConversationItem item = row(i % 2 == 0 ? QStringLiteral("g_%1").arg(i) : QStringLiteral("s_%1_10").arg(i), QStringLiteral("Chat %1").arg(i),
                                random() % 3 == 0 ? random() % 4 : 0, random() % 5 == 0);
    item.archived = random() % 9 == 0;
    return item;
  };
  QList<ConversationItem> items;
  for (int i = 0; i < 30; ++i) items.append(made(i));
  int next = 30;
  const auto badge = [](MainWindow& w) {
    auto* label = w.navButton(MainWindow::NavChats)->findChild<QLabel*>(QStringLiteral("navBadge"));
    return label == nullptr || label->isHidden() ? QString() : label->text();
  };
  // Joins each tab's text with its data, so two tabs that read the same but carry different data
  // still compare as different.
  const auto tabs = [](MainWindow& w) {
    QStringList texts;
    for (int i = 0; i < w.folderBar()->count(); ++i) texts.append(w.folderBar()->tabText(i) + u'=' + w.folderBar()->tabData(i).toString());
    return texts;
  };
  // Collects each id seen so far, also of rows removed since. A title kept for a row that is gone
  // would differ from the fresh window's answer.
  QStringList everId;
  for (int step = 0; step < 120; ++step) {
    // Numbers 5 and 6 both fall to the default, so a changed unread count together with a move to
    // the top is the most frequent change.
    switch (random() % 7) {
      case 0: items.move(int(random() % items.size()), 0); break;
      case 1: items.insert(int(random() % (items.size() + 1)), made(next++)); break;
      // Keeping at least three rows also keeps the remainders by items.size() in the other cases
      // from dividing by zero.
      case 2: if (items.size() > 3) items.removeAt(int(random() % items.size())); break;
      case 3: {
        ConversationItem& changed = items[int(random() % items.size())];
        changed.title = QStringLiteral("Renamed %1").arg(step);
        changed.muted = !changed.muted;
        break;
      }
      case 4: if (random() % 4 == 0) items.append(items.at(int(random() % items.size()))); break;  // a repeated id
      default: {
        const int at = int(random() % items.size());
        items[at].unread = random() % 2 == 0 ? 0 : random() % 5;
        items.move(at, 0);
      }
    }
    // Happens at steps 20, 60 and 100. The four indexes are "All" and the three folders.
    if (step % 40 == 20) window->folderBar()->setCurrentIndex(int(random() % 4));
    window->setConversations(items);
    MainWindow fresh(&english());
    fresh.setFolders(folders.get());
    fresh.setConversations(items);
    // The fresh window starts on its first tab, so it must be put on the same one, or the lists
    // compared below would belong to different folders.
    fresh.folderBar()->setCurrentIndex(window->folderBar()->currentIndex());
    ASSERT_EQ(tabs(*window), tabs(fresh)) << "step " << step;
    ASSERT_EQ(badge(*window), badge(fresh)) << "step " << step;
    ASSERT_EQ(window->conversationList()->visibleIds(), fresh.conversationList()->visibleIds()) << "step " << step;
    for (const ConversationItem& item : items) {
      if (!everId.contains(item.id)) everId.append(item.id);
    }
    for (const QString& id : everId) ASSERT_EQ(window->titleOf(id), fresh.titleOf(id)) << "step " << step;
  }
}

// A new long list is counted a slice per turn (titles, the chats badge, the folder counts), with
// changes that come meanwhile; once counted, the tabs, badge and titles are what one count of the
// final list gives, and a title is right even before its row is counted.
TEST_F(MainWindowPeerTest, ALongListIsCountedInTurnsAndEndsAsOneCountOfIt) {
  folders = std::make_unique<ConvFolders>(*api);
  window->setFolders(folders.get());
  window->show();
  loadFolders(R"({"folders":[{"id":"f1","name":"Groups","sort":1,"rules":{"include_types":["group"]}},)"
              R"({"id":"f2","name":"Unread people","sort":2,"rules":{"include_types":["single"],"exclude_read":true,"exclude_muted":true}}]})");
  constexpr int kSlice = MainWindow::kRowsCountedPerTurn;
  // Two slices and a rest: one slice is counted in the first call, which leaves kSlice + 500 rows
  // for later turns.
  const int total = 2 * kSlice + 500;
  const auto made = [](int i) {
    return row(i % 3 == 0 ? QStringLiteral("g_%1").arg(i) : QStringLiteral("s_%1_10").arg(i), QStringLiteral("Chat %1").arg(i),
               i % 5 == 0 ? quint64(i % 4) : 0, i % 7 == 0);
  };
  QList<ConversationItem> items;
  for (int i = 0; i < total; ++i) items.append(made(i));
  RowList rows = RowList::distinct(items);
  window->setConversations(rows);
  EXPECT_EQ(window->pendingCountRows(), total - kSlice);
  // The last row is still uncounted at this point, so its title cannot depend on the counting
  // having reached it.
  EXPECT_EQ(window->titleOf(items.last().id), items.last().title);
  // Changes while counting: one counted row and one not yet counted get unread messages and move up,
  // a new row comes, a row not yet counted goes.
  const auto change = [&](int at) {
    // Makes the same change to the plain list and to the rows. In edited(), the removal names a
    // position in the old rows and the insertion one in the new: change(10) takes out old row 10
    // and puts the new version at 0.
    ConversationItem next = items.at(at);
    next.unread = 3;
    next.muted = false;
    next.title = QStringLiteral("Renamed %1").arg(at);
    items.removeAt(at);
    items.prepend(next);
    rows = rows.edited({at}, {{0, next}});
  };
  change(10);
  // Moving row 10 to the top shifted rows 0 to 9 alone, so total - 3 still names the row made with
  // that number.
  change(total - 3);
  items.insert(1, made(total + 1));
  rows = rows.edited({}, {{1, items.at(1)}});
  // The id is read before the row goes, for the title check at the end. The position lies in the
  // tail, beyond the slice counted first.
  const QString gone = items.at(total - 10).id;
  rows = rows.edited({total - 10}, {});
  items.removeAt(total - 10);
  window->setConversations(rows);
  int turns = 0;
  // The limit of ten turns makes a count that stops advancing fail at the check below instead of
  // looping forever.
  while (window->pendingCountRows() > 0 && turns < 10) {
    const qsizetype before = window->pendingCountRows();
    QCoreApplication::processEvents();
    // Within one turn the number of waiting rows may stay or fall by up to a slice. A rise would
    // mean that counting had started over.
    EXPECT_GE(before - window->pendingCountRows(), 0);
    EXPECT_LE(before - window->pendingCountRows(), kSlice);
    ++turns;
  }
  ASSERT_EQ(window->pendingCountRows(), 0);
  EXPECT_GE(turns, 2);

  // One count of the final list, made at once from a plain list of the same rows (a list of that
  // size is counted in turns as well: waited for).
  MainWindow fresh(&english());
  fresh.setFolders(folders.get());
  fresh.setConversations(items);
  ASSERT_TRUE(TestPeer::waitFor([&] { return fresh.pendingCountRows() == 0; }));
  EXPECT_EQ(tabs(*window), tabs(fresh));
  EXPECT_EQ(badge(*window), badge(fresh));
  // Two empty badges would also be equal, so this makes sure that the comparison above had a
  // number to compare.
  EXPECT_NE(badge(*window), QString());
  for (const int at : {0, 1, 2, 100, total - 20, total - 1}) EXPECT_EQ(window->titleOf(items.at(at).id), items.at(at).title);
  // Row 10 has 10 % 3 = 1, so it was made as a single chat with the id s_10_10. Its title must be
  // the one given by the change.
  EXPECT_EQ(window->titleOf(QStringLiteral("s_10_10")), QStringLiteral("Renamed 10"));
  // Neither list holds this row any more, so the window must answer as one that has not seen it.
  EXPECT_EQ(window->titleOf(gone), fresh.titleOf(gone));
}

// Rows as the sync hands them over, each made from the last by the edits of the rows that changed:
// the window follows those rows only, and its folder tabs, chats badge, titles, list and
// search matches are a fresh window's, in every folder and while a query is typed.
TEST_F(MainWindowPeerTest, RowsThatComeWithTheirEditsGiveWhatAFreshWindowShows) {
  folders = std::make_unique<ConvFolders>(*api);
  window->setFolders(folders.get());
  window->show();
  loadFolders(R"({"folders":[{"id":"f1","name":"Groups","sort":1,"rules":{"include_types":["group"]}},)"
              R"({"id":"f2","name":"Unread people","sort":2,"rules":{"include_types":["single"],"exclude_read":true}}]})");
  std::mt19937 random(8);
  const auto made = [&random](int i) {
    return row(i % 2 == 0 ? QStringLiteral("g_%1").arg(i) : QStringLiteral("s_%1_10").arg(i), QStringLiteral("Chat %1").arg(i),
               random() % 3 == 0 ? random() % 4 : 0, random() % 5 == 0);
  };
  QList<ConversationItem> items;  // the rest first, then the archived, as the sync orders them
  for (int i = 0; i < 40; ++i) items.append(made(i));
  // Rows 34 to 39 are archived, which gives the order the steps below rely on: 34 open rows, then
  // the archived ones.
  for (int i = 34; i < 40; ++i) items[i].archived = true;
  RowList rows = RowList::distinct(items);
  window->setConversations(rows);
  window->conversationList()->selectConversation(items.at(3).id);
  int next = 40;
  for (int step = 0; step < 80; ++step) {
    SCOPED_TRACE(step);
    // Counts the rows that are not archived. They stand first, so this is also the position of the
    // first archived row, and the random pick below stays among the open ones.
    const int main = int(std::count_if(items.cbegin(), items.cend(), [](const auto& c) { return !c.archived; }));
    const int at = int(random() % unsigned(main));
    QStringList changed{items.at(at).id};
    switch (random() % 5) {
      case 0: {  // a new message moves it to the top
        ConversationItem moved = items.takeAt(at);
        moved.unread += 1;
        items.prepend(moved);
        break;
      }
      case 1: {
        const ConversationItem added = made(next++);
        items.prepend(added);
        changed = {added.id};
        break;
      }
      case 2:
        // With five open rows or fewer nothing is removed. The id still counts as changed, so the
        // edit takes the row out and puts the same one back.
        if (main > 5) items.removeAt(at);
        break;
      case 3:
        items[at].title = QStringLiteral("Renamed %1").arg(step);
        items[at].muted = !items[at].muted;
        break;
      default: {  // archived: it goes after the rest
        ConversationItem archived = items.takeAt(at);
        archived.archived = true;
        // Taking the row out left main - 1 open rows, so this position is just behind them: with
        // 34 open rows, 33 remain and the row lands at 33, ahead of the older archived ones.
        items.insert(main - 1, archived);
      }
    }
    // Derives the edit by id: positions in the old rows are removed, positions in the new list
    // inserted. A chat moving from 5 to the top gives {5} and {{0, chat}}; a new chat has just an
    // insertion, a removed one just a removal.
    QList<qsizetype> removed;
    QList<QPair<qsizetype, ConversationItem>> inserted;
    for (qsizetype i = 0; i < rows.size(); ++i)
      if (changed.contains(rows.at(i).id)) removed.append(i);
    for (qsizetype i = 0; i < items.size(); ++i)
      if (changed.contains(items.at(i).id)) inserted.append({i, items.at(i)});
    rows = rows.edited(removed, inserted);
    // Checks the edited rows themselves first, so that a difference further down points to the
    // window and not to the edit.
    ASSERT_EQ(rows.toList(), items);
    if (step % 20 == 10) window->folderBar()->setCurrentIndex(int(random() % 3));
    // The query stays in place for ten steps, is widened for ten more, then cleared. Rows renamed
    // in the meantime drop "Chat" from their titles, so matches come and go while the query
    // stands.
    if (step == 50) window->searchField()->setText(QStringLiteral("chat 1"));
    if (step == 60) window->searchField()->setText(QStringLiteral("chat"));
    if (step == 70) window->searchField()->clear();
    window->setConversations(rows);

    MainWindow fresh(&english());
    fresh.setFolders(folders.get());
    fresh.setConversations(items);
    fresh.folderBar()->setCurrentIndex(window->folderBar()->currentIndex());
    fresh.searchField()->setText(window->searchField()->text());
    ASSERT_EQ(tabs(*window), tabs(fresh));
    ASSERT_EQ(badge(*window), badge(fresh));
    ASSERT_EQ(window->conversationList()->visibleIds(), fresh.conversationList()->visibleIds());
    ASSERT_EQ(window->conversationList()->storedItems(), fresh.conversationList()->storedItems());
    for (const ConversationItem& item : items) ASSERT_EQ(window->titleOf(item.id), fresh.titleOf(item.id));
  }
}

TEST_F(MainWindowPeerTest, FailedFolderMoveToastsOnTheChatPanel) {
  folders = std::make_unique<ConvFolders>(*api);
  window->setFolders(folders.get());
  window->show();
  loadFolders(kTwoFolders);
  PeerResponse dropped;
  // The connection is dropped without an answer, which is why the toast below is the network error
  // and not one for a server code.
  dropped.drop = true;
  peer.route("PUT", "/v1/folders/order", dropped);
  // Set before the menu opens, so that it fires while the menu is up and can work its entries from
  // inside.
  QTimer::singleShot(50, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().at(1)->isEnabled());  // the first folder cannot move left
    ASSERT_TRUE(menu->actions().at(2)->isEnabled());
    menu->actions().at(2)->trigger();
    menu->close();
  });
  window->showFolderMenu(1, QPoint(50, 50));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !window->chatPanel()->toastText().isEmpty(); }));
  EXPECT_EQ(window->chatPanel()->toastText(), english().tr(QStringLiteral("common.network_error")));
  // No menu for "All".
  window->showFolderMenu(0, QPoint(50, 50));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(MainWindowPeerTest, FeedbackChecksTheLengthSendsTheBodyAndShowsTheId) {
  window->show();
  window->showFeedback();
  QDialog* dialog = feedbackDialog();
  ASSERT_NE(dialog, nullptr);
  auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("feedbackContent"));
  auto* okButton = dialog->findChild<QPushButton*>(QStringLiteral("feedbackOk"));
  auto* label = dialog->findChild<QLabel*>(QStringLiteral("feedbackMessage"));
  ASSERT_TRUE(edit && okButton && label);

  struct Case {
    QString text;
    bool enabled;
    bool tooLong;
  };
  // One character outside the basic plane takes two UTF-16 units. 500 of them have a size() of
  // 1000 and must still be accepted, so the limit counts characters, not units.
  const QString astral = QString::fromUcs4(U"\U0001F600");
  const Case cases[] = {{QStringLiteral("   "), false, false},
                        {QString(500, QLatin1Char('a')), true, false},
                        {QString(501, QLatin1Char('a')), false, true},
                        {astral.repeated(500), true, false},
                        {astral.repeated(501), false, true}};
  for (const Case& c : cases) {
    edit->setPlainText(c.text);
    EXPECT_EQ(okButton->isEnabled(), c.enabled) << c.text.size();
    EXPECT_EQ(!label->text().isEmpty(), c.tooLong) << c.text.size();
  }

  // The first attempt gets an error code. The dialog must show its text, unlock the field and
  // leave the button usable for a second try.
  peer.route("POST", "/v1/feedback", PeerResponse::envelope(5001));
  edit->setPlainText(QStringLiteral("  The list jumps  "));
  okButton->click();
  // Checked straight after the click, before any reply can be handled: the text is locked while
  // the request is under way.
  EXPECT_TRUE(edit->isReadOnly());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !edit->isReadOnly(); }));
  EXPECT_EQ(label->text(), english().errorText(5001));
  EXPECT_TRUE(okButton->isEnabled());

  peer.route("POST", "/v1/feedback", ok(R"({"feedback_id":"F123"})"));
  okButton->click();
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  // The field is read-only both while sending and after success, so it cannot tell when the reply
  // came. The button row shrinking to one button can.
  ASSERT_TRUE(TestPeer::waitFor([&] { return buttons->buttons().size() == 1; }));
  EXPECT_EQ(label->text(), english().tr(QStringLiteral("me.feedback_done")) + QStringLiteral(" #F123"));
  EXPECT_TRUE(edit->isReadOnly());

  const QList<PeerRequest> sent = peer.requestsTo("/v1/feedback");
  // The refused attempt and the accepted one. Exactly four fields in the body mean that nothing
  // beyond those checked below is sent.
  ASSERT_EQ(sent.size(), 2);
  const QJsonObject body = QJsonDocument::fromJson(sent.last().body).object();
  EXPECT_EQ(body.size(), 4);
  EXPECT_EQ(body.value(QStringLiteral("content")).toString(), QStringLiteral("The list jumps"));
  EXPECT_EQ(body.value(QStringLiteral("platform")).toString(), QStringLiteral("windows"));
  EXPECT_EQ(body.value(QStringLiteral("os_version")).toString(), QSysInfo::prettyProductName());
  EXPECT_EQ(body.value(QStringLiteral("app_version")).toString(), QCoreApplication::applicationVersion());
}

TEST_F(MainWindowPeerTest, ClosingFeedbackWhileSendingDropsTheReply) {
  window->show();
  window->showFeedback();
  // A QPointer turns null once the dialog is deleted, so the wait below sees the deletion without
  // touching a dead object.
  QPointer<QDialog> dialog = feedbackDialog();
  PeerResponse slow = ok(R"({"feedback_id":"F1"})");
  // The delay of 300 ms makes sure the dialog is closed before the reply comes.
  slow.delayMs = 300;
  peer.route("POST", "/v1/feedback", slow);
  dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("hi"));
  dialog->findChild<QPushButton*>(QStringLiteral("feedbackOk"))->click();
  dialog->close();
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.isNull(); }));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/feedback").size() == 1; }));
  // Waits past the 300 ms delay so that the late reply arrives during the test. There is nothing
  // left to compare: touching the deleted dialog would show as a crash.
  QTest::qWait(400);
}

TEST_F(MainWindowPeerTest, PhoneMenuShowsTheStateTheServerGives) {
  struct Case {
    QByteArray data;
    const char* key;
  };
  // The number 1 is not a JSON boolean and must count as unknown, just like a missing field.
  const Case cases[] = {{R"({"mobile_online":true})", "desktop.mobile_online"},
                        {R"({"mobile_online":false})", "desktop.mobile_offline"},
                        {R"({"mobile_online":1})", "desktop.mobile_unknown"},
                        {R"({})", "desktop.mobile_unknown"}};
  window->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The list of requests would otherwise still hold the pass before, and the wait for exactly
    // one could not succeed.
    peer.clearRequests();
    peer.route("GET", "/v1/users/me/devices", ok(c.data));
    window->showDeviceMenu();
    auto* menu = window->deviceButton()->findChild<QMenu*>(QStringLiteral("deviceMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/users/me/devices").size() == 1; }));
    EXPECT_EQ(peer.requestsTo("/v1/users/me/devices").first().query, QByteArray("include_mobile_online=1"));
    // The peer having seen the request does not mean that the window has handled the reply, so the
    // event loop gets a little longer before the text is read.
    QTest::qWait(100);
    EXPECT_EQ(menu->actions().at(0)->text(), english().tr(QLatin1String(c.key)));
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    EXPECT_EQ(menu->actions().at(1)->objectName(), QStringLiteral("mobileFileHelper"));
    // The next pass looks the menu up by the same name, so this one must be gone, or the old entry
    // could be found and checked again.
    delete menu;
  }
}

}  // namespace
}  // namespace pellumo::desktop::testing
