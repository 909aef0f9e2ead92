// The main window offscreen: narrow layout, shortcuts, badges, showing conversations in the main
// panel or in separate chat windows, titles, the lock and the conversation menu.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/side_pane_search.h"
#include "tests/desktop/main/window/window_test_support.h"

#include <functional>

namespace pellumo::desktop::testing {
namespace {

// A side list of its own width beside the chat, as some tabs' lists are.
QListWidget* sideList(QWidget* parent = nullptr) {
  auto* list = new QListWidget(parent);
  list->addItems({QStringLiteral("first"), QStringLiteral("second")});
  // The fixed width lets the narrow-window test show that the list is widened to the whole pane. A
  // list inside a parent gets its width from the parent's layout instead.
  if (parent == nullptr) list->setFixedWidth(250);
  return list;
}

// Sends a real mouse click to the middle of the row, so the view's own click signals fire. The
// view must be shown and laid out first, or the row has no rectangle to hit.
void clickRow(QAbstractItemView* view, int row) {
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QCoreApplication::processEvents();
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    window = std::make_unique<MainWindow>(&english());
    window->setSelfId(QStringLiteral("10"));
  }
  void TearDown() override {
    // The window is deleted before the fixture ends, and the events it left queued are run here,
    // so that they do not reach the next test.
    window.reset();
    QCoreApplication::processEvents();
  }

  // The height stays at 640, since the narrow layout depends on the width alone. Events are
  // processed so that the layout is settled when the caller checks it.
  void showAt(int width) {
    window->resize(width, 640);
    window->show();
    QCoreApplication::processEvents();
  }

  // Every conversationShown, with the panel it names.
  struct Shown {
    QList<QPair<QString, ChatPanel*>> calls;
    [[nodiscard]] qsizetype size() const { return calls.size(); }
  };
  void record(Shown& shown) {
    // Keeps a reference to the list, so the caller's Shown must stay alive for as long as
    // conversations are being shown.
    QObject::connect(window.get(), &MainWindow::conversationShown, window.get(),
                     [&shown](const QString& convId, ChatPanel* panel) { shown.calls.append({convId, panel}); });
  }
  // processEvents() called outside a running event loop leaves deleteLater() requests waiting, so
  // they are sent by hand. Three rounds cover deletions and events that the earlier rounds cause.
  static void spin() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  QLabel* badge(int navId) const { return window->navButton(navId)->findChild<QLabel*>(QStringLiteral("navBadge")); }

  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, NarrowWindowShowsOnePaneAndTheBackButtonLeadsToTheList) {
  window->showConversation(QStringLiteral("s_10_20"));
  // 600 is the least width that still shows both panes; the 599 set below is the first that shows
  // one.
  showAt(600);
  EXPECT_TRUE(window->sideStack()->isVisible());
  EXPECT_TRUE(window->mainStack()->isVisible());
  EXPECT_FALSE(window->chatPanel()->isBackButtonVisible());

  window->resize(599, 640);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->sideStack()->isVisible());
  EXPECT_TRUE(window->mainStack()->isVisible());
  EXPECT_TRUE(window->chatPanel()->isBackButtonVisible());

  // Stands in for a click on the back button, which the panel reports through this same signal.
  emit window->chatPanel()->backRequested();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isListMode());
  EXPECT_TRUE(window->sideStack()->isVisible());
  EXPECT_FALSE(window->mainStack()->isVisible());
  // 16777215 is Qt's value for no maximum width. Alone in the window, the side pane must not keep
  // the 400 limit that returns once both panes show again.
  EXPECT_EQ(window->sideStack()->maximumWidth(), 16777215);
  EXPECT_EQ(window->conversationList()->maximumWidth(), 16777215);

  // Widening a window in list mode leaves the mode and shows both panes again.
  window->resize(700, 640);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isListMode());
  EXPECT_TRUE(window->sideStack()->isVisible());
  EXPECT_TRUE(window->mainStack()->isVisible());
  EXPECT_EQ(window->sideStack()->maximumWidth(), 400);
}

