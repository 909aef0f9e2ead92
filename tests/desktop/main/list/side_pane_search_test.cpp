// The side pane's search offscreen: debounced message search, section caps and duplicates, Escape,
// results opening their conversations, the per-account history and voice typing.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <qpa/qwindowsysteminterface.h>

#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/search_dictation.h"
#include "desktop/main/list/side_pane_search.h"
#include "tests/desktop/main/list/list_test_support.h"

namespace pellumo::desktop {
namespace {

using testing::row;
using testing::tables;

// Drives the side pane's search on a real pane, with the window around it replaced by hooks. The
// fixture builds the pane, the conversation list and the search, and its hooks note what the
// search asks for in calls_ and shown_, which the tests compare. Query text reaches the list
// through the filter hook, while message hits come from a provider or runner the test supplies.
// Geometry helpers tell how much of a widget the pane shows. The fake dictation keeps only its
// running state and language; tests emit its text and failure signals themselves.
class FakeDictation : public SearchDictation {
 public:
  using SearchDictation::SearchDictation;
  bool isSupported() const override { return supported; }
  bool isRunning() const override { return running; }
  void start(const QString& lang) override {
    running = true;
    language = lang;
  }
  // Reports the end at once, inside the call, so a test can check the voice button right after
  // triggering it.
  void stop() override {
    running = false;
    emit stopped();
  }
  // Plain public fields: a test sets supported before handing the object over and reads the other
  // two afterwards.
  bool supported = true;
  bool running = false;
  QString language;
};

// Ids count up from 200 and names end in the index, so friends(2, "Lunch buddy") gives 200 as
// "Lunch buddy 0" and 201 as "Lunch buddy 1". Tests rely on these ids when they build a chat id
// such as s_100_200.
pellumo::ContactBook friends(int count, const QString& nickname) {
  pellumo::ContactBook book;
  for (int i = 0; i < count; ++i) {
    pellumo::ContactEntry entry;
    entry.friendId = std::to_string(200 + i);
    entry.nickname = nickname.toStdString() + " " + std::to_string(i);
    book.friends[entry.friendId] = entry;
  }
  return book;
}

// The part of `widget` the pane shows: its rect cut by every parent's up to the pane.
QRect shownPart(const QWidget* widget, const QWidget* pane) {
  QRect part(widget->mapTo(pane, QPoint()), widget->size());
  // Cuts by each parent in turn, because a scroll area's viewport hides what lies outside it even
  // where the pane has room. A list from y = 400 to 700 in a pane 436 high keeps 36 pixels; one
  // scrolled out altogether gives an empty rect.
  for (const QWidget* parent = widget->parentWidget(); parent != nullptr && parent != pane; parent = parent->parentWidget())
    part &= QRect(parent->mapTo(pane, QPoint()), parent->size());
  return part & pane->rect();
}

// The item's rect is in viewport coordinates, so it is mapped to the pane before the comparison. A
// row that is cut by even one pixel, by its own list or by an outer scroll area, does not count as
// whole.
bool rowShowsWhole(QListWidget* list, int row, const QWidget* pane) {
  const QRect rect = list->visualItemRect(list->item(row));
  return shownPart(list->viewport(), pane).contains(QRect(list->viewport()->mapTo(pane, rect.topLeft()), rect.size()));
}

// Scrolls to the row as a user would, in its list and in every scroll area that holds the list, and
// tells whether the row then shows whole.
bool rowShowsWhenScrolledTo(QListWidget* list, int row, const QWidget* pane) {
  QListWidgetItem* item = list->item(row);
  list->scrollToItem(item);
  // Works outwards from the list, so nested scroll areas are each brought into position after the
  // one inside them.
  for (QWidget* parent = list->parentWidget(); parent != nullptr && parent != pane; parent = parent->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(parent);
    if (area == nullptr || area->widget() == nullptr) continue;
    // Read again for each area, and only after the list itself has scrolled, since that scrolling
    // moves the row within the viewport.
    const QRect rect = list->visualItemRect(item);
    const QPoint centre = list->viewport()->mapTo(area->widget(), rect.center());
    // ensureVisible takes a point and margins, so the centre with half the height around it stands
    // for the whole row. The extra pixel covers rounding: a row of 57 gets a margin of 29 on each
    // side.
    area->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 1);
  }
  return rowShowsWhole(list, row, pane);
}

// A wheel turn down from the window system at a point of the window.
void turnWheelAt(QWidget* window, QPoint at) {
  // Goes in at the window system level, so Qt itself finds the widget under the point and passes
  // the wheel on to its parents if it is not used there. The window must have been shown before,
  // as it has no window handle until then. An angle of -120 is one notch down.
  QWindowSystemInterface::handleWheelEvent(window->windowHandle(), at, window->mapToGlobal(at), QPoint(), QPoint(0, -120));
  // The event may only be queued so far; it is delivered here, before the caller reads the scroll
  // bar.
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
}

// Where a shown widget lies past a parent that does not scroll it, from the widget up to the pane.
QString laidOutPastItsParent(const QWidget* widget, const QWidget* pane) {
  // The widget has to lie below the pane, because the walk ends only there or at a scroll area. An
  // empty result means that nothing sticks out; otherwise the text names the first widget that
  // does, with its place and its parent's size.
  for (const QWidget* at = widget; at != pane; at = at->parentWidget()) {
    const QWidget* parent = at->parentWidget();
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    // Content of a scroll area may be larger than its viewport, so the check stops here. What lies
    // further out is not looked at.
    if (area != nullptr && area->viewport() == parent) return {};  // scrolled into view
    if (!parent->rect().contains(at->geometry())) {
      return QStringLiteral("%1 at %2,%3 %4x%5 in a parent of %6x%7")
          .arg(at->objectName())
          .arg(at->x())
          .arg(at->y())
          .arg(at->width())
          .arg(at->height())
          .arg(parent->width())
          .arg(parent->height());
    }
  }
  return {};
}

// Owns the pane; the list and the search are its children and are reached through plain pointers.
// The own user id is 100 unless a test changes it, so s_100_200 is the chat with friend 200.
class SidePaneSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // Also cleared before the test, so a history left by a run that broke off cannot change the
    // counts.
    QSettings().remove(QStringLiteral("search_history"));
    pane_ = std::make_unique<QWidget>();
    list_ = new ConversationList(pane_.get(), &tables("en"));
    SidePaneSearchHooks hooks;
    // Hands the shown chat over and empties shown_ in one step, which is what makes mainPaneBlank
    // true while the search is open.
    hooks.takeShownConversation = [this] {
      const QString id = shown_;
      shown_.clear();
      return id;
    };
    hooks.mainPaneBlank = [this] { return shown_.isEmpty(); };
    // Showing a chat also makes the search forget the one it had put aside; otherwise closing the
    // search would bring the earlier chat back over the chosen result.
    hooks.showConversation = [this](const QString& id) {
      calls_ << QStringLiteral("show:") + id;
      shown_ = id;
      search_->clearConversationBehindSearch();
    };
    hooks.openChatWithUser = [this](const QString& id) { calls_ << QStringLiteral("user:") + id; };
    hooks.showChatsTab = [this] { calls_ << QStringLiteral("chats"); };
    // An empty query gives the list all rows again and turns its filtered state off; any other
    // text gives it only the matches.
    hooks.applyConversationFilter = [this] {
      const QString q = search_->query();
      list_->setItems(q.isEmpty() ? rows_ : ConversationList::filterItems(rows_, q), !q.isEmpty());
    };
    hooks.titleOf = [](const QString& id) { return QStringLiteral("Title of ") + id; };
    hooks.openHitInPanel = [this](const MessageHit& hit) { calls_ << QStringLiteral("hit:%1").arg(hit.seq); };
    hooks.focusConversationList = [this] { list_->setFocus(Qt::ShortcutFocusReason); };
    // Keeps a pointer to the fake so tests can emit its signals. The parent passed in owns it.
    hooks.makeDictation = [this](QObject* parent) {
      dictation_ = new FakeDictation(parent);
      return dictation_;
    };
    search_ = new SidePaneSearch(pane_.get(), &tables("en"), hooks);
    auto* column = new QVBoxLayout(pane_.get());
    auto* top = new QHBoxLayout;
    search_->placeTopBar(top);
    column->addLayout(top);
    search_->placeHistory(column);
    column->addWidget(list_, 1);
    search_->placeSections(column);
    search_->setConversationList(list_);
    search_->setSelfUserId(QStringLiteral("100"));
    pane_->resize(360, 900);
    pane_->show();
    // Keyboard focus goes only to widgets of the active window, so the hasFocus checks depend on
    // this and on the pane being shown first.
    QApplication::setActiveWindow(pane_.get());
    QCoreApplication::processEvents();
  }
  void TearDown() override { QSettings().remove(QStringLiteral("search_history")); }

  // Keeps three holders in step: rows_ for the filter hook, the list for display, and the search,
  // which compares its groups and friends with these rows. If one were left out, a later query
  // would work on old rows.
  void setRows(const QList<ConversationItem>& rows) {
    rows_ = rows;
    list_->setItems(rows, false);
    search_->setConversationRows(rows);
  }

  std::unique_ptr<QWidget> pane_;
  ConversationList* list_ = nullptr;
  SidePaneSearch* search_ = nullptr;
  FakeDictation* dictation_ = nullptr;
  QList<ConversationItem> rows_;
  QString shown_;
  QStringList calls_;
};

