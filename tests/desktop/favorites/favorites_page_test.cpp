// The favourites page against the test peer, with a note store on a temporary "notes.json": the
// list (categories, order, tags), the side panel, the actions and the cards; the shared-note dialog.
#include <QApplication>
#include <QTest>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "desktop/favorites/favorite_row.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/note_share_dialog.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "desktop/ui/card_column.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/english_texts.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Tests the favourites list functions, the favourites page, the thumbnail decoder and the
// shared-note dialog. The builders at the top make favourites in the peer's JSON form and notes;
// the first tests pass them straight to the list functions. The page tests go through the fixture:
// feed() syncs favourites from the test peer, storeNotes() writes the note file, and makePage()
// builds a page on both. Questions are answered through hooks set before the action, and results
// are read from rows, cards, signals and the requests the peer received. The thumbnail and dialog
// tests need no peer.
QJsonObject message(const QString& type, const QJsonObject& extra = {}) {
  QJsonObject m = extra;
  m.insert(QStringLiteral("type"), type);
  return m;
}

// An updated time of 0 stands for a favourite not changed since it was saved: the created time is
// then the later of the two and decides its place.
QJsonObject favorite(const QString& id, const QJsonObject& msg, qint64 created, qint64 updated = 0,
                     const QStringList& tags = {}) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), id);
  o.insert(QStringLiteral("conv_id"), QStringLiteral("s_1_2"));
  o.insert(QStringLiteral("seq"), QStringLiteral("5"));
  o.insert(QStringLiteral("version"), 1);
  o.insert(QStringLiteral("created_ms"), double(created));
  o.insert(QStringLiteral("updated_ms"), double(updated));
  o.insert(QStringLiteral("message"), msg);
  o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
  return o;
}

// Goes through favoriteFromJson(), so the list tests work on an item parsed like one from the
// peer.
FavoriteItem item(const QString& id, const QString& type, qint64 created, qint64 updated = 0) {
  return favoriteFromJson(favorite(id, message(type), created, updated));
}

QJsonObject textMessage(const QString& text) {
  return message(QStringLiteral("MSG_TEXT"), {{QStringLiteral("text"), QJsonObject{{QStringLiteral("text"), text}}}});
}

// The size is a QJsonValue because the tests pass it as a whole number, a fraction and a string.
QJsonObject fileMessage(const QString& name, const QJsonValue& size) {
  return message(QStringLiteral("MSG_FILE"),
                 {{QStringLiteral("media"),
                   QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f9")}, {QStringLiteral("name"), name},
                               {QStringLiteral("size"), size}}}});
}

// Each note starts at version 1, which the conflict test relies on. The body is made from the
// title, so an empty title still leaves the text " body".
Note note(qint64 id, const QString& title, qint64 updatedAt, const QStringList& tags = {}) {
  Note n;
  n.id = id;
  n.version = 1;
  n.title = title;
  n.body = title + QStringLiteral(" body");
  n.tags = tags;
  n.updatedAt = updatedAt;
  return n;
}

// ---- the list, as pure functions ----

TEST(FavoriteRows, CategoriesAdmitTheirTypesAndNotesOnlyInRecentNotesAndAll) {
  // The last, empty type stands for a message without a usable type; the loop below turns it into
  // one whose type is a number.
  const QStringList types{"MSG_TEXT", "MSG_IMAGE", "MSG_VIDEO", "MSG_GIF", "MSG_NOTE", "MSG_FILE",
                          "MSG_LINK", "MSG_MERGED", "MSG_VOICE", "MSG_LOCATION", "MSG_CARD", ""};
  // Per category, the types it lists (every type for 0 and 8) and whether notes show.
  struct Row {
    int category;
    QStringList accepted;
    bool notes;
  };
  // Categories 9 and -1 lie outside the known range and must list nothing, neither favourites nor
  // notes.
  const QList<Row> table{
      {0, types, true},
      {1, {"MSG_IMAGE", "MSG_VIDEO", "MSG_GIF"}, false},
      {2, {"MSG_NOTE"}, true},
      {3, {"MSG_FILE"}, false},
      {4, {"MSG_LINK"}, false},
      {5, {"MSG_MERGED"}, false},
      {6, {"MSG_VOICE"}, false},
      {7, {"MSG_LOCATION"}, false},
      {8, types, true},
      {9, {}, false},
      {-1, {}, false},
  };
  // Checks each of the 11 categories against each of the 12 types, so a type that slips into a
  // wrong category fails as well as one that is missing.
  for (const Row& row : table) {
    for (const QString& type : types) {
      FavoriteItem fav = item(QStringLiteral("a"), type, 10);
      // Categories 0 and 8 must still list a favourite whose type is the number 7, and the others
      // must leave it out.
      if (type.isEmpty()) fav.message = QJsonObject{{QStringLiteral("type"), 7}};
      EXPECT_EQ(categoryAccepts(fav, row.category), row.accepted.contains(type))
          << "category " << row.category << " type " << type.toStdString();
    }
    // Without favourites the row count shows whether the note was let in: one row for categories
    // 0, 2 and 8, none for the rest.
    const QList<FavoriteRow> rows = favoriteRows({}, {note(1, QStringLiteral("n"), 5)}, row.category);
    EXPECT_EQ(rows.size(), row.notes ? 1 : 0) << "category " << row.category;
  }
}

TEST(FavoriteRows, FavouriteBeforeNoteAtOneTimeAndAllGoesByCreatedTime) {
  // "late" was updated long after it was created, and "back" has an update time before its created
  // one. By the later time they stand at 500 and 200, by created time at 100 and 200.
  const QList<FavoriteItem> favs{item(QStringLiteral("late"), QStringLiteral("MSG_TEXT"), 100, 500),
                                 item(QStringLiteral("same"), QStringLiteral("MSG_TEXT"), 300),
                                 item(QStringLiteral("back"), QStringLiteral("MSG_TEXT"), 200, 50)};
  // The note shares the time 300 with "same", so both orders also show which of the two goes
  // first.
  const QList<Note> notes{note(1, QStringLiteral("n"), 300)};
  auto order = [](const QList<FavoriteRow>& rows) {
    QStringList ids;
    for (const FavoriteRow& row : rows) ids << (row.isNote ? QStringLiteral("note") : row.favorite.id);
    return ids;
  };
  // "Recent": the later of updated and created; an earlier update never moves a favourite down.
  EXPECT_EQ(order(favoriteRows(favs, notes, 0)), (QStringList{"late", "same", "note", "back"}));
  // timeMs holds the time the row was sorted by: the update at 500 here, the creation at 100 in
  // the check below.
  EXPECT_EQ(favoriteRows(favs, notes, 0).first().timeMs, 500);
  // "All Favorites": created time only.
  EXPECT_EQ(order(favoriteRows(favs, notes, 8)), (QStringList{"same", "note", "back", "late"}));
  EXPECT_EQ(favoriteRows(favs, notes, 8).last().timeMs, 100);
}