// Every tab at the window's least width: it starts at its list, a chosen entry shows its page,
// and the back button or the tab's navigation shows the list again; at no step does the window
// show a main pane that holds only an empty hint, or both panes.
TEST_F(MainWindowTest, NarrowWindowReachesEveryTabsListAndPage) {
  // What a tab shows in the side pane, what it shows in the main pane, and the list whose rows get
  // clicked. Side and list differ where the list sits inside a larger page.
  struct Pages {
    QWidget* side = nullptr;
    QWidget* page = nullptr;
    QAbstractItemView* list = nullptr;
  };
  // One way into a tab and one way back. Entering must land on the list, and back must return to
  // it from a page.
  struct TabCase {
    const char* name;
    std::function<Pages(MainWindow&)> install;
    std::function<void(MainWindow&)> enter;
    std::function<void(MainWindow&)> back;
  };
  const auto navClick = [](int navId) { return [navId](MainWindow& w) { w.navButton(navId)->click(); }; };
  const auto chatsPages = [](MainWindow& w) {
    w.setConversations({row(QStringLiteral("s_10_20"), QStringLiteral("Ann")), row(QStringLiteral("g_1"), QStringLiteral("Team"))});
    // All chats share the first page of the main stack, so the pointer stays the same whichever
    // row is clicked. The chat itself is told apart by the chat stack index.
    return Pages{w.chatsSide(), w.mainStack()->widget(0), w.conversationList()};
  };
  const std::vector<TabCase> cases = {
      {"chats", chatsPages, navClick(MainWindow::NavChats), [](MainWindow& w) { emit w.chatPanel()->backRequested(); }},
      {"chats, again by its button", chatsPages, navClick(MainWindow::NavChats), navClick(MainWindow::NavChats)},
      {"side search", chatsPages, [](MainWindow& w) { w.sidePaneSearch()->openSearch(); },
       [](MainWindow& w) { w.sidePaneSearch()->openSearch(); }},
      {"contacts",
       [](MainWindow& w) {
         QListWidget* list = sideList();
         auto* detail = new QWidget;
         w.setContactsPages(list, detail, new QWidget);
         // As the contacts wiring does for a chosen row.
         QObject::connect(list, &QListWidget::itemClicked, &w, [&w] { w.showContactsPage(1, QStringLiteral("20")); });
         // The contacts pages sit together in one stack inside the main pane, so the page expected
         // there is that container at index 1, not the detail widget.
         return Pages{list, w.mainStack()->widget(1), list};
       },
       navClick(MainWindow::NavContacts), navClick(MainWindow::NavContacts)},
      {"favourites",
       [](MainWindow& w) {
         QListWidget* list = sideList();
         auto* page = new QWidget;
         w.setFavoritesPages(list, page);
         return Pages{list, page, list};
       },
       navClick(MainWindow::NavFavorites), navClick(MainWindow::NavFavorites)},
      {"discover",
       [](MainWindow& w) {
         QListWidget* list = sideList();
         auto* page = new QWidget;
         w.setDiscoverPages(list, page);
         return Pages{list, page, list};
       },
       navClick(MainWindow::NavDiscover), navClick(MainWindow::NavDiscover)},
      {"files",
       [](MainWindow& w) {
         QListWidget* list = sideList();
         auto* page = new QWidget;
         w.setFilesPages(list, page, {});
         return Pages{list, page, list};
       },
       [](MainWindow& w) { w.showFilesTab(); }, [](MainWindow& w) { w.showFilesTab(); }},
      {"Me",
       [](MainWindow& w) {
         auto* side = new QWidget;
         auto* layout = new QVBoxLayout(side);
         // The list gets a parent here, so the side page is the outer widget, and that is what
         // must fill the pane.
         QListWidget* list = sideList(side);
         layout->addWidget(list);
         auto* page = new QWidget;
         w.setMePages(side, page);
         return Pages{side, page, list};
       },
       [](MainWindow& w) { w.showMePages(); }, [](MainWindow& w) { w.showMePages(); }},
  };

  for (const TabCase& tab : cases) {
    SCOPED_TRACE(tab.name);
    // Each case gets its own window, so no page, selection or mode is carried over from the tab
    // before.
    window = std::make_unique<MainWindow>(&english());
    window->setSelfId(QStringLiteral("10"));
    const Pages pages = tab.install(*window);
    window->resize(424, 444);
    window->show();
    QCoreApplication::processEvents();

    // In list mode the side pane has the window to itself, at full width even for the lists fixed
    // at 250.
    const auto expectList = [&](QWidget* side, const char* step) {
      SCOPED_TRACE(step);
      EXPECT_TRUE(window->isListMode());
      EXPECT_TRUE(window->sideStack()->isVisible());
      EXPECT_FALSE(window->mainStack()->isVisible());
      EXPECT_EQ(window->sideStack()->currentWidget(), side);
      // Alone in the window, the list takes the pane's whole width.
      EXPECT_EQ(side->width(), window->sideStack()->width());
    };
    const auto expectPage = [&](const char* step) {
      SCOPED_TRACE(step);
      EXPECT_FALSE(window->isListMode());
      EXPECT_FALSE(window->sideStack()->isVisible());
      EXPECT_TRUE(window->mainStack()->isVisible());
      EXPECT_EQ(window->mainStack()->currentWidget(), pages.page);
      // Index 0 holds the chats, whose own stack has the empty hint at 0 and the chat panel at 1.
      // Seeing the right page is therefore not enough: the panel must be the part on show.
      if (window->mainStack()->currentIndex() == 0) {
        EXPECT_EQ(window->chatStackIndex(), 1);
        EXPECT_TRUE(window->chatPanel()->isBackButtonVisible());
      }
      // The contacts stack likewise begins with its hint, so any other index means that a real
      // page was opened.
      if (window->mainStack()->currentIndex() == 1) {
        EXPECT_NE(window->contactsStack()->currentIndex(), 0);
      }
    };

    // With no chat open the chats list shows, its search within reach.
    expectList(window->chatsSide(), "at the start");
    EXPECT_TRUE(window->searchField()->isVisible() || window->searchButton()->isVisible());

    tab.enter(*window);
    QCoreApplication::processEvents();
    expectList(pages.side, "the tab entered");

    // The first click opens a page from a tab just entered, the later one on row 1 from a list
    // reached by going back. Both must leave list mode.
    clickRow(pages.list, 0);
    expectPage("an entry chosen");

    tab.back(*window);
    QCoreApplication::processEvents();
    expectList(pages.side, "back");

    clickRow(pages.list, 1);
    expectPage("another entry chosen");
  }
}