TEST_F(SidePaneSearchTest, TypingRunsTheMessageSearchOnceAfterAPause) {
  QStringList asked;
  search_->setMessageSearchProvider([&](const QString& q) {
    asked << q;
    return QList<MessageHit>{};
  });
  search_->openSearch();
  for (const char* text : {"m", "me", "mee", "meet"}) {
    // Only the last letter of each text is typed, so the field grows from "m" to "meet" one key at
    // a time.
    QTest::keyClicks(search_->field(), QString::fromLatin1(text).right(1));
    QTest::qWait(50);
  }
  // Four keys with 50 ms between them take about 200 ms, less than the 300 ms pause, so the
  // provider must not have been asked yet.
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_TRUE(search_->messageSearchTimer()->isActive());
  EXPECT_EQ(search_->messageSearchTimer()->interval(), 300);
  QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 2000);
  EXPECT_EQ(asked.first(), QStringLiteral("meet"));
  // Longer than the interval, so a second run started by the same typing would show up here.
  QTest::qWait(400);
  EXPECT_EQ(asked.size(), 1);
}

TEST_F(SidePaneSearchTest, ALaterAnsweredSearchShowsOnlyTheNewestQuerysHits) {
  QList<QPair<QString, MessageSearchAnswer>> waiting;
  // Keeps the answers instead of giving them, so the test decides when and in which order they
  // arrive. True means that an answer will follow; false passes the query on to the provider.
  search_->setMessageSearchRunner([&](const QString& q, MessageSearchAnswer answer) {
    if (q.size() > 2) return false;  // left to the provider
    waiting.append({q, std::move(answer)});
    return true;
  });
  search_->setMessageSearchProvider([](const QString& q) {
    return QList<MessageHit>{{QStringLiteral("g_9"), 1, q + QStringLiteral(" at once"), 1, false}};
  });
  const auto hitFor = [](const QString& q) {
    return QList<MessageHit>{{QStringLiteral("g_1"), 7, QStringLiteral("about ") + q, 1, false}};
  };
  search_->openSearch();
  search_->setSearchText(QStringLiteral("ab"));
  search_->runMessageSearch();
  search_->setSearchText(QStringLiteral("ok"));
  search_->runMessageSearch();
  // The event loop does not run between these calls, so the typing timer cannot add a search of
  // its own and the count is exact.
  ASSERT_EQ(waiting.size(), 2);
  EXPECT_EQ(search_->messageList()->count(), 0);  // nothing until an answer comes

  waiting[1].second(hitFor(QStringLiteral("ok")));
  ASSERT_EQ(search_->messageList()->count(), 1);
  // Title and text are each wrapped in Unicode isolate marks, which keep a right-to-left name from
  // reordering the text beside it.
  EXPECT_EQ(search_->messageList()->item(0)->text(), QStringLiteral("\u2068Title of g_1\u2069\n\u2068about ok\u2069"));
  waiting[0].second(hitFor(QStringLiteral("ab")));  // older query: dropped
  EXPECT_EQ(search_->messageHits().first().text, QStringLiteral("about ok"));

  // A query the runner leaves answers at once; a late answer of an older one cannot replace it.
  search_->setSearchText(QStringLiteral("x"));
  search_->runMessageSearch();
  // Four letters, so the runner declines and the provider answers inside runMessageSearch, while
  // the answer for "x" is still open.
  search_->setSearchText(QStringLiteral("okay"));
  search_->runMessageSearch();
  ASSERT_EQ(waiting.size(), 3);
  EXPECT_EQ(search_->messageHits().first().text, QStringLiteral("okay at once"));
  waiting[2].second(hitFor(QStringLiteral("x")));
  EXPECT_EQ(search_->messageHits().first().text, QStringLiteral("okay at once"));

  // Gone before the answer: nothing happens.
  search_->setSearchText(QStringLiteral("zz"));
  search_->runMessageSearch();
  // Copied out first, because the answer is called after the search that handed it out has been
  // deleted.
  MessageSearchAnswer late = waiting.last().second;
  pane_.reset();  // takes the search with it
  search_ = nullptr;
  late(hitFor(QStringLiteral("zz")));
}