// Notes as the store holds them, in any order: the rows list them newest first and, at one time,
// the larger id first, after a favourite of that time.
TEST(FavoriteRows, NotesInAnyOrderComeInListingOrder) {
  const QList<FavoriteItem> favs{item(QStringLiteral("fav"), QStringLiteral("MSG_TEXT"), 300)};
  // b stands alone at 400; fav, c and a share 300, where id 3 goes before id 1; d ends the list at
  // 100.
  const QList<Note> stored{note(1, QStringLiteral("a"), 300), note(4, QStringLiteral("d"), 100),
                           note(3, QStringLiteral("c"), 300), note(2, QStringLiteral("b"), 400)};
  // The same notes backwards: an order that merely kept equal times as they came in would pass for
  // one of the two lists and fail for the other.
  QList<Note> reversed = stored;
  std::reverse(reversed.begin(), reversed.end());
  for (const QList<Note>& notes : {stored, reversed}) {
    QStringList order;
    for (const FavoriteRow& row : favoriteRows(favs, notes, 0)) order << (row.isNote ? row.note.title : row.favorite.id);
    EXPECT_EQ(order, (QStringList{"b", "fav", "c", "a", "d"}));
  }
}

TEST(FavoriteRows, ReadingsOfTheMessage) {
  // The suffix is what follows the last dot, so "report.final.pdf" gives PDF. A name without a
  // dot, or with nothing behind it, gives an empty string.
  EXPECT_EQ(fileSuffixUpper(QStringLiteral("report.final.pdf")), QStringLiteral("PDF"));
  EXPECT_EQ(fileSuffixUpper(QStringLiteral("archive.backup")), QStringLiteral("BACKUP"));
  EXPECT_EQ(fileSuffixUpper(QStringLiteral("README")), QString());
  EXPECT_EQ(fileSuffixUpper(QStringLiteral("end.")), QString());
  // An id sent as the number 42 must read like the string "42".
  FavoriteItem numeric = favoriteFromJson(favorite(
      QStringLiteral("a"), message(QStringLiteral("MSG_IMAGE"), {{"media", QJsonObject{{"file_id", 42}}}}), 1));
  EXPECT_EQ(favoriteMediaFileId(numeric), QStringLiteral("42"));
  // The id "0" means that there is no file, and reads as an empty string.
  FavoriteItem zero = favoriteFromJson(favorite(
      QStringLiteral("a"), message(QStringLiteral("MSG_IMAGE"), {{"media", QJsonObject{{"file_id", "0"}}}}), 1));
  EXPECT_EQ(favoriteMediaFileId(zero), QString());
  // A size may come as a string or as a fraction, which is cut and not rounded: 1536.9 gives 1536.
  // Text that is no number gives 0.
  EXPECT_EQ(favoriteFileSize(favoriteFromJson(favorite("a", fileMessage("x.pdf", "1536"), 1))), 1536);
  EXPECT_EQ(favoriteFileSize(favoriteFromJson(favorite("a", fileMessage("x.pdf", 1536.9), 1))), 1536);
  EXPECT_EQ(favoriteFileSize(favoriteFromJson(favorite("a", fileMessage("x.pdf", "many"), 1))), 0);
}

// ---- the page ----

class FavoritesPageTest : public ApiPeerTest {
 protected:
  void SetUp() override {
    ApiPeerTest::SetUp();
    englishTexts();
    ASSERT_TRUE(dir.isValid());
    // Store and service are new for each test, so no favourite or note carries over.
    store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("notes.json")));
    service = std::make_unique<Favorites>(*api);
  }
  void TearDown() override {
    // The page holds plain pointers to the service and the store, so it goes first, before the
    // base takes down what the service talks to.
    page.reset();
    ApiPeerTest::TearDown();
  }

  // Feeds the service one page of favourites through a sync against the peer. A long page is applied
  // a slice a turn: on a loaded machine a hundred thousand take longer than a short wait.
  void feed(const QList<QJsonObject>& favorites, int waitMs = 5000) {
    QJsonArray list;
    for (const QJsonObject& f : favorites) list.append(f);
    // has_more is false, so this one answer is the complete list.
    const QByteArray body = QJsonDocument(QJsonObject{{"favorites", list}, {"version", 1}, {"has_more", false}})
                                .toJson(QJsonDocument::Compact);
    peer.route("GET", "/v1/favorites", PeerResponse::envelope(0, body));
    // The spy is connected before sync(), and the wait ends at the first finished signal.
    QSignalSpy finished(service.get(), &Favorites::finished);
    service->sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return !finished.isEmpty(); }, waitMs));
    // One more turn lets events queued by the sync reach their receivers before the test reads the
    // page.
    QCoreApplication::processEvents();
  }
  void storeNotes(const QList<Note>& notes) { ASSERT_TRUE(saveNotes(*store, notes, 100)); }
  // Each call replaces the fixture's page, so a reference from an earlier call must not be used
  // afterwards. The page has no parent; the fixture owns it.
  FavoritesPage& makePage() {
    page = std::make_unique<FavoritesPage>(service.get(), englishTexts(), nullptr);
    page->setNoteStore(store.get());
    // A fixed size, so that card widths and the number of cards in view do not depend on the
    // platform's default.
    page->resize(600, 800);
    return *page;
  }
  QList<PeerRequest> requestsTo(const QByteArray& method) const {
    QList<PeerRequest> out;
    for (const PeerRequest& r : realRequests())
      if (r.method == method) out << r;
    return out;
  }
  // Rows move as items come and go, so the tests look a favourite up by id at the time they need
  // it; -1 means that it is not listed.
  int rowOf(const QString& favoriteId) const {
    for (int i = 0; i < page->rowList().size(); ++i)
      if (!page->rowList().at(i).isNote && page->rowList().at(i).favorite.id == favoriteId) return i;
    return -1;
  }

  // Members are destroyed from the bottom up: the page before the service and the store it points
  // to, and the store before the directory that holds its file.
  QTemporaryDir dir{testTmpRoot() + QStringLiteral("/favpage-XXXXXX")};
  std::unique_ptr<NoteStore> store;
  std::unique_ptr<Favorites> service;
  std::unique_ptr<FavoritesPage> page;
};

TEST_F(FavoritesPageTest, TagFilterFallsBackToAllWhenItsLastItemGoes) {
  storeNotes({note(1, QStringLiteral("Tagged"), 50, {QStringLiteral("Work")}), note(2, QStringLiteral("Plain"), 40)});
  feed({favorite("a", textMessage("hello"), 10, 0, {"work"})});
  FavoritesPage& p = makePage();
  // Tags that differ only in case are two entries, side by side.
  EXPECT_EQ(p.tagFilterValues(), (QStringList{"work", "Work"}));
  // The filter is case-sensitive: "Work" keeps the note and drops the favourite tagged "work".
  p.setTagFilter(QStringLiteral("Work"));
  EXPECT_EQ(p.cardTexts(), QStringList{"Tagged"});
  // Answers the question in place of the message box, so that removeAt() goes through at once.
  p.confirmHook = [](const QString&) { return true; };
  QSignalSpy written(&p, &FavoritesPage::notesWritten);
  p.removeAt(0);
  EXPECT_EQ(written.size(), 1);
  // The removed note was the last item tagged "Work". A filter left on a vanished tag would show
  // an empty list, so it falls back to none, and both other items show.
  EXPECT_EQ(p.tagFilter(), QString());
  EXPECT_EQ(p.cardTexts(), (QStringList{"Plain", "hello"}));
}