// A chat that leaves the main pane (to its own window, closed, set aside by the search) gives the
// narrow window's place to the list.
TEST_F(MainWindowTest, NarrowWindowShowsTheListWhenTheChatLeavesThePane) {
  // Each case takes the open chat out of the main pane in another way; the same checks then apply
  // to all of them.
  struct LeaveCase {
    const char* name;
    std::function<void(MainWindow&)> leave;
  };
  const std::vector<LeaveCase> cases = {
      {"to its own window", [](MainWindow& w) { w.openChatWindow(QStringLiteral("s_10_20")); }},
      {"closed", [](MainWindow& w) { w.closeConversation(QStringLiteral("s_10_20"), QString()); }},
      {"selection cleared", [](MainWindow& w) { w.clearConversationSelection(); }},
      {"set aside by the search", [](MainWindow& w) { w.sidePaneSearch()->openSearch(); }},
  };
  for (const LeaveCase& leave : cases) {
    SCOPED_TRACE(leave.name);
    window = std::make_unique<MainWindow>(&english());
    window->setSelfId(QStringLiteral("10"));
    window->setConversations({row(QStringLiteral("s_10_20"), QStringLiteral("Ann"))});
    showAt(424);
    window->showConversation(QStringLiteral("s_10_20"));
    QCoreApplication::processEvents();
    // Makes sure that the chat holds the narrow window first. Starting in list mode, the checks
    // after leaving would pass without anything having happened.
    ASSERT_FALSE(window->isListMode());
    ASSERT_TRUE(window->mainStack()->isVisible());

    leave.leave(*window);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isListMode());
    EXPECT_TRUE(window->sideStack()->isVisible());
    EXPECT_FALSE(window->mainStack()->isVisible());
    // The case that opens a separate window would leave it behind. It is closed after the checks,
    // since closing it gives the chat back to the main pane and would change what they see.
    for (ChatWindow* chat : window->chatWindows()) chat->close();
    spin();
  }
}

// A button of a side page marked as showing something in the main pane counts as a chosen entry;
// other buttons of the side pane leave the list where it is.
TEST_F(MainWindowTest, NarrowWindowShowsThePageForASideButtonThatOpensIt) {
  auto* side = new QWidget;
  auto* layout = new QVBoxLayout(side);
  auto* opens = new QToolButton(side);
  // A dynamic property, set by name on the button. The second button goes without it and serves as
  // the counterexample.
  opens->setProperty("opensMainPage", true);
  auto* other = new QToolButton(side);
  layout->addWidget(opens);
  layout->addWidget(other);
  auto* page = new QWidget;
  window->setMePages(side, page);
  showAt(424);
  window->showMePages();
  QCoreApplication::processEvents();
  ASSERT_TRUE(window->isListMode());

  // The unmarked button comes first, while the list is showing: after the marked one the window
  // would have left list mode already.
  other->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isListMode());

  opens->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isListMode());
  EXPECT_TRUE(window->mainStack()->isVisible());
  EXPECT_EQ(window->mainStack()->currentWidget(), page);
}