TEST_F(SidePaneSearchTest, MessageAndFileHitsFillTheirSections) {
  search_->setMessageSearchProvider([](const QString&) {
    // The true at the end of a hit sends it to the file section. The third text is 206 characters
    // long with the match in the middle, so its snippet has to be cut on both sides.
    return QList<MessageHit>{{QStringLiteral("g_1"), 7, QStringLiteral("we meet at noon"), 1, false},
                             {QStringLiteral("s_1_2"), 9, QStringLiteral("meeting.pdf"), 2, true},
                             {QStringLiteral("g_2"), 11, QString(100, u'x') + QStringLiteral(" meet ") + QString(100, u'y'), 3, false}};
  });
  search_->openSearch();
  search_->setSearchText(QStringLiteral("meet"));
  search_->runMessageSearch();
  ASSERT_EQ(search_->messageList()->count(), 2);
  ASSERT_EQ(search_->fileList()->count(), 1);
  EXPECT_EQ(search_->messageList()->item(0)->text(), QStringLiteral("\u2068Title of g_1\u2069\n\u2068we meet at noon\u2069"));
  const QString snippet = search_->messageList()->item(1)->text().section(u'\n', 1);
  EXPECT_TRUE(snippet.contains(QStringLiteral("meet")));
  // The limit of 40 counts code points of the text itself, so the ellipses and isolate marks are
  // taken out before counting.
  EXPECT_LE(QString(snippet).remove(u'…').remove(QChar(0x2068)).remove(QChar(0x2069)).toUcs4().size(), 40);
  // In the file section the file name comes first and the chat's title second, the reverse of a
  // message row.
  EXPECT_EQ(search_->fileList()->item(0)->text(), QStringLiteral("\u2068meeting.pdf\u2069\n\u2068Title of s_1_2\u2069"));
  EXPECT_FALSE(search_->fileList()->item(0)->icon().isNull());
  EXPECT_TRUE(search_->messageLabel()->isVisibleTo(pane_.get()));
  EXPECT_TRUE(search_->fileLabel()->isVisibleTo(pane_.get()));

  // Signals are public functions, so calling itemClicked emits it without a mouse.
  search_->fileList()->itemClicked(search_->fileList()->item(0));
  // The order matters: the chats tab comes up first, then the conversation, and only then the hit
  // inside it.
  EXPECT_EQ(calls_, (QStringList{"chats", "show:s_1_2", "hit:9"}));

  // With no provider and no runner a search has nothing to ask, and it must empty the sections
  // rather than leave the earlier hits standing.
  search_->setMessageSearchProvider({});
  search_->runMessageSearch();
  EXPECT_EQ(search_->messageList()->count(), 0);
  EXPECT_FALSE(search_->messageLabel()->isVisibleTo(pane_.get()));
}