// The cards show which one is open by themselves: the list holding the focus (after a click on a
// card) draws no focus corners around the current card, inline and in the side-panel layout.
TEST_F(FavoritesPageTest, TheCurrentCardHasNoFocusFrame) {
  storeNotes({note(1, QStringLiteral("Groceries"), 50), note(2, QStringLiteral("Packing list"), 40)});
  for (bool side : {false, true}) {
    QWidget host;
    FavoritesPage& p = makePage();
    // Called for its effect on the page, which switches to the side-panel layout; the returned
    // panel is not needed here.
    if (side) static_cast<void>(p.sidePanel(&host));
    // Set after sidePanel(), since the page stands on category 8 once that panel is built.
    p.setCategory(kFavCategoryNotes);
    p.show();
    // A widget receives the focus only in the active window, and without it the second picture
    // would prove nothing.
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    CardColumn* list = p.cardList();
    ASSERT_GE(list->count(), 2);
    // The list may already hold the focus from showing the page, so it is dropped before the
    // reference picture is taken.
    list->clearFocus();
    QCoreApplication::processEvents();
    const QImage unfocused = list->viewport()->grab().toImage();
    list->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->hasFocus());
    // Compares whole pictures, so even a single pixel of a focus frame would count.
    EXPECT_TRUE(list->viewport()->grab().toImage() == unfocused) << (side ? "side panel layout" : "inline");
    // Ends the page while host, the parent of its side panel, still exists; the next round builds
    // a new page for the other layout.
    page.reset();
  }
}

TEST_F(FavoritesPageTest, EmptyHintNamesWhyNothingShows) {
  FavoritesPage& p = makePage();
  // With nothing saved and no search, the hint says that there are no favourites yet.
  EXPECT_EQ(p.noticeText(), QStringLiteral("No favorites yet"));
  storeNotes({note(1, QStringLiteral("Groceries"), 5)});
  // Now a note exists and the search hides it, so the hint has to name the search as the reason.
  p.setSearchText(QStringLiteral("zzz"));
  EXPECT_EQ(p.noticeText(), QStringLiteral("No matching favorites found"));
  // A status text takes the place of the hint and must survive a rebuild, or the message would
  // vanish with the next change of the list.
  p.setStatusText(QStringLiteral("Copied"));
  p.rebuild();
  EXPECT_EQ(p.noticeText(), QStringLiteral("Copied"));
  EXPECT_FALSE(p.cardList()->isHidden());
}

TEST_F(FavoritesPageTest, SidePanelIsBuiltOnceAndItsSearchDrivesTheList) {
  storeNotes({note(1, QStringLiteral("Groceries"), 5)});
  feed({favorite("a", textMessage("hello world"), 10)});
  FavoritesPage& p = makePage();
  // Until sidePanel() is called there is no panel, so its width is 0 and it has no categories.
  EXPECT_EQ(p.sidePanelWidth(), 0);
  EXPECT_TRUE(p.sideCategoryTexts().isEmpty());
  QWidget host;
  QWidget* panel = p.sidePanel(&host);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWidget(), &host);
  EXPECT_EQ(p.category(), 8);
  const QStringList sides = p.sideCategoryTexts();
  // Nine entries for the categories 0 to 8, with "All Favorites" at the top although its number is
  // 8.
  ASSERT_EQ(sides.size(), 9);
  EXPECT_EQ(sides.first(), QStringLiteral("All Favorites"));
  EXPECT_EQ(p.sideIconTexts(), sides);
  int widest = 0;
  // Measured in the font of the category list itself, since a style may give it another font than
  // the panel, and the expected width depends on the widest entry.
  const QFontMetrics metrics(panel->findChild<QListWidget*>(QStringLiteral("conversationList"))->font());
  for (const QString& text : sides) widest = std::max(widest, metrics.horizontalAdvance(text));
  EXPECT_EQ(p.sidePanelWidth(), widest + 67);

  QWidget other;
  // Counted before the second call: a panel built twice, or filled twice, would show up in this
  // number.
  const int children = panel->findChildren<QWidget*>().size();
  // A second call returns the first panel and leaves it with its first parent, whatever parent is
  // passed.
  EXPECT_EQ(p.sidePanel(&other), panel);
  EXPECT_EQ(panel->parentWidget(), &host);
  EXPECT_EQ(panel->findChildren<QWidget*>().size(), children);

  // The panel's field writes through to the page's own search field, which then filters the list:
  // "world" keeps the message and drops the note.
  p.sideSearchEdit()->setText(QStringLiteral("world"));
  EXPECT_EQ(p.searchEdit()->text(), QStringLiteral("world"));
  EXPECT_EQ(p.cardTexts(), QStringList{"hello world"});
  // Clearing has to undo both effects: the empty field is centred again and the two rows come
  // back.
  p.sideSearchEdit()->clear();
  EXPECT_EQ(p.searchEdit()->alignment(), Qt::AlignCenter);
  EXPECT_EQ(p.cardTexts().size(), 2);
}

TEST_F(FavoritesPageTest, MenuEntriesFollowTheKindOfRow) {
  // Its time of 1 is below that of each favourite, so the note is the last row, and the checks
  // reach it through rowList().size() - 1.
  storeNotes({note(1, QStringLiteral("N"), 1)});
  feed({favorite("text", textMessage("hi"), 60),
        favorite("pic", message("MSG_IMAGE", {{"media", QJsonObject{{"file_id", "f1"}}}}), 50),
        favorite("card", message("MSG_CARD", {{"text", QJsonObject{{"text", "c"}}}}), 40),
        favorite("fav-note", message("MSG_NOTE"), 30)});
  FavoritesPage& p = makePage();
  // The full set belongs to a text message. The picture offers no copying, the card no conversion
  // to a note, and the saved note neither of the two.
  const QStringList fullFavorite{"Forward", "Copy", "Convert to Note", "Edit tags", "Delete"};
  struct Case {
    QString id;
    QStringList labels;
  };
  const QList<Case> cases{{"text", fullFavorite},
                          {"pic", {"Forward", "Convert to Note", "Edit tags", "Delete"}},
                          {"card", {"Forward", "Copy", "Edit tags", "Delete"}},
                          {"fav-note", {"Forward", "Edit tags", "Delete"}}};
  for (const Case& c : cases) EXPECT_EQ(p.menuActionsAt(rowOf(c.id)), c.labels) << c.id.toStdString();
  EXPECT_EQ(p.menuActionsAt(p.rowList().size() - 1), (QStringList{"Send to friends", "Edit tags", "Delete"}));
  // A row before the first or behind the last gives an empty menu instead of reading outside the
  // list.
  EXPECT_TRUE(p.menuActionsAt(-1).isEmpty());
  EXPECT_TRUE(p.menuActionsAt(p.rowList().size()).isEmpty());

  QSignalSpy toNote(&p, &FavoritesPage::toNoteRequested);
  QSignalSpy send(&p, &FavoritesPage::noteSendRequested);
  p.triggerAction(rowOf("text"), QStringLiteral("Convert to Note"));
  p.triggerAction(p.rowList().size() - 1, QStringLiteral("Send to friends"));
  // This action is not in a note's menu, so triggering it must do nothing; the count of one below
  // includes only the request from the text row.
  p.triggerAction(p.rowList().size() - 1, QStringLiteral("Convert to Note"));
  ASSERT_EQ(toNote.size(), 1);
  EXPECT_EQ(toNote[0][0].toString(), QStringLiteral("text"));
  ASSERT_EQ(send.size(), 1);
  EXPECT_EQ(send[0][0].toLongLong(), 1);
}