// The search open over a chat, its empty field holding the focus, as the window goes: the field's
// losing the focus brings nothing back into the window being torn down.
TEST_F(MainWindowTest, WindowGoesWithItsSearchOpenOverAChat) {
  window->setConversations({row(QStringLiteral("s_10_20"), QStringLiteral("Ann"))});
  showAt(700);
  // Keyboard focus goes to widgets of the active window, so without activation the wait for the
  // search field's focus would time out.
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->showConversation(QStringLiteral("s_10_20"));
  window->sidePaneSearch()->openSearch();
  window->searchField()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->searchField()->hasFocus(); }, 2000));
  // The chat must really be waiting behind the search, since bringing it back is what the loss of
  // focus could try while the window is destroyed.
  ASSERT_EQ(window->conversationBehindSearch(), QStringLiteral("s_10_20"));
  // Deletes the window while its field has the focus. The rounds of events after it let anything
  // queued during the teardown run, so a late access shows up here.
  window.reset();
  spin();
}

TEST_F(MainWindowTest, SideWidthRequestsAreClamped) {
  // 500 is above the pane's limit, so both the pane and the list inside it end at 400.
  window->ensureSideMinWidth(500);
  EXPECT_EQ(window->sideStack()->minimumWidth(), 400);
  EXPECT_EQ(window->conversationList()->minimumWidth(), 400);
  // A smaller request never narrows the pane.
  window->ensureSideMinWidth(100);
  EXPECT_EQ(window->sideStack()->minimumWidth(), 400);
}

TEST_F(MainWindowTest, CtrlDigitsGoByNavigationIdAndFindOpensTheSearch) {
  // Without these pages the favourites and discover tabs would have nothing to show for Ctrl+5 and
  // Ctrl+3.
  auto* favSide = new QWidget;
  auto* favMain = new QWidget;
  auto* discoverSide = new QWidget;
  auto* discoverMain = new QWidget;
  window->setFavoritesPages(favSide, favMain);
  window->setDiscoverPages(discoverSide, discoverMain);
  showAt(700);
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  // Ctrl+2 picks the contacts by navigation id. The checked button is compared as well as the
  // page, since the two could drift apart.
  QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(window->sideStack()->currentIndex(), 1);
  EXPECT_TRUE(window->navButton(MainWindow::NavContacts)->isChecked());

  QTest::keyClick(window.get(), Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(window->sideStack()->currentWidget(), discoverSide);
  EXPECT_EQ(window->mainStack()->currentWidget(), discoverMain);

  QTest::keyClick(window.get(), Qt::Key_5, Qt::ControlModifier);
  EXPECT_EQ(window->sideStack()->currentWidget(), favSide);
  EXPECT_TRUE(window->navButton(MainWindow::NavFavorites)->isChecked());

  // Runs while the menu is open and closes it without choosing anything, which is the case checked
  // after the key press.
  QTimer::singleShot(50, window.get(), [this] {
    ASSERT_NE(window->navMenu(), nullptr);
    EXPECT_TRUE(window->navMenu()->isVisible());
    window->navMenu()->close();
  });
  QTest::keyClick(window.get(), Qt::Key_4, Qt::ControlModifier);
  ASSERT_NE(window->navMenu(), nullptr);
  QTest::qWait(100);
  // The menu closed without a choice: the previous tab's button is checked again.
  EXPECT_TRUE(window->navButton(MainWindow::NavFavorites)->isChecked());

  QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(window->sideStack()->currentIndex(), 0);
  EXPECT_EQ(window->mainStack()->currentIndex(), 0);

  // Starts from another tab, so Ctrl+F has to switch back to the chats before it can show the
  // search field.
  window->showContactsTab();
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(window->sideStack()->currentIndex(), 0);
  EXPECT_TRUE(window->sidePaneSearch()->isOpen());
  EXPECT_TRUE(window->searchField()->isVisible());
}

TEST_F(MainWindowTest, NavigationBadgesShowCountsAndHideAtZero) {
  struct Case {
    int count;
    const char* text;  // nullptr: hidden
  };
  // Covers both sides of each limit: zero and negative counts hide the badge, 99 is the last
  // number written out, and 100 is the first shown as "99+".
  const Case cases[] = {{0, nullptr}, {-3, nullptr}, {7, "7"}, {99, "99"}, {100, "99+"}, {5000, "99+"}};
  showAt(700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    window->setNavBadge(MainWindow::NavContacts, c.count);
    QLabel* label = badge(MainWindow::NavContacts);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->isVisible(), c.text != nullptr);
    if (!c.text) continue;
    EXPECT_EQ(label->text(), QLatin1String(c.text));
    // A single digit sits in a round badge, so width and height are equal; longer texts may
    // stretch it.
    if (c.count < 10) {
      EXPECT_EQ(label->width(), label->height());
    }
  }
  // Unknown ids are ignored.
  window->setNavBadge(42, 3);

  // The chats badge counts the unread messages of unmuted conversations only, capped.
  window->setConversations({row("s_10_20", "Ann", 3), row("g_1", "Team", 40, true), row("g_2", "Club", 2)});
  // 3 + 2 = 5: the 40 messages of the muted chat are left out.
  EXPECT_EQ(badge(MainWindow::NavChats)->text(), QStringLiteral("5"));
  window->setConversations({row("s_10_20", "Ann", 0), row("g_1", "Team", 40, true)});
  // The one chat with unread messages is muted, so the sum is 0 and the badge disappears although
  // the list still holds 40.
  EXPECT_FALSE(badge(MainWindow::NavChats)->isVisible());
  // Each count is beyond a signed 32-bit number and their sum of 6,000,000,000 beyond an unsigned
  // one, so adding them in a narrower type would wrap.
  window->setConversations({row("g_3", "Big", 3'000'000'000ULL), row("g_4", "Huge", 3'000'000'000ULL)});
  EXPECT_EQ(badge(MainWindow::NavChats)->text(), QStringLiteral("99+"));
}