TEST_F(SidePaneSearchTest, SectionsStopAtTwentyAndSkipChatsAlreadyListed) {
  QList<QPair<QString, QString>> groups;
  // All 30 groups and all 30 friends match "team", so the limit of 20 decides the counts, not the
  // matching.
  for (int i = 0; i < 30; ++i) groups.append({QStringLiteral("g_%1").arg(i), QStringLiteral("Team %1").arg(i)});
  search_->setSearchGroups(groups);
  search_->setContacts(friends(30, QStringLiteral("Teammate")));
  search_->openSearch();
  search_->setSearchText(QStringLiteral("team"));
  EXPECT_EQ(search_->groupList()->count(), 20);
  EXPECT_EQ(search_->contactList()->count(), 20);
  const int frame = 2 * search_->groupList()->frameWidth();
  // A section's list is as tall as its twenty rows: the column of sections scrolls, not the list.
  EXPECT_EQ(search_->groupList()->minimumHeight(), 20 * 56 + frame);
  EXPECT_EQ(search_->groupList()->maximumHeight(), 20 * 56 + frame);
  EXPECT_TRUE(search_->groupLabel()->isVisibleTo(pane_.get()));

  // A group or friend whose chat already matched is listed only in the conversation list.
  setRows({row(QStringLiteral("g_0"), QStringLiteral("Team 0")), row(QStringLiteral("s_100_200"), QStringLiteral("Someone"), QStringLiteral("team lunch"))});
  search_->setSearchText(QStringLiteral("Team 0"));
  EXPECT_EQ(search_->groupList()->count(), 0);
  EXPECT_FALSE(search_->groupLabel()->isVisibleTo(pane_.get()));
  // The other chat matches "team" through its preview but not "Team 0", so it drops out of the
  // list here.
  EXPECT_EQ(list_->visibleIds(), QStringList{QStringLiteral("g_0")});
  search_->setSearchText(QStringLiteral("team"));
  // Friend 200 is left out before the limit applies: 29 friends remain and still fill 20 rows.
  ASSERT_EQ(search_->contactList()->count(), 20);
  for (int i = 0; i < search_->contactList()->count(); ++i)
    EXPECT_NE(search_->contactList()->item(i)->data(Qt::UserRole).toString(), QStringLiteral("200"));
}