TEST_F(FavoritesPageTest, MergedRecordShowsLineByLineAndForwardsOnce) {
  // The same sender comes once as the number 7 and once as the string "7", and both must be named
  // Ann. Sender 8 has no name, so that line shows "[Image]" without a prefix.
  const QJsonObject merged{
      {"title", "Chat with Ann"},
      {"sender_names", QJsonObject{{"7", "Ann"}}},
      {"items", QJsonArray{QJsonObject{{"sender_id", 7}, {"type", "MSG_TEXT"}, {"text", QJsonObject{{"text", "first"}}}},
                           QJsonObject{{"sender_id", "7"}, {"type", "MSG_TEXT"}, {"text", QJsonObject{{"text", "second"}}}},
                           QJsonObject{{"sender_id", "8"}, {"type", "MSG_IMAGE"}}}}};
  feed({favorite("m", message("MSG_MERGED", {{"merged", merged}}), 10)});
  FavoritesPage& p = makePage();
  QSignalSpy forwarded(&p, &FavoritesPage::forwardRequested);
  QSignalSpy media(&p, &FavoritesPage::mediaOpenRequested);
  p.openAt(0);
  ASSERT_NE(p.textView(), nullptr);
  auto* view = p.textView()->findChild<QPlainTextEdit*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->toPlainText(),
            QStringLiteral("Chat with Ann\n\nAnn: first\n\nAnn: second\n\n[Image]"));
  // A merged record opens in the text view, not as media.
  EXPECT_TRUE(media.isEmpty());
  p.textView()->findChild<QPushButton*>(QStringLiteral("favoriteForwardButton"))->click();
  // Gives a second, queued signal the chance to arrive, so that the count of one means forwarded
  // exactly once.
  QCoreApplication::processEvents();
  ASSERT_EQ(forwarded.size(), 1);
  EXPECT_EQ(forwarded[0][0].value<FavoriteItem>().id, QStringLiteral("m"));
  // The view may close after the click has returned, so its disappearance is waited for.
  EXPECT_TRUE(TestPeer::waitFor([&] { return p.textView() == nullptr; }, 2000));
}

TEST_F(FavoritesPageTest, PictureOpensAsMediaAndZeroFileIdAsText) {
  // Two pictures that differ in their file id: "f1" can be opened as media, while "0" counts as no
  // file and leaves just the text view.
  feed({favorite("pic", message("MSG_IMAGE", {{"media", QJsonObject{{"file_id", "f1"}, {"name", "a.jpg"}}}}), 20),
        favorite("zero", message("MSG_IMAGE", {{"media", QJsonObject{{"file_id", "0"}}}}), 10)});
  FavoritesPage& p = makePage();
  QSignalSpy media(&p, &FavoritesPage::mediaOpenRequested);
  p.openAt(rowOf("pic"));
  ASSERT_EQ(media.size(), 1);
  EXPECT_EQ(media[0][0].toString(), QStringLiteral("f1"));
  EXPECT_EQ(media[0][1].toString(), QStringLiteral("a.jpg"));
  EXPECT_EQ(p.textView(), nullptr);
  p.openAt(rowOf("zero"));
  // The count is still one from the first picture, so the second sent no request for media.
  EXPECT_EQ(media.size(), 1);
  EXPECT_NE(p.textView(), nullptr);
}

TEST_F(FavoritesPageTest, FavouriteTagsSplitAtEveryCommaKindAndLimitsStayLocal) {
  feed({favorite("a", textMessage("hi"), 10)});
  peer.route("PATCH", "/v1/favorites/a", PeerResponse::envelope(0, R"({"favorite":null})"));
  FavoritesPage& p = makePage();
  // Separated by an ASCII, a full-width and an Arabic comma. The pieces are x, y, z, an empty one
  // and x again; after trimming and dropping the empty and the repeated one, x, y and z remain.
  QString answer = QStringLiteral("x, y\uFF0Cz\u060C ,x");
  // Captures answer by reference, so assigning a new text below changes what the next question
  // returns.
  p.tagsPromptHook = [&answer](const QString&) { return std::optional<QString>(answer); };
  p.editTagsAt(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !requestsTo("PATCH").isEmpty(); }));
  const QJsonObject body = QJsonDocument::fromJson(requestsTo("PATCH").first().body).object();
  EXPECT_EQ(body.value("tags").toArray(), QJsonArray({"x", "y", "z"}));

  QStringList many;
  // t0 to t20 are 21 tags, one more than allowed.
  for (int i = 0; i < 21; ++i) many << QStringLiteral("t%1").arg(i);
  answer = many.join(u',');
  p.editTagsAt(0);
  EXPECT_EQ(p.noticeText(), QStringLiteral("Maximum 20 tags, each max 32 characters"));
  // A request sent in spite of the limit would go out in this turn and raise the count above one.
  QCoreApplication::processEvents();
  EXPECT_EQ(requestsTo("PATCH").size(), 1);
}

TEST_F(FavoritesPageTest, NoteChangedMeanwhileGivesAConflictAndKeepsTheFile) {
  storeNotes({note(1, QStringLiteral("N"), 1, {QStringLiteral("old")})});
  FavoritesPage& p = makePage();
  // The editor saves a new version while the tag question is open.
  p.tagsPromptHook = [this](const QString& current) {
    EXPECT_EQ(current, QStringLiteral("old"));
    Note changed = loadNotesSorted(*store).first();
    // Takes over the whole content of the stored note, tags included, so that the title is the
    // sole change.
    NoteContent content = changed;
    content.title = QStringLiteral("N2");
    // Matches the id and version set by note(), so this write is accepted and the page's later one
    // is the one that conflicts.
    EXPECT_EQ(saveNote(*store, content, NoteKey{1, 1}), kNoteSaved);
    return std::optional<QString>(QStringLiteral("new"));
  };
  QSignalSpy written(&p, &FavoritesPage::notesWritten);
  p.editTagsAt(0);
  EXPECT_TRUE(written.isEmpty());
  EXPECT_EQ(p.noticeText(), englishTexts().tr(QStringLiteral("note.conflict")));
  // Read again from the store: the tag "new" must not have replaced "old" there.
  EXPECT_EQ(loadNotesSorted(*store).first().tags, QStringList{"old"});
}

TEST_F(FavoritesPageTest, DeclinedQuestionSendsNothingAndAGoneFavouriteLeavesSilently) {
  feed({favorite("a", textMessage("hi"), 10), favorite("b", textMessage("bye"), 5)});
  // The peer refuses the delete with a non-zero code, yet the row is expected to go, without a
  // notice.
  peer.route("DELETE", "/v1/favorites/a", PeerResponse::envelope(1005));
  FavoritesPage& p = makePage();
  QStringList asked;
  // Records the question and declines, so the test sees both what was asked and that no request
  // followed.
  p.confirmHook = [&asked](const QString& q) {
    asked << q;
    return false;
  };
  p.removeAt(rowOf("a"));
  // Gives a request sent by mistake time to reach the peer before the list of requests is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, QStringList{"Delete this favorite?"});
  EXPECT_TRUE(requestsTo("DELETE").isEmpty());

  p.confirmHook = [](const QString&) { return true; };
  p.removeAt(rowOf("a"));
  // The row goes once the peer's answer is in, so this waits instead of checking directly.
  ASSERT_TRUE(TestPeer::waitFor([&] { return p.rowList().size() == 1; }));
  EXPECT_EQ(p.cardTexts(), QStringList{"bye"});
  EXPECT_EQ(p.noticeText(), QString());
}

TEST_F(FavoritesPageTest, PageDeletedWhileItsQuestionIsOpenDoesNothing) {
  feed({favorite("a", textMessage("hi"), 10)});
  FavoritesPage& p = makePage();
  p.show();
  // Without a confirmHook the real message box opens, and removeAt() returns while it is still up;
  // otherwise the test could not go on.
  p.removeAt(0);
  auto* box = p.findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  // Deletes the page together with its open box, which is its child. The turn after it would run
  // anything still queued for the page.
  page.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(requestsTo("DELETE").isEmpty());
}