TEST_F(MainWindowTest, ShowingAConversationCoversTheFiveCases) {
  showAt(700);
  window->setConversations({row("s_10_20", "Ann"), row("g_1", "Team")});
  Shown shown;
  record(shown);

  // A new conversation switches the main panel and is announced once.
  window->showConversation(QStringLiteral("s_10_20"));
  // The signal must come once, although selecting the row in the list is part of showing the chat
  // and could have announced it again.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown.calls[0].first, QStringLiteral("s_10_20"));
  EXPECT_EQ(shown.calls[0].second, window->chatPanel());
  EXPECT_EQ(window->currentConversationId(), QStringLiteral("s_10_20"));
  EXPECT_EQ(window->chatStackIndex(), 1);
  EXPECT_EQ(window->conversationList()->selectedId(), QStringLiteral("s_10_20"));
  EXPECT_EQ(window->chatPanel()->title(), QStringLiteral("Ann"));

  // The current one again: nothing happens.
  window->showConversation(QStringLiteral("s_10_20"));
  EXPECT_EQ(shown.size(), 1);

  // Back from the search to the conversation that was behind it: the panel is not switched again.
  window->sidePaneSearch()->openSearch();
  // Opening the search clears the current id but remembers the chat, which is how the window tells
  // coming back from a new choice.
  EXPECT_TRUE(window->currentConversationId().isEmpty());
  EXPECT_EQ(window->conversationBehindSearch(), QStringLiteral("s_10_20"));
  window->showConversation(QStringLiteral("s_10_20"));
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(window->currentConversationId(), QStringLiteral("s_10_20"));
  EXPECT_EQ(window->chatStackIndex(), 1);
  EXPECT_TRUE(window->conversationBehindSearch().isEmpty());

  // A conversation open in a separate window: that window comes forward, the main pane blanks.
  ChatWindow* separate = window->openChatWindow(QStringLiteral("g_1"));
  ASSERT_NE(separate, nullptr);
  // Opening the separate window announces the chat with that window's panel. Raising the window
  // again below must add no further announcement.
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown.calls[1].second, separate->panel());
  window->showConversation(QStringLiteral("g_1"));
  EXPECT_EQ(shown.size(), 2);
  EXPECT_TRUE(window->currentConversationId().isEmpty());
  // Stack index 0 is the empty page, here with a text saying where the chat went. The current id
  // is empty as well, so neither claims that the main pane shows the chat.
  EXPECT_EQ(window->chatStackIndex(), 0);
  EXPECT_EQ(window->placeholderText(), english().tr(QStringLiteral("chat.opened_in_window")));
  separate->close();
  spin();

  // A conversation without a row still shows, with the fallback title and no selected row.
  window->showConversation(QStringLiteral("c_9"));
  EXPECT_EQ(shown.size(), 4);  // closing g_1 brought it back first
  EXPECT_TRUE(window->conversationList()->selectedId().isEmpty());
  EXPECT_EQ(window->chatPanel()->title(), english().tr(QStringLiteral("conv.title.channel")));
}