TEST_F(SidePaneSearchTest, FriendsWithAMatchedChatAreNotListedTwice) {
  auto book = friends(2, QStringLiteral("Lunch buddy"));
  // With both names empty, friend 201 can match nothing, which leaves friend 200 as the only
  // possible contact below.
  book.friends["201"].remark = "";
  book.friends["201"].nickname = "";
  search_->setContacts(book);
  setRows({row(QStringLiteral("s_100_200"), QStringLiteral("Chat"), QStringLiteral("lunch buddy 0 says hi"))});
  search_->openSearch();
  search_->setSearchText(QStringLiteral("lunch"));
  EXPECT_EQ(search_->contactList()->count(), 0);
  search_->setSearchText(QStringLiteral("unnamed"));
  EXPECT_EQ(search_->contactList()->count(), 0) << "the search looks at names, not the fallback text";
  // Without the own id nothing counts as a duplicate.
  search_->setSelfUserId(QString());
  search_->setSearchText(QStringLiteral("lunch"));
  EXPECT_EQ(search_->contactList()->count(), 1);
  EXPECT_EQ(search_->contactList()->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Lunch buddy 0"));

  search_->contactList()->itemClicked(search_->contactList()->item(0));
  EXPECT_EQ(calls_.last(), QStringLiteral("user:200"));
}

TEST_F(SidePaneSearchTest, ConversationListHeightFollowsTheMatches) {
  QList<ConversationItem> rows;
  for (int i = 0; i < 8; ++i) rows.append(row(QStringLiteral("g_%1").arg(i), QStringLiteral("Room %1").arg(i)));
  setRows(rows);
  search_->openSearch();
  search_->setSearchText(QStringLiteral("room"));
  const int frame = 2 * list_->frameWidth();
  // Rows are 65 high. The list may shrink to three of them, 195 plus the frame, and grow to all
  // eight matches, 520 plus the frame.
  EXPECT_EQ(list_->minimumHeight(), 3 * 65 + frame);
  EXPECT_EQ(list_->maximumHeight(), 8 * 65 + frame);
  EXPECT_TRUE(list_->isFlat());
  search_->setSearchText(QString());
  EXPECT_EQ(list_->minimumHeight(), 0);
  // Qt's default maximum height, which means no limit: the filtered heights must not stay behind
  // once the query is gone.
  EXPECT_EQ(list_->maximumHeight(), 16777215);
  EXPECT_FALSE(list_->isFlat());
}

// The side pane at the window's least height, every section full and the rows taller than usual
// (Thai, whose lines stand higher, and a font half again as large): each row of each list can still
// be scrolled into view whole, and no section lies past a parent that does not scroll it.
TEST_F(SidePaneSearchTest, EveryResultRowCanBeScrolledIntoViewInAShortPane) {
  struct Case {
    const char* name;
    QString word;
    double fontScale;
  };
  const Case cases[] = {{"thai", QStringLiteral("ประชุม"), 1.0}, {"large_font", QStringLiteral("meeting"), 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the application's font in each case, so the scales do not multiply from one case
    // to the next.
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * c.fontScale);
    pane_->setFont(font);
    QList<ConversationItem> rows;
    for (int i = 0; i < 12; ++i) rows.append(row(QStringLiteral("g_%1").arg(i), c.word + QStringLiteral(" %1").arg(i)));
    setRows(rows);
    QList<QPair<QString, QString>> groups;
    // Ids from g_100 on keep the groups apart from the chats g_0 to g_11; shared ids would be
    // dropped as already listed.
    for (int i = 0; i < 20; ++i) groups.append({QStringLiteral("g_%1").arg(100 + i), c.word + QStringLiteral(" ทีม %1").arg(i)});
    search_->setSearchGroups(groups);
    search_->setContacts(friends(20, c.word));
    search_->setMessageSearchProvider([&c](const QString&) {
      QList<MessageHit> hits;
      for (int i = 0; i < 50; ++i) {
        const QString text = c.word + QStringLiteral(" พรุ่งนี้เช้าที่สถานีรถไฟ %1").arg(i);
        // Every fourth hit is a file: 3, 7 and so on up to 47, which makes 12 files and 38
        // messages.
        hits.append({QStringLiteral("g_%1").arg(i % 5), quint64(i), i % 4 == 3 ? text + QStringLiteral(".pdf") : text, i, i % 4 == 3});
      }
      return hits;
    });
    // The chats side at the window's least height (444 px less the window's border); the window's
    // least size is its own, not what its columns would ask for.
    pane_->setFixedSize(260, 436);
    search_->openSearch();
    search_->setSearchText(c.word);
    search_->runMessageSearch();
    // Nested layouts can post further layout requests while they settle, so one pass may not be
    // enough.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // A pane that had grown to fit its content would let the checks below pass without testing the
    // short case.
    ASSERT_EQ(pane_->size(), QSize(260, 436));

    QList<QListWidget*> lists{list_, search_->contactList(), search_->groupList(), search_->messageList(), search_->fileList()};
    QList<QWidget*> shown;
    for (QWidget* widget : std::initializer_list<QWidget*>{list_, search_->contactLabel(), search_->contactList(), search_->groupLabel(),
                                                            search_->groupList(), search_->messageLabel(), search_->messageList(),
                                                            search_->fileLabel(), search_->fileList()}) {
      ASSERT_TRUE(widget->isVisibleTo(pane_.get())) << qPrintable(widget->objectName());
      shown.append(widget);
    }
    EXPECT_EQ(list_->count(), 12);
    EXPECT_EQ(search_->contactList()->count(), 20);
    EXPECT_EQ(search_->groupList()->count(), 20);
    // Message and file sections are not held to twenty rows: all 50 hits are listed between them.
    EXPECT_EQ(search_->messageList()->count() + search_->fileList()->count(), 50);
    for (QWidget* widget : shown) {
      const QString past = laidOutPastItsParent(widget, pane_.get());
      EXPECT_TRUE(past.isEmpty()) << qPrintable(past);
    }
    // No section shows over another: each keeps its own room.
    for (qsizetype i = 0; i < shown.size(); ++i) {
      for (qsizetype j = i + 1; j < shown.size(); ++j) {
        // Each pair is compared once, by its visible parts only. A section scrolled out of view
        // has an empty part and meets nothing.
        EXPECT_FALSE(shownPart(shown.at(i), pane_.get()).intersects(shownPart(shown.at(j), pane_.get())))
            << "widgets " << i << " and " << j << " show over each other";
      }
    }
    for (QListWidget* list : lists) {
      for (int i = 0; i < list->count(); ++i)
        EXPECT_TRUE(rowShowsWhenScrolledTo(list, i, pane_.get())) << "list " << lists.indexOf(list) << " row " << i;
    }

    // The wheel turned over a section's list scrolls the column; a row made current by the keyboard
    // is scrolled to; a new query shows its sections from the top.
    auto* column = pane_->findChild<QScrollArea*>(QStringLiteral("searchSections"));
    ASSERT_NE(column, nullptr);
    // The row checks above leave the column scrolled; from the top, any movement seen later comes
    // from the wheel.
    column->verticalScrollBar()->setValue(0);
    QListWidget* contacts = search_->contactList();
    const QRect underWheel = shownPart(contacts->viewport(), pane_.get());
    ASSERT_FALSE(underWheel.isEmpty());
    turnWheelAt(pane_.get(), underWheel.center());
    EXPECT_GT(column->verticalScrollBar()->value(), 0);
    QListWidget* files = search_->fileList();
    // The last row has to be out of view first, or the check after making it current would prove
    // nothing.
    ASSERT_FALSE(rowShowsWhole(files, files->count() - 1, pane_.get()));
    files->setCurrentRow(files->count() - 1);
    EXPECT_TRUE(rowShowsWhole(files, files->count() - 1, pane_.get()));
    // A shorter beginning of the same word still matches, so the sections stay filled and the
    // return to the top comes from the new query.
    search_->setSearchText(c.word.left(3));
    EXPECT_EQ(column->verticalScrollBar()->value(), 0);
    // Ends the case with an empty query, so the next one starts from the unfiltered list.
    search_->setSearchText(QString());
  }
}

// In a short pane the sections' column is no taller than its rows: the matched chats above take
// the rest rather than share it with empty room.
TEST_F(SidePaneSearchTest, MatchedChatsTakeTheRoomTheSectionsLeave) {
  QList<ConversationItem> rows;
  for (int i = 0; i < 12; ++i) rows.append(row(QStringLiteral("g_%1").arg(i), QStringLiteral("Room %1").arg(i)));
  setRows(rows);
  // One friend, "Roomie 0", matches "room", so the column holds just one label and one row.
  search_->setContacts(friends(1, QStringLiteral("Roomie")));
  pane_->setFixedSize(260, 436);
  search_->openSearch();
  search_->setSearchText(QStringLiteral("room"));
  QCoreApplication::processEvents();
  auto* column = pane_->findChild<QScrollArea*>(QStringLiteral("searchSections"));
  ASSERT_NE(column, nullptr);
  ASSERT_TRUE(column->isVisible());
  EXPECT_EQ(column->height(), search_->contactLabel()->height() + search_->contactList()->height());
  // A maximum of 0 means that the column has nothing to scroll at this height.
  EXPECT_EQ(column->verticalScrollBar()->maximum(), 0);
  // Above its minimum, so the room the column does not need has gone to the matched chats.
  EXPECT_GT(list_->height(), list_->minimumHeight());
}

TEST_F(SidePaneSearchTest, EscapeClearsThenClosesAndTheChatBehindComesBack) {
  shown_ = QStringLiteral("g_5");
  search_->searchButton()->click();
  EXPECT_TRUE(search_->isOpen());
  EXPECT_TRUE(shown_.isEmpty()) << "the main pane is blank while searching";
  EXPECT_EQ(search_->conversationBehindSearch(), QStringLiteral("g_5"));
  EXPECT_FALSE(search_->searchButton()->isVisibleTo(pane_.get()));
  EXPECT_TRUE(search_->field()->hasFocus());

  // With text in the field the first Escape only empties it; the second finds it empty and closes
  // the search.
  QTest::keyClicks(search_->field(), QStringLiteral("abc"));
  QTest::keyClick(search_->field(), Qt::Key_Escape);
  EXPECT_TRUE(search_->field()->text().isEmpty());
  EXPECT_TRUE(search_->isOpen());
  QTest::keyClick(search_->field(), Qt::Key_Escape);
  EXPECT_FALSE(search_->isOpen());
  EXPECT_TRUE(search_->searchButton()->hasFocus());
  // The search had taken the chat away on opening, so it can only be back through the
  // showConversation hook, which also empties the conversation behind the search.
  EXPECT_EQ(shown_, QStringLiteral("g_5"));
  EXPECT_TRUE(search_->conversationBehindSearch().isEmpty());

  // A result chosen meanwhile replaces the earlier chat for good.
  search_->openSearch();
  EXPECT_EQ(search_->conversationBehindSearch(), QStringLiteral("g_5"));
  search_->setSearchGroups({{QStringLiteral("g_7"), QStringLiteral("Seven")}});
  search_->setSearchText(QStringLiteral("seven"));
  search_->groupList()->itemClicked(search_->groupList()->item(0));
  // Only the last two calls are compared, since closing the search earlier already recorded a show
  // of its own.
  EXPECT_EQ(calls_.mid(calls_.size() - 2), (QStringList{"chats", "show:g_7"}));
  search_->setSearchText(QString());
  search_->closeSearchIfEmpty();
  // Choosing g_7 cleared the remembered g_5, so closing the search leaves the chosen chat in
  // place.
  EXPECT_EQ(shown_, QStringLiteral("g_7"));
}

TEST_F(SidePaneSearchTest, HistoryIsKeptPerAccountNewestFirstWithoutRepeats) {
  search_->openSearch();
  for (int i = 0; i < 25; ++i) {
    // The spaces around the text must not reach the history: the last of these is read back as
    // "query 24".
    search_->setSearchText(QStringLiteral(" query %1 ").arg(i));
    search_->addSearchHistory();
  }
  search_->setSearchText(QStringLiteral("query 3"));
  search_->addSearchHistory();
  const QStringList stored = search_->loadSearchHistory();
  // Of the 25 queries and the one after them, twenty are kept; "query 3" stands first because it
  // was searched last.
  ASSERT_EQ(stored.size(), 20);
  EXPECT_EQ(stored.first(), QStringLiteral("query 3"));
  EXPECT_EQ(stored.at(1), QStringLiteral("query 24"));
  EXPECT_EQ(stored.count(QStringLiteral("query 3")), 1);
  EXPECT_EQ(search_->searchHistoryKey(), QStringLiteral("search_history/100"));

  search_->setSearchText(QString());
  EXPECT_TRUE(search_->historyList()->isVisibleTo(pane_.get()));
  // The pane shows only the six newest of the twenty stored queries.
  ASSERT_EQ(search_->historyList()->count(), 6);
  EXPECT_EQ(search_->historyList()->item(0)->text(), QStringLiteral("query 3"));

  // Another account has a key of its own, so its history is empty and the list hides.
  search_->setSelfUserId(QStringLiteral("300"));
  search_->refreshSearchHistory();
  EXPECT_TRUE(search_->loadSearchHistory().isEmpty());
  EXPECT_FALSE(search_->historyList()->isVisibleTo(pane_.get()));
  search_->setSelfUserId(QString());
  // Without an own id the key still gets a last part, so it names an entry and not the whole
  // search_history group.
  EXPECT_EQ(search_->searchHistoryKey(), QStringLiteral("search_history/_"));

  search_->setSelfUserId(QStringLiteral("100"));
  search_->refreshSearchHistory();
  search_->historyList()->itemClicked(search_->historyList()->item(1));
  EXPECT_EQ(search_->field()->text(), QStringLiteral("query 24"));
  EXPECT_FALSE(search_->historyList()->isVisibleTo(pane_.get())) << "a query hides the history";

  search_->setSearchText(QString());
  search_->clearSearchHistory();
  // Clearing removes the key itself instead of storing an empty list.
  EXPECT_FALSE(QSettings().contains(QStringLiteral("search_history/100")));
  EXPECT_FALSE(search_->historyHeader()->isVisibleTo(pane_.get()));
}

TEST_F(SidePaneSearchTest, ActivatingAMatchedChatRecordsTheQuery) {
  setRows({row(QStringLiteral("g_1"), QStringLiteral("Book club"))});
  // The fixture does not connect the list to the history, so the test does it; without this the
  // click would record nothing.
  QObject::connect(list_, &ConversationList::conversationActivated, search_, &SidePaneSearch::addSearchHistory);
  search_->openSearch();
  search_->setSearchText(QStringLiteral("book"));
  // Lets the filtered list lay out its rows, so the rect read next is where the row really is.
  QCoreApplication::processEvents();
  // Item views take mouse input on their viewport, and visualItemRect uses the same coordinates.
  testing::click(list_->viewport(), list_->visualItemRect(list_->item(0)).center(), 1000);
  EXPECT_EQ(search_->loadSearchHistory(), QStringList{QStringLiteral("book")});
  EXPECT_EQ(search_->field()->text(), QStringLiteral("book")) << "choosing a result keeps the query";
}

TEST_F(SidePaneSearchTest, VoiceTypingFillsTheFieldBehindTheTextBefore) {
  search_->openSearch();
  // Opening the search is what made the fixture's hook build the dictation.
  ASSERT_NE(dictation_, nullptr);
  EXPECT_TRUE(search_->voiceAction()->isVisible());
  search_->voiceAction()->trigger();
  EXPECT_TRUE(dictation_->running);
  EXPECT_EQ(dictation_->language, QStringLiteral("en"));
  EXPECT_TRUE(search_->voiceAction()->isChecked());
  emit dictation_->textChanged(QStringLiteral("hel"), false);
  emit dictation_->textChanged(QStringLiteral("hello"), true);
  // The second text replaces the first instead of being added to it, or the field would read
  // "helhello".
  EXPECT_EQ(search_->field()->text(), QStringLiteral("hello"));
  EXPECT_TRUE(search_->voiceAction()->isVisible()) << "stays while dictating";
  search_->voiceAction()->trigger();
  EXPECT_FALSE(dictation_->running);
  EXPECT_FALSE(search_->voiceAction()->isChecked());
  // Stopping leaves "hello" in the field, so the button goes away together with the dictation.
  EXPECT_FALSE(search_->voiceAction()->isVisible()) << "offered only on an empty field";

  search_->setSearchText(QString());
  search_->voiceAction()->trigger();
  // A failure has to release the button as well, although stopped() is never emitted here.
  emit dictation_->failed(QStringLiteral("unavailable"));
  EXPECT_FALSE(search_->voiceAction()->isChecked());
}

TEST(SidePaneSearchAlone, WithoutDictationTheVoiceButtonStaysHidden) {
  test::qtApp();
  QWidget pane;
  // Declared after the pane and so destroyed before it; the other way round the pane would delete
  // a child that lives on the stack.
  SidePaneSearch search(&pane, nullptr, {});
  search.openSearch();
  EXPECT_FALSE(search.voiceAction()->isVisible());
  search.setSearchText(QStringLiteral("x"));
  // Neither runner nor provider is set, so this must pass without asking anyone.
  search.runMessageSearch();
  search.openMessageHit({QStringLiteral("g_1"), 1, QStringLiteral("x"), 0, false});  // no hooks: nothing happens
  // Without translation tables the text key itself is shown.
  EXPECT_EQ(search.field()->placeholderText(), QStringLiteral("contacts.search"));
}

TEST(SidePaneSearchAlone, ADictationSetLaterShowsTheVoiceButtonOnlyWhenSupported) {
  test::qtApp();
  for (const bool supported : {true, false}) {
    QWidget pane;
    SidePaneSearch search(&pane, nullptr, {});
    EXPECT_FALSE(search.hasDictationFactory());
    search.openSearch();
    // Set while the search is already open, so the button has to be updated at once and not at the
    // next opening.
    search.setDictationFactory([supported](QObject* parent) {
      auto* dictation = new FakeDictation(parent);
      dictation->supported = supported;
      return dictation;
    });
    EXPECT_TRUE(search.hasDictationFactory());
    // An unsupported dictation counts as a factory all the same, but its button stays hidden.
    EXPECT_EQ(search.voiceAction()->isVisible(), supported) << supported;
  }
}

}  // namespace
}  // namespace pellumo::desktop