TEST_F(FavoritesPageTest, CardsReadTheirKind) {
  // A note with neither title nor body, just a picture block, so its card has to take its title
  // from the kind of block.
  storeNotes({[] {
    Note n = note(1, QString(), 30, {QStringLiteral("a"), QStringLiteral("b")});
    n.body.clear();
    n.blocks = QJsonArray{QJsonObject{{"id", "b1"}, {"type", "image"}, {"file_id", "img1"}}};
    return n;
  }()});
  feed({favorite("pdf", fileMessage("report.final.pdf", 1536), 20),
        favorite("str", fileMessage("report.final.pdf", "1536"), 19),
        favorite("back", fileMessage("archive.backup", 0), 18),
        favorite("nodot", fileMessage("README", 0), 17),
        [] {
          QJsonObject f = favorite("zero", textMessage("by zero"), 16);
          // value() returns a copy of the nested object, so the changed message has to be put back
          // with insert().
          QJsonObject m = f.value("message").toObject();
          // Sender 0 stands for no sender, so this card is expected to name the chat, while the
          // one from "7" names Ann.
          m.insert("sender_id", 0);
          f.insert("message", m);
          return f;
        }(),
        [] {
          QJsonObject f = favorite("named", textMessage("by ann"), 15);
          QJsonObject m = f.value("message").toObject();
          m.insert("sender_id", "7");
          f.insert("message", m);
          return f;
        }()});
  FavoritesPage& p = makePage();
  p.convTitleResolver = [](const QString&) { return QStringLiteral("Chat title"); };
  // An empty name for anyone but "7" makes the card fall back to the title of the conversation.
  p.senderNameResolver = [](const QString&, const QString& user) {
    return user == QLatin1String("7") ? QStringLiteral("Ann") : QString();
  };
  QString picture = dir.filePath(QStringLiteral("img1.png"));
  QImage(80, 40, QImage::Format_RGB32).save(picture);
  p.mediaResolver = [picture](const QString& id) { return id == QLatin1String("img1") ? picture : QString(); };
  p.show();
  // Builds the cards again now that the resolvers are set.
  p.rebuild();
  QCoreApplication::processEvents();

  // Null for a row whose card is not built, and for a card that is no QFrame.
  auto card = [&](int row) { return qobject_cast<QFrame*>(p.cardList()->cardAt(row)); };
  auto labelText = [](QFrame* c, const char* name, int index = 0) {
    const QList<QLabel*> labels = c->findChildren<QLabel*>(QString::fromLatin1(name));
    return index < labels.size() ? labels.at(index)->text() : QStringLiteral("<none>");
  };
  // Picks the palette that fits the window colour, counting a lightness below 128 of 255 as dark,
  // so that the badge colours hold under either theme.
  const ThemePalette light = themeColor(p.palette().color(QPalette::Window).lightness() < 128);
  struct Case {
    QString id;
    QString title;
    QString sub;
    QString meta;
  };
  const QString kb = QString::fromStdString(std::string("1.5 KB"));
  // An empty sub means that the line is not compared in the loop; the one for the PDF has its own
  // checks below.
  const QList<Case> cases{{"pdf", "report.final.pdf", "", "Chat title"},
                          {"back", "archive.backup", "BACKUP", "Chat title"},
                          {"nodot", "README", "", "Chat title"},
                          {"zero", "by zero", "", "Chat title"},
                          {"named", "by ann", "", "Ann"}};
  for (const Case& c : cases) {
    QFrame* frame = card(rowOf(c.id));
    ASSERT_NE(frame, nullptr) << c.id.toStdString();
    EXPECT_EQ(labelText(frame, "favCardTitle"), c.title) << c.id.toStdString();
    if (!c.sub.isEmpty()) {
      EXPECT_EQ(labelText(frame, "contactSub", 0), c.sub) << c.id.toStdString();
    }
    EXPECT_EQ(labelText(frame, "contactSub", 1), c.meta) << c.id.toStdString();
  }
  // A size given as a string reads as the number.
  EXPECT_EQ(labelText(card(rowOf("pdf")), "contactSub", 0), labelText(card(rowOf("str")), "contactSub", 0));
  EXPECT_TRUE(labelText(card(rowOf("pdf")), "contactSub", 0).startsWith(QStringLiteral("PDF ")));

  // Badges: "PDF" on the danger colour, four letters on the brand colour; no dot gives the page icon.
  auto badgeColour = [&](const QString& id) {
    FavoriteRow row = p.rowList().at(rowOf(id));
    const QImage image = p.cardThumbnail(row, 64).toImage();
    // The sample point is given for a 64-pixel thumbnail and scaled to the real image: at a device
    // ratio of 2 the image is 128 wide and the point (20, 8) becomes (40, 16).
    return image.pixelColor(image.width() * 20 / 64, image.height() * 8 / 64).rgb();
  };
  EXPECT_EQ(badgeColour("pdf"), light.danger.rgb());
  EXPECT_EQ(badgeColour("back"), light.brand.rgb());
  const FavoriteRow noDot = p.rowList().at(rowOf("nodot"));
  EXPECT_EQ(p.cardThumbnail(noDot, 64).toImage(),
            renderLineIcon(25, 64, light.brand, p.devicePixelRatioF(), false).toImage());

  // The picture-only note: "[Image]", the picture as thumbnail, the tags after the (unset) name.
  const int noteRow = static_cast<int>(std::find_if(p.rowList().begin(), p.rowList().end(),
                                                    [](const FavoriteRow& r) { return r.isNote; }) -
                                       p.rowList().begin());
  QFrame* noteCard = card(noteRow);
  EXPECT_EQ(labelText(noteCard, "favCardTitle"), QStringLiteral("[Image]"));
  EXPECT_NE(noteCard->findChild<QLabel*>(QStringLiteral("favCardThumb")), nullptr);
  EXPECT_EQ(labelText(noteCard, "contactSub", 1), QStringLiteral("#a \u00B7 #b"));
  // Set after the first check, so the same card is seen once without and once with a name in front
  // of its tags.
  p.myNameResolver = [] { return QStringLiteral("Me"); };
  p.rebuild();
  EXPECT_EQ(labelText(card(noteRow), "contactSub", 1), QStringLiteral("Me \u00B7 #a \u00B7 #b"));
}