TEST_F(MainWindowTest, SeparateWindowTakesTheDraftAndClosingItGivesTheChatBack) {
  // A map takes the place of stored drafts: the loader returns an empty text for a chat without
  // one, and the saver overwrites the older text.
  QHash<QString, QString> drafts;
  auto loader = [&drafts](const QString& convId) { return drafts.value(convId); };
  auto saver = [&drafts](const QString& convId, const QString& text) { drafts.insert(convId, text); };
  window->chatPanel()->input()->setDraftStore(loader, saver);
  // The binder's part: each newly shown panel gets the draft store.
  QObject::connect(window.get(), &MainWindow::conversationShown, window.get(),
                   [&](const QString&, ChatPanel* panel) {
                     if (!panel->input()->hasDraftStore()) panel->input()->setDraftStore(loader, saver);
                   });
  showAt(700);
  window->setConversations({row("s_10_20", "Ann"), row("g_1", "Team")});
  window->showConversation(QStringLiteral("s_10_20"));
  window->chatPanel()->input()->setPlainText(QStringLiteral("half a thought"));

  ChatWindow* separate = window->openChatWindow(QStringLiteral("s_10_20"));
  ASSERT_NE(separate, nullptr);
  // The half-written text must be saved before the new panel loads its draft. In the other order
  // the separate window would open with an empty field.
  EXPECT_EQ(drafts.value(QStringLiteral("s_10_20")), QStringLiteral("half a thought"));
  EXPECT_EQ(separate->panel()->input()->toPlainText(), QStringLiteral("half a thought"));
  EXPECT_TRUE(window->currentConversationId().isEmpty());
  EXPECT_EQ(window->placeholderText(), english().tr(QStringLiteral("chat.opened_in_window")));
  EXPECT_EQ(window->findChatWindow(QStringLiteral("s_10_20")), separate);
  // Opening it again raises the same window.
  EXPECT_EQ(window->openChatWindow(QStringLiteral("s_10_20")), separate);

  Shown shown;
  // Recording starts after the window was opened, so the single announcement counted below is the
  // chat coming back to the main panel.
  record(shown);
  separate->close();
  // The chat window is deleted through a posted event, so without these rounds the lookup below
  // could still find it.
  spin();
  EXPECT_EQ(window->findChatWindow(QStringLiteral("s_10_20")), nullptr);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown.calls[0].second, window->chatPanel());
  EXPECT_EQ(window->currentConversationId(), QStringLiteral("s_10_20"));
  EXPECT_EQ(window->chatStackIndex(), 1);
}

TEST_F(MainWindowTest, DeletingTheMainWindowClosesItsChatWindowsSafely) {
  window->setConversations({row("s_10_20", "Ann"), row("g_1", "Team")});
  window->conversationList()->selectConversation(QStringLiteral("g_1"));
  // QPointers, because the windows are deleted by the main window and not by the test; they turn
  // null when that happens.
  QPointer<ChatWindow> first = window->openChatWindow(QStringLiteral("s_10_20"));
  QPointer<ChatWindow> second = window->openChatWindow(QStringLiteral("g_1"));
  ASSERT_TRUE(first && second);
  window.reset();
  QCoreApplication::processEvents();
  // The chat windows may be waiting for a deferred deletion, which processEvents() alone does not
  // carry out here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
}

TEST_F(MainWindowTest, TitlesUseRowsProvidersAndFallbacks) {
  window->setConversations({row("g_1", "Team"), row("g_2", ""), row("c_3", "News"), row("s_10_20", "")});
  // A count of 0 adds nothing to the title, so "News" stays bare while g_1 becomes "Team(12)".
  window->memberCountProvider = [](const QString& convId) { return convId == QLatin1String("g_1") ? 12 : 0; };
  EXPECT_EQ(window->displayTitle(QStringLiteral("g_1")), QStringLiteral("Team(12)"));
  EXPECT_EQ(window->displayTitle(QStringLiteral("c_3")), QStringLiteral("News"));
  EXPECT_EQ(window->displayTitle(QStringLiteral("g_2")), english().tr(QStringLiteral("conv.title.group")));
  // With neither a row title nor a provider the text depends on the kind of id: g_ gives the group
  // title, s_ the user one.
  EXPECT_EQ(window->displayTitle(QStringLiteral("s_10_20")), english().tr(QStringLiteral("conv.title.user")));
  // Set after the rows and still used by the next call, so titles are worked out when asked for.
  // For other ids it returns an empty text, which leaves them their fallback.
  window->titleProvider = [](const QString& convId) {
    return convId == QLatin1String("s_10_20") ? QStringLiteral("Ann") : QString();
  };
  EXPECT_EQ(window->titleOf(QStringLiteral("s_10_20")), QStringLiteral("Ann"));
}

TEST_F(MainWindowTest, LockHidesOnlyVisibleChatWindowsAndUnlockRestoresThem) {
  ChatWindow* shownWindow = window->openChatWindow(QStringLiteral("s_10_20"));
  ChatWindow* hiddenWindow = window->openChatWindow(QStringLiteral("g_1"));
  // Hidden before the lock, so unlocking must leave it hidden: what comes back is what the lock
  // itself put away.
  hiddenWindow->hide();
  window->setAppLocked(true);
  // The second call finds every chat window hidden already. It must not replace the remembered set
  // with an empty one, or unlocking would restore nothing.
  window->setAppLocked(true);
  EXPECT_FALSE(shownWindow->isVisible());
  window->setAppLocked(false);
  EXPECT_TRUE(shownWindow->isVisible());
  EXPECT_FALSE(hiddenWindow->isVisible());
}

TEST_F(MainWindowTest, ConversationMenuOffersTheEntriesAndSurvivesTheWindowGoing) {
  ConversationItem item = row("g_1", "Team");
  window->setConversations({item});
  showAt(700);
  QStringList texts;
  // Fires while showConversationMenu() is still waiting on the open menu. The texts are collected
  // before the window goes, since the menu may go with it.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts.append(action->text());
    }
    // Leaving the account while the menu is open deletes the window under it.
    window.reset();
  });
  window->showConversationMenu(QStringLiteral("g_1"), QPoint(100, 100));
  // The window was deleted inside the call, so returning here at all shows that the code after the
  // menu did not rely on it.
  EXPECT_EQ(window, nullptr);
  EXPECT_TRUE(texts.contains(english().tr(QStringLiteral("chat.background_set"))));
  // The chat has no background of its own, so there is nothing to clear and the entry is left out.
  EXPECT_FALSE(texts.contains(english().tr(QStringLiteral("chat.background_clear"))));
  EXPECT_TRUE(texts.contains(english().tr(QStringLiteral("conv.menu.hide_short"))));
  EXPECT_EQ(texts.size(), 9);
}

TEST_F(MainWindowTest, MenuEntriesRequestPatchesAndTheWindowOpensItself) {
  window->setConversations({row("g_1", "Team")});
  showAt(700);
  // The menu asks for a change through a signal and does not alter the row itself, so the spy is
  // where the choice can be seen.
  QSignalSpy patches(window.get(), &MainWindow::conversationPatchRequested);
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->actions().at(0)->trigger();  // pin
    menu->close();
  });
  window->showConversationMenu(QStringLiteral("g_1"), QPoint(100, 100));
  ASSERT_EQ(patches.size(), 1);
  EXPECT_EQ(patches[0][1].toString(), QStringLiteral("pinned"));
  // The requested value is the opposite of the row's present state: an unpinned chat asks for
  // true.
  EXPECT_TRUE(patches[0][2].toBool());
  // No row, no menu.
  window->showConversationMenu(QStringLiteral("g_404"), QPoint(100, 100));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(MainWindowTest, CloseHidesWhileHideOnCloseIsSet) {
  showAt(700);
  window->setHideOnClose(true);
  window->close();
  EXPECT_FALSE(window->isVisible());
  // Closing must hide the window without deleting it, because the same object is shown again next.
  EXPECT_NE(window, nullptr);
  showAndRaise(window.get());
  EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, OwnNameAndAvatarButton) {
  EXPECT_EQ(window->navAvatar()->text(), QStringLiteral("?"));
  window->setSelfName(QStringLiteral("  ann <b>x</b> "));
  // The blanks around the name are dropped before its first letter is taken and put in upper case:
  // "  ann ..." gives "A".
  EXPECT_EQ(window->navAvatar()->text(), QStringLiteral("A"));
  window->setSelfName(QStringLiteral("   "));
  // A name of blanks is ignored, so the earlier one stays, stored without its outer blanks but
  // with the markup as typed.
  EXPECT_EQ(window->selfName(), QStringLiteral("ann <b>x</b>"));
  // The tooltip shows the name as plain text.
  EXPECT_TRUE(window->navAvatar()->toolTip().contains(QStringLiteral("&lt;b&gt;")));
}

TEST_F(MainWindowTest, FileHelperAndChatsWithUsersNeedDigitIds) {
  Shown shown;
  record(shown);
  // The id of a single chat is built from user ids made of digits, so a text like this must open
  // nothing, and the count stays at 0.
  window->openChatWithUser(QStringLiteral("abc"));
  EXPECT_EQ(shown.size(), 0);
  window->openChatWithUser(QStringLiteral("20"));
  window->openFileHelper();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown.calls[0].first, QStringLiteral("s_10_20"));
  // The file helper is the chat with oneself, so the own id 10 stands on both sides.
  EXPECT_EQ(shown.calls[1].first, QStringLiteral("s_10_10"));
}