// Notes from another device as the server sent them, each of ten megabytes (a title, a block, a
// body of many lines, thousands of tags): the page shows at once, and every card lays out,
// measures and tells in its tips a bounded prefix of each text.
TEST_F(FavoritesPageTest, NotesOfTenMegabytesShowBoundedPrefixes) {
  // 10 << 20 is 10,485,760 characters, used as title, body, block text, message and own name.
  const QString huge(10 << 20, u'x');
  Note titled = note(1, huge, 50);
  titled.body = huge;
  titled.blocks = QJsonArray{QJsonObject{{"type", "paragraph"}, {"id", "a"}, {"runs", QJsonArray{QJsonObject{{"text", "Title"}}}}},
                             QJsonObject{{"type", "paragraph"}, {"id", "b"}, {"runs", QJsonArray{QJsonObject{{"text", huge}}}}}};
  for (int i = 0; i < 20000; ++i) titled.tags << QStringLiteral("tag%1").arg(i);
  // Has no title, so its card has to find one in the body without going through all of it.
  Note lines = note(2, QString(), 40);
  lines.body.clear();
  // A million short lines, close to twelve million characters: a bound on the length of a single
  // line would not help here.
  for (int i = 0; i < 1000000; ++i) lines.body += QStringLiteral("line %1\n").arg(i);
  storeNotes({titled, lines});
  feed({favorite("long", textMessage(huge), 30)});
  FavoritesPage& p = makePage();
  p.myNameResolver = [&huge] { return huge; };
  p.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(p.rowList().size(), 3);
  int cards = 0;
  for (QLabel* label : p.findChildren<QLabel*>()) {
    // Labels that are hidden neither lay out nor show a tip, so they are left out.
    if (!label->isVisible()) continue;
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_LE(label->text().size(), 1100);
    EXPECT_LE(label->toolTip().size(), 4096);
    // What a one-line label measures at each layout is what it holds, not only what it shows.
    if (auto* eliding = qobject_cast<ElidingLabel*>(label)) {
      EXPECT_LE(eliding->fullText().size(), 1100);
    }
    // Counts the title labels the loop came across; without the count, the limits above would also
    // hold for a page that shows no cards.
    cards += label->objectName() == QLatin1String("favCardTitle") ? 1 : 0;
  }
  EXPECT_EQ(cards, 3);
  const QStringList texts = p.cardTexts();
  ASSERT_EQ(texts.size(), 3);
}

TEST_F(FavoritesPageTest, ResizeKeepsTheCardsAndBurstsRebuildOnce) {
  feed({favorite("a", textMessage("hi"), 10)});
  FavoritesPage& p = makePage();
  p.show();
  QCoreApplication::processEvents();
  // Keeps the pointer, because the check is for the same widget after the resize and not merely an
  // equal one.
  QWidget* before = p.cardList()->cardAt(0);
  ASSERT_NE(before, nullptr);
  const int rebuilds = p.rebuildCount();
  p.resize(900, 800);
  QCoreApplication::processEvents();
  EXPECT_EQ(p.cardList()->cardAt(0), before);
  // A card is 8 pixels narrower than the viewport but at least 200 wide.
  EXPECT_EQ(before->width(), std::max(200, p.cardList()->viewport()->width() - 8));
  EXPECT_EQ(p.rebuildCount(), rebuilds);
  // Five signals in one turn must be gathered into a single rebuild; one for each would raise the
  // count by five.
  for (int i = 0; i < 5; ++i) emit service->changed();
  QCoreApplication::processEvents();
  EXPECT_EQ(p.rebuildCount(), rebuilds + 1);
}

// Only the cards on screen are built; the others get their height measured. A measured height
// that differs from the built card's would move every card below it.
TEST_F(FavoritesPageTest, CardsOffScreenKeepTheirHeightAndAreBuiltWhenScrolledTo) {
  const QString picture = dir.filePath(QStringLiteral("pic.png"));
  QImage(120, 80, QImage::Format_RGB32).save(picture);
  const QString longText = QStringLiteral("a saved message long enough to wrap onto a second line of the card, "
                                          "and then some more words that no card shows");
  // Eight kinds whose cards differ in height: one or two lines of text, a file with and without a
  // suffix, a picture that exists, a video that does not, a voice message and a location.
  const QList<QJsonObject> kinds{
      textMessage(QStringLiteral("short")),
      textMessage(longText),
      fileMessage(QStringLiteral("report.final.pdf"), 1536),
      fileMessage(QStringLiteral("README"), 0),
      message(QStringLiteral("MSG_IMAGE"), {{"media", QJsonObject{{"file_id", "pic"}}}}),
      message(QStringLiteral("MSG_VIDEO"), {{"media", QJsonObject{{"file_id", "gone"}}}}),
      message(QStringLiteral("MSG_VOICE"), {{"media", QJsonObject{{"file_id", "v1"}}}}),
      message(QStringLiteral("MSG_LOCATION")),
  };
  QList<QJsonObject> favorites;
  for (int i = 0; i < 40; ++i) {
    // Tags on every third favourite. As 3 and 8 have no common factor, 40 favourites bring each
    // kind both with and without tags.
    const QStringList tags = i % 3 == 0 ? QStringList{"work", "a longer tag"} : QStringList{};
    // The created time falls with i, so f0 is the first favourite and f39 the last.
    favorites << favorite(QStringLiteral("f%1").arg(i), kinds.at(i % kinds.size()), 100000 - i, 0, tags);
  }
  feed(favorites);
  // The first note ties with f5 at 99995 and the second, untitled, with f25 at 99975, so notes
  // stand between the favourites as well.
  storeNotes({note(1, QStringLiteral("A note"), 100000 - 5, {"x", "y"}), note(2, QString(), 100000 - 25)});
  FavoritesPage& p = makePage();
  p.convTitleResolver = [](const QString&) { return QStringLiteral("Chat title"); };
  p.mediaResolver = [picture](const QString& id) { return id == QLatin1String("pic") ? picture : QString(); };
  QWidget host;
  for (const bool side : {false, true}) {
    // The second round turns the same page to the side-panel layout and measures the rows at
    // another width.
    if (side) (void)p.sidePanel(&host);
    p.resize(side ? 700 : 520, 600);
    p.show();
    p.rebuild();
    QCoreApplication::processEvents();
    CardColumn* list = p.cardList();
    ASSERT_EQ(list->count(), p.rowList().size());
    // The last of 42 rows is far below the view, so it has a measured height and no card yet.
    EXPECT_EQ(list->cardAt(list->count() - 1), nullptr) << side;
    const int width = list->cardWidth();
    EXPECT_EQ(width, std::max(200, list->viewport()->width() - 8)) << side;
    // Every row takes the height of its card once it came into view, down to the last.
    QScrollBar* bar = list->verticalScrollBar();
    // Ends when the last card is built and the bar is at its end; the limit of 200 steps keeps a
    // list that never gets there from hanging the test.
    for (int step = 0; step < 200 && !(list->cardAt(list->count() - 1) && bar->value() == bar->maximum()); ++step) {
      for (int i = 0; i < list->count(); ++i) {
        if (!list->cardAt(i)) continue;
        // A second card for the same row, built outside the list, gives the height to compare
        // with; the unique_ptr deletes it again.
        std::unique_ptr<QFrame> card(p.createCard(p.rowList().at(i)));
        card->setFixedWidth(width);
        // Applies style and fonts first, since a height taken before that could differ from the
        // shown one.
        card->ensurePolished();
        EXPECT_EQ(list->rowHeight(i), std::max(card->heightForWidth(width), card->minimumHeight()))
            << "side " << side << " row " << i;
      }
      // Moves by half a viewport, so no row is jumped over.
      bar->setValue(bar->value() + list->viewport()->height() / 2);
      QCoreApplication::processEvents();
    }
    QWidget* last = list->cardAt(list->count() - 1);
    ASSERT_NE(last, nullptr) << side;
    EXPECT_TRUE(last->isVisible()) << side;
    EXPECT_EQ(last->width(), width) << side;
    // QRect::bottom() is one less than top plus height, hence the + 1. Scrolled to the end, the
    // last card is followed by one spacing and then the edge of the view.
    EXPECT_EQ(list->rowRect(list->count() - 1).bottom() + list->spacing() + 1, list->viewport()->height()) << side;
  }
}