TEST_F(MainWindowTest, HitsJumpInThePanelThatShowsTheirConversation) {
  showAt(700);
  window->setConversations({row("s_10_20", "Ann"), row("g_1", "Team")});
  window->showConversation(QStringLiteral("s_10_20"));
  ChatWindow* separate = window->openChatWindow(QStringLiteral("g_1"));
  EXPECT_EQ(window->panelShowing(QStringLiteral("g_1")), separate->panel());
  EXPECT_EQ(window->panelShowing(QStringLiteral("s_10_20")), window->chatPanel());
  EXPECT_EQ(window->panelShowing(QStringLiteral("g_404")), nullptr);
  // The separate window's panel is asked for the message, and it loads back through its hook.
  QList<quint64> loadBacks;
  // Catches the request to load older messages down to a given number. Returning true tells the
  // panel that the loading has been taken on.
  separate->panel()->loadBackHook = [&loadBacks](const QString&, quint64 seq) {
    loadBacks.append(seq);
    return true;
  };
  window->locateMessage(QStringLiteral("g_1"), 42);
  // The hook was put on the separate window's panel, so one call with 42 shows both that the right
  // panel was asked and that it was asked once.
  EXPECT_EQ(loadBacks, QList<quint64>({42}));
  // The main panel keeps the conversation it shows.
  EXPECT_EQ(window->chatPanel()->conversationId(), QStringLiteral("s_10_20"));
}

TEST_F(MainWindowTest, MenusFollowWhatExists) {
  showAt(700);
  // Opens the menu anew on each call, so the texts reflect what the window offers at that moment.
  auto entries = [this] {
    QStringList texts;
    window->showNavMenu();
    for (QAction* action : window->navMenu()->actions()) texts.append(action->text());
    window->navMenu()->close();
    return texts;
  };
  // Settings shows once a settings window exists to open.
  EXPECT_EQ(entries(), QStringList());
  // An empty function is enough, since the entry depends on an opener being set and not on what it
  // does.
  window->settingsOpener = [](int) {};
  EXPECT_EQ(entries(), QStringList({english().tr(QStringLiteral("me.settings"))}));
  window->setLockShortcutEnabled(true);
  window->setFilesPages(new QWidget, new QWidget, {});
  // The order counts too: files, then the lock, with the settings last although they were enabled
  // first.
  EXPECT_EQ(entries(), QStringList({english().tr(QStringLiteral("files.title")), english().tr(QStringLiteral("applock.lock_now")),
                                    english().tr(QStringLiteral("me.settings"))}));

  // The plus menu's add-contacts entry opens the new-friends page of the contacts tab.
  window->setContactsPages(new QWidget, new QWidget, new QWidget);
  QSignalSpy opened(window.get(), &MainWindow::newFriendsOpened);
  window->showPlusMenu();
  auto* plus = window->findChild<QMenu*>(QStringLiteral("plusMenu"));
  ASSERT_NE(plus, nullptr);
  plus->findChild<QAction*>(QStringLiteral("plusAddFriend"))->trigger();
  plus->close();
  QCoreApplication::processEvents();
  // The entry must both announce the page and lead there: index 1 is the contacts tab, and 2
  // within its stack the new-friends page.
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(window->sideStack()->currentIndex(), 1);
  EXPECT_EQ(window->contactsStack()->currentIndex(), 2);
}

TEST_F(MainWindowTest, LogoutBoxWarnsWhenLocalHistoryGoes) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    window->keepHistoryEnabled = [keep] { return keep; };
    // Created anew in each pass, so the click counted for one setting is not carried into the
    // other.
    QSignalSpy logout(window.get(), &MainWindow::logoutRequested);
    window->confirmLogout(window.get());
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("logoutConfirm"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), english().tr(keep ? QStringLiteral("settings.logout_confirm")
                                                        : QStringLiteral("storage.clear_chats_confirm")));
    // The Escape key must mean cancel, so that closing the box from the keyboard does not log
    // anyone out.
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(qobject_cast<QPushButton*>(box->escapeButton())->text(), english().tr(QStringLiteral("common.cancel")));
    // One pass confirms and the other rejects, so both ways out are covered: the signal comes once
    // after the button and not at all after the rejection.
    if (keep) {
      box->findChild<QPushButton*>(QStringLiteral("logoutConfirmButton"))->click();
      EXPECT_EQ(logout.size(), 1);
    } else {
      box->reject();
      EXPECT_EQ(logout.size(), 0);
    }
    // Deletes the closed box before the next pass. Otherwise the lookup by name could return it,
    // still with the text for the other setting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace pellumo::desktop::testing