// The page's note actions reach the file in the background: a write the file refused is shown once
// it is known, and the note stays listed.
TEST_F(FavoritesPageTest, ANoteWriteRefusedInTheBackgroundIsShown) {
  // An ordinary file where the store needs a directory: nothing can be written to
  // blocked/notes.json while it is there.
  const QString blocker = dir.filePath(QStringLiteral("blocked"));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Replaced before makePage(), so that the page gets this store and not the one from SetUp.
  store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("blocked/notes.json")), NoteWrites::inBackground);
  FavoritesPage& p = makePage();
  // saveNotes() reports success here although the file cannot be written; the failure comes later,
  // from the background.
  storeNotes({note(1, QStringLiteral("Groceries"), 5)});
  p.rebuild();
  ASSERT_TRUE(TestPeer::waitFor([&] { return p.noticeText() == QStringLiteral("Unable to save changes, please try again later."); }, 3000))
      << p.noticeText().toStdString();
  EXPECT_EQ(p.rowList().size(), 1);
  // The page points to the store, so it has to go before the store is reset below.
  page.reset();
  ASSERT_TRUE(QFile::remove(blocker));
  // With the obstacle gone, closing the store must still bring the held note to the file, as the
  // next check shows.
  store.reset();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("blocked/notes.json"))));
}

// A resize fits the cards on screen at once, keeping the view on the card it showed; the other rows
// are measured as they come into view, each then with the height of its card.
TEST_F(FavoritesPageTest, AResizeFitsTheScreenAtOnceAndTheOtherRowsAsTheyComeIntoView) {
  const QString longText = QStringLiteral("a saved message long enough to wrap onto a second line of a narrow card, "
                                          "and then some more words that no card shows");
  QList<QJsonObject> favorites;
  // Long texts, files and short texts take turns, and every fourth has a tag. Long texts need
  // fewer lines on a wide card, so many heights change with the width.
  for (int i = 0; i < 80; ++i) {
    const QJsonObject kind = i % 3 == 0 ? textMessage(longText)
                             : i % 3 == 1 ? fileMessage(QStringLiteral("report %1.pdf").arg(i), 1536)
                                          : textMessage(QStringLiteral("short %1").arg(i));
    favorites << favorite(QStringLiteral("f%1").arg(i), kind, 100000 - i, 0, i % 4 == 0 ? QStringList{"tag"} : QStringList{});
  }
  feed(favorites);
  // Ties with f10 at 99990 and is therefore listed right after it.
  storeNotes({note(1, QStringLiteral("A note with a title that is long enough to wrap as well on narrow cards"), 99990)});
  FavoritesPage& p = makePage();
  p.resize(420, 600);
  p.show();
  QCoreApplication::processEvents();
  CardColumn* list = p.cardList();
  // Kept for the comparison at the end: resizing and scrolling must not change which rows are
  // listed.
  const QStringList texts = p.cardTexts();
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QCoreApplication::processEvents();
  const int anchor = list->firstRowInView();
  // Needs rows above the view; their heights still belong to the old width after the resize, and
  // that is what could shift the view.
  ASSERT_GT(anchor, 5);
  const int anchorTop = list->rowRect(anchor).top();

  p.resize(900, 600);
  QCoreApplication::processEvents();
  const int width = std::max(200, list->viewport()->width() - 8);
  // Looks just at the rows that have a card now: its width, its measured height and its place must
  // agree with what the list holds for the row.
  auto checkMade = [&] {
    for (int i = 0; i < list->count(); ++i) {
      QWidget* card = list->cardAt(i);
      if (!card) continue;
      EXPECT_EQ(card->width(), width) << i;
      EXPECT_TRUE(list->isMeasured(i)) << i;
      EXPECT_EQ(list->rowHeight(i), std::max(card->heightForWidth(width), card->minimumHeight())) << i;
      EXPECT_EQ(card->geometry(), list->rowRect(i)) << i;
    }
  };
  // On screen: fitted at once, the view on the same card.
  checkMade();
  EXPECT_EQ(list->firstRowInView(), anchor);
  EXPECT_NEAR(list->rowRect(anchor).top(), anchorTop, 1);
  // Off screen: still at their height of the other width until they come into view.
  int waiting = 0;
  for (int i = 0; i < list->count(); ++i) waiting += list->isMeasured(i) ? 0 : 1;
  // If no row were waiting, the resize would have measured the whole list at once.
  EXPECT_GT(waiting, 0);
  bar->setValue(0);
  QCoreApplication::processEvents();
  // Reads the maximum anew at each step, because it changes while rows get their real height. 200
  // steps of 120 pixels reach 24,000 pixels down.
  for (int step = 0; step < 200 && bar->value() < bar->maximum(); ++step) {
    checkMade();
    bar->setValue(bar->value() + 120);
    QCoreApplication::processEvents();
  }
  checkMade();
  for (int i = 0; i < list->count(); ++i) EXPECT_TRUE(list->isMeasured(i)) << i;
  EXPECT_EQ(p.cardTexts(), texts);
  // Of the 81 rows at most 40 still have a card, so cards that left the view are given up again.
  EXPECT_LE(list->madeCount(), 40);

  // Closed in the middle of a layout: nothing runs into the gone page.
  p.resize(430, 600);
  page.reset();
  // The condition is never true, so this simply runs the event loop for 100 ms, in which leftover
  // timers of the page would fire.
  TestPeer::waitFor([] { return false; }, 100);
}

// A hundred thousand favourites: the page makes and measures the cards of the rows in view and a
// few more, however long the list, also when a scroll lands in its middle.
TEST_F(FavoritesPageTest, AHundredThousandFavouritesMakeCardsOnlyForTheRowsInView) {
  QList<QJsonObject> favorites;
  favorites.reserve(100000);
  // The created time falls with i, so row i holds the text "saved i"; the check in the middle of
  // the list relies on it.
  for (int i = 0; i < 100000; ++i)
    favorites << favorite(QStringLiteral("f%1").arg(i), textMessage(QStringLiteral("saved %1").arg(i)), 1000000 - i);
  feed(favorites, 60000);
  FavoritesPage& p = makePage();
  p.show();
  QCoreApplication::processEvents();
  CardColumn* list = p.cardList();
  ASSERT_EQ(list->count(), 100000);
  // Rows of one height: the number that fits, plus two for those cut off at the top and bottom.
  const int inView = list->viewport()->height() / std::max(1, list->rowHeight(0)) + 2;
  // On top of the rows in view, kRowsAround are allowed on either side, and two to spare.
  // madeSinceReset() also counts cards already given up, so building many and dropping them would
  // fail.
  EXPECT_LE(list->madeSinceReset(), inView + 2 * CardColumn::kRowsAround + 2);
  EXPECT_LE(list->madeCount(), inView + 2 * CardColumn::kRowsAround + 2);
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QCoreApplication::processEvents();
  const int middle = list->firstRowInView();
  // With equal heights, half of the scroll range is near row 50,000; the wide window leaves room
  // for rounding and estimates.
  EXPECT_GT(middle, 40000);
  EXPECT_LT(middle, 60000);
  // Cards built for the top of the list must have gone, or the count would now be about twice as
  // high.
  EXPECT_LE(list->madeCount(), inView + 2 * CardColumn::kRowsAround + 2);
  ASSERT_NE(list->cardAt(middle), nullptr);
  EXPECT_EQ(list->cardAt(middle)->findChild<QLabel*>(QStringLiteral("favCardTitle"))->text(),
            QStringLiteral("saved %1").arg(middle));
  // A click on the card opens that row.
  const QPoint inside = list->rowRect(middle).center();
  // The point lies in viewport coordinates, so the click is sent to the viewport and not to the
  // list.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inside);
  ASSERT_NE(p.textView(), nullptr);
  page.reset();
}

TEST(FavoriteThumbnails, ScaledDecodeMatchesTheFullDecode) {
  QTemporaryDir dir(testTmpRoot() + QStringLiteral("/favthumb-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("big.jpg"));
  QImage big(4000, 3000, QImage::Format_RGB32);
  QPainter painter(&big);
  QLinearGradient gradient(0, 0, 4000, 3000);
  gradient.setColorAt(0, Qt::red);
  gradient.setColorAt(0.5, Qt::yellow);
  gradient.setColorAt(1, Qt::blue);
  painter.fillRect(big.rect(), gradient);
  painter.setBrush(Qt::darkGreen);
  // The disc adds a hard edge to the soft gradient, which is where two ways of scaling differ
  // most.
  painter.drawEllipse(QPoint(2000, 1500), 900, 900);
  painter.end();
  ASSERT_TRUE(big.save(path, "JPG", 90));
  // A thumbnail kept from an earlier call would hide what the scaled decode gives now.
  clearRoundedSquareThumbCache();
  // 64 at a device ratio of 2.0 gives 128 by 128 real pixels; both pictures get the same format,
  // so their channels can be compared.
  const QImage scaled = roundedSquareThumb(path, 64, 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage full = roundedSquareThumbFullDecode(path, 64, 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(scaled.size(), QSize(128, 128));
  // Equal sizes are required before the loop, which reads the same coordinates from both images.
  ASSERT_EQ(full.size(), scaled.size());
  double total = 0;
  int far = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const QRgb a = scaled.pixel(x, y);
      const QRgb b = full.pixel(x, y);
      // Sums the differences of red, green, blue and alpha, so a pixel can score from 0 to 1020.
      const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) +
                    std::abs(qAlpha(a) - qAlpha(b));
      total += d;
      if (d > 60) ++far;
    }
  }
  // Only the sharp edge of the disc may differ noticeably, and on few pixels.
  EXPECT_LT(total / (128 * 128), 6.0);
  // 16,384 pixels divided by 50 allow fewer than 327 noticeable ones, about two in a hundred.
  EXPECT_LT(far, 128 * 128 / 50);
  std::cout << "mean difference " << total / (128 * 128) << ", pixels off by more than 60: " << far << "\n";
  // A file that does not exist gives a null pixmap, which a caller can test for.
  EXPECT_TRUE(roundedSquareThumb(dir.filePath(QStringLiteral("missing.jpg")), 64, 1.0).isNull());
}

// ---- the shared-note dialog ----

NoteShare plainShare() {
  // Title, body and one task contain markup, so a label that took them as rich text would show it.
  // Without blocks the dialog opens in plain mode.
  NoteShare share;
  share.shareId = QStringLiteral("s1");
  share.title = QStringLiteral("<b>Plan</b>");
  share.body = QStringLiteral("<i>not italic</i> & more");
  share.tasks = {{QStringLiteral("milk"), true}, {QStringLiteral("<br>bread"), false}};
  share.attachmentCount = 2;
  share.locationCount = 1;
  return share;
}

TEST(NoteShareDialogTest, PlainModeShowsTextLiterallyAndRetriesAfterAnError) {
  NoteShareDialog dialog(plainShare(), englishTexts(), nullptr);
  EXPECT_FALSE(dialog.blockMode());
  EXPECT_EQ(dialog.saveButton()->text(), QStringLiteral("Save to my notes"));
  // The box in front is ticked for a finished task and empty for an open one, and "<br>" stays as
  // text.
  EXPECT_EQ(dialog.taskLineTexts(), (QStringList{"\u2611 milk", "\u2610 <br>bread"}));
  EXPECT_TRUE(dialog.displayedText().contains(QStringLiteral("<i>not italic</i>")));
  // A QLabel detects rich text by itself unless told otherwise, so each label with text must be
  // set to plain.
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (!label->text().isEmpty()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("contactName"))->text().contains(QStringLiteral("<b>Plan</b>")));
  bool summaryFound = false;
  // Several labels share this name, so the summary may be in any of them. The counts 2 and 1 cover
  // both the plural and the singular.
  for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("contactSub")))
    summaryFound |= label->text() == QStringLiteral("2 attachments \u00B7 1 location");
  EXPECT_TRUE(summaryFound);

  int saves = 0;
  NoteContent saved;
  dialog.saveRequested = [&](const NoteContent& content) {
    ++saves;
    saved = content;
  };
  EXPECT_EQ(dialog.statusText(), QString());
  dialog.saveButton()->click();
  // The second click comes before any answer and must not save again, or the note would be stored
  // twice.
  dialog.saveButton()->click();
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(saved.title, QStringLiteral("<b>Plan</b>"));
  dialog.showError(QStringLiteral("Network down"));
  // An error frees the button for another try, which the next click proves with a second save.
  EXPECT_TRUE(dialog.saveButton()->isEnabled());
  EXPECT_EQ(dialog.statusText(), QStringLiteral("Network down"));
  dialog.saveButton()->click();
  EXPECT_EQ(saves, 2);
  dialog.showSaved();
  EXPECT_EQ(dialog.statusText(), QStringLiteral("Saved to my notes"));
  // Once saved, the button stays without effect, so the count remains at two.
  dialog.saveButton()->click();
  EXPECT_EQ(saves, 2);
}

TEST(NoteShareDialogTest, BlockModeRendersTheBlocksOnly) {
  // Keeps the title, body, tasks and counts of the plain share, to show that the dialog leaves
  // them out once there are blocks.
  NoteShare share = plainShare();
  share.blocks = QJsonArray{QJsonObject{{"id", "b1"}, {"type", "paragraph"}, {"runs", QJsonArray{QJsonObject{{"text", "<h1>raw</h1> text"}}}}},
                            QJsonObject{{"id", "b2"}, {"type", "image"}, {"file_id", "f1"}}};
  NoteShareDialog dialog(share, englishTexts(), nullptr);
  ASSERT_TRUE(dialog.blockMode());
  EXPECT_EQ(dialog.saveButton()->text(), QStringLiteral("Save to my favorites"));
  EXPECT_TRUE(dialog.taskLineTexts().isEmpty());
  // isHidden() tells whether the label was hidden on purpose; isVisible() would be false anyway,
  // as the dialog is not shown here.
  EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("contactName"))->isHidden());
  for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("contactSub"))) EXPECT_TRUE(label->isHidden());
  EXPECT_TRUE(dialog.blocksView()->toPlainText().contains(QStringLiteral("<h1>raw</h1> text")));
  QStringList asked;
  // Set after the blocks were rendered, so the view has to ask for the picture "f1" again. The
  // empty answer means that there is no local file.
  dialog.setMediaResolver([&asked](const QString& id) {
    asked << id;
    return QString();
  });
  EXPECT_TRUE(asked.contains(QStringLiteral("f1")));
  int saves = 0;
  dialog.saveRequested = [&](const NoteContent&) { ++saves; };
  dialog.saveButton()->click();
  EXPECT_EQ(saves, 1);
  // In block mode the message speaks of favourites and not of notes, and the button stays disabled
  // after the save.
  dialog.showSaved();
  EXPECT_EQ(dialog.statusText(), QStringLiteral("Added to Favorites"));
  EXPECT_FALSE(dialog.saveButton()->isEnabled());
}

}  // namespace
}  // namespace pellumo::desktop::test
