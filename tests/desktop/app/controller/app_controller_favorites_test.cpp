// The account's favourites and stickers services as the controller plugs them in: saving from
// chats, sending through the picker, pushes, the pin bar's preview and a second account.
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "core/engine/chat_engine.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/sticker_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/chat/binder/binder_adapters.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/favorites/favorite_picker_dialog.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/note_share_dialog.h"
#include "desktop/favorites/stickers.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/pages/me_detail.h"
#include "tests/support/english_texts.h"
#include <QStackedWidget>
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;


// Builds one page of the favourites reply. An empty text gives an empty list, anything else a
// single entry f1 holding that text. The version goes on the entry and on the page alike, so a
// call with 10 writes 10 in both places. The text is pasted into the JSON as it is, so pass words
// without quotes or backslashes.
QByteArray favoritesPage(const QByteArray& text, qint64 version) {
  if (text.isEmpty()) return R"({"favorites":[],"version":)" + QByteArray::number(version) + R"(,"has_more":false})";
  return R"({"favorites":[{"id":"f1","conv_id":"s_10001_20002","seq":"3","version":)" + QByteArray::number(version) +
         R"(,"created_ms":1000,"message":{"type":"MSG_TEXT","text":{"text":")" + text + R"("}}}],"version":)" +
         QByteArray::number(version) + R"(,"has_more":false})";
}

// The counters go up as requests arrive at the peer. A test notes one, acts, and compares, which
// tells a real reload from data that was there already.
class AppControllerFavoritesService : public ControllerTest {
 protected:
  // Every account answers with its own favourites and stickers, told apart by its access token.
  void routeAccounts() {
    // The handler holds the fixture itself, so the counters and favoriteVersion are read at each
    // request. A test that changes favoriteVersion gets the new value in the next answer without
    // routing again.
    peer.setHandler([this](const PeerRequest& request) {
      // This works because of the refresh route below: "bob-refresh" is traded for
      // "bob-refresh-access", so Bob's later requests carry his name, while Ann's token has no
      // "bob" in it.
      const bool bob = request.header("authorization").contains("bob");
      if (request.path == "/v1/auth/refresh") {
        // Both new tokens are grown from the one sent, so the account's name survives every
        // further refresh.
        const QString refresh = QJsonDocument::fromJson(request.body).object().value("refresh_token").toString();
        return PeerResponse::envelope(0, tokensJson(refresh + "-access", refresh + "-next"));
      }
      if (request.path == "/v1/conversations")
        return PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                                         R"("has_more":false})");
      if (request.method == "GET" && request.path == "/v1/favorites") {
        ++favoritePulls;
        return PeerResponse::envelope(0, bob ? favoritesPage("saved by bob", favoriteVersion) : favoritesPage("", 1));
      }
      if (request.method == "POST" && request.path == "/v1/favorites") {
        // Only the first save is answered as created. The id and version do not change, so the
        // second answer describes the same favourite f2 again.
        const bool first = ++favoritePosts == 1;
        return PeerResponse::envelope(0, R"({"favorite":{"id":"f2","version":50,"created_ms":2000,)"
                                         R"("message":{"type":"MSG_TEXT","text":{"text":"x"}}},"created":)" +
                                             QByteArray(first ? "true" : "false") + "}");
      }
      if (request.path == "/v1/stickers") {
        ++stickerLoads;
        return PeerResponse::envelope(0, bob ? R"({"stickers":[{"id":"s1","file_id":"9"}]})" : R"({"stickers":[]})");
      }
      // Any request not routed above gets an error envelope instead of being left without an
      // answer.
      return PeerResponse::envelope(1005);
    });
  }

  // Signs in with two saved accounts, where Bob, saved last, is the one that comes up. The peer
  // must be routed before the start, as the first requests go out then. It returns once Bob's one
  // favourite and one sticker are loaded, so tests can count from there. It uses EXPECT because
  // ASSERT needs a function that returns nothing.
  AppController& signedInAsBob() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a1", "ann-refresh")));
    EXPECT_TRUE(saveSession(store, makeSession("10002", "Bob", "b1", "bob-refresh")));
    routeAccounts();
    AppController& app = startOnline();
    EXPECT_EQ(session()->user_id, QStringLiteral("10002"));
    // The favourites wiring may not be there yet while the account is starting, so the condition
    // looks for it before asking for its items.
    EXPECT_TRUE(TestPeer::waitFor(
        [&] { return favorites() && favorites()->favoritesService()->items().size() == 1; }, 8000));
    EXPECT_TRUE(TestPeer::waitFor(
        [&] { return favorites() && favorites()->stickerWiring()->stickers()->items().size() == 1; }, 8000));
    return app;
  }

  ChatPanel* showChat(const QString& convId) {
    mainWindow()->showConversation(convId);
    return mainWindow()->chatPanel();
  }

  int favoritePulls = 0;
  int favoritePosts = 0;
  int stickerLoads = 0;
  // The version in Bob's pages. Raise it before a push, or the pull that follows brings nothing
  // newer.
  qint64 favoriteVersion = 10;
};

TEST_F(AppControllerFavoritesService, AMessageSavedTwiceIsAddedThenAlreadyThere) {
  signedInAsBob();
  ChatPanel* panel = showChat(kChat);
  // In the order of the peer's answers: created is true for the first save and false for the
  // second.
  const QStringList expected = {i18n.tr(QStringLiteral("fav.added")), i18n.tr(QStringLiteral("fav.already"))};
  for (const QString& toast : expected) {
    // A marker replaces the toast before each save. Without it the second wait would end at once
    // on the text left by the first, and the comparison would read that old text.
    panel->showToast(QStringLiteral("-"));
    emit chatBinder()->favoriteRequested(panel, kChat, 3);
    ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() != QStringLiteral("-"); }));
    EXPECT_EQ(panel->toastText(), toast);
  }
  // These are f1 from signing in and f2 from the first save; saving f2 again adds no third entry.
  EXPECT_EQ(favorites()->favoritesService()->items().size(), 2);
}

TEST_F(AppControllerFavoritesService, AFavouriteIsSentThroughThePicker) {
  signedInAsBob();
  ChatPanel* panel = showChat(kChat);
  QString offered;
  // The picker is modal, so the signal below does not return until it closes. The timer has to be
  // set first: it fires inside the dialog's own event loop, picks the row and accepts.
  QTimer::singleShot(0, [&offered] {
    auto* dialog = qobject_cast<FavoritePickerDialog*>(QApplication::activeModalWidget());
    // With no picker open, offered stays empty and the check after the signal fails.
    if (!dialog) return;
    // All titles are joined, so an unexpected second row would also fail the comparison.
    offered = dialog->rowTitles().join(u'|');
    dialog->setCurrentRow(0);
    dialog->accept();
  });
  emit panel->favoritePickRequested(kChat);
  EXPECT_EQ(offered, QStringLiteral("saved by bob"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !frames.sentMessages().empty(); }, 8000));
  EXPECT_EQ(frames.sentMessages().back().text().text(), "saved by bob");
}

TEST_F(AppControllerFavoritesService, PushesReloadFavouritesAndStickers) {
  signedInAsBob();
  // Signing in has already pulled both lists, so only growth beyond these counts is due to the
  // pushes.
  const int pulls = favoritePulls;
  const int loads = stickerLoads;
  ASSERT_TRUE(frames.notify("favorites_changed", R"({"version":10})"));
  ASSERT_TRUE(frames.notify("stickers_changed", "{}"));
  // The stickers push went out second, so waiting for its reload also gives the favourites push
  // time to cause a pull, if it were going to.
  ASSERT_TRUE(TestPeer::waitFor([&] { return stickerLoads > loads; }, 8000));
  EXPECT_EQ(favoritePulls, pulls);  // version 10 is known already
  // The peer must have version 11 ready before the push announces it.
  favoriteVersion = 11;
  ASSERT_TRUE(frames.notify("favorites_changed", R"({"version":11})"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return favoritePulls > pulls; }, 8000));
  // The pull is counted when the request arrives, while sinceVersion moves only once the answer
  // has been taken in, hence a second wait.
  ASSERT_TRUE(TestPeer::waitFor([&] { return favorites()->favoritesService()->sinceVersion() == 11; }, 8000));
}

TEST_F(AppControllerFavoritesService, ASecondAccountSeesNoneOfTheFirstsFavouritesOrStickers) {
  signedInAsBob();
  // Ann's answers hold no favourites and no stickers, so anything found in the lists below could
  // only have come from Bob.
  switchAccount(QStringLiteral("10001"));
  ASSERT_TRUE(waitMain(2));
  ASSERT_NE(favorites(), nullptr);
  ASSERT_NE(favorites()->favoritesService(), nullptr);
  // A list that has not loaded yet is empty too. Waiting for the service to finish makes the empty
  // result mean something.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !favorites()->favoritesService()->isRunning(); }, 8000));
  // Lets events already in the queue run, so a late result would land before the checks.
  QApplication::processEvents();
  EXPECT_TRUE(favorites()->favoritesService()->items().isEmpty());
  EXPECT_TRUE(favorites()->stickerWiring()->stickers()->items().isEmpty());
  EXPECT_TRUE(favorites()->calls().picker.items().isEmpty());
}

TEST_F(AppControllerFavoritesService, ThePinBarPreviewIsTheMessagePreview) {
  signedInAsBob();
  auto* pins = chatBinder()->findChild<GroupPinsAdapter*>();
  ASSERT_NE(pins, nullptr);
  const QJsonObject file{{QStringLiteral("type"), QStringLiteral("MSG_FILE")},
                         {QStringLiteral("media"), QJsonObject{{QStringLiteral("name"), QStringLiteral("a.pdf")}}}};
  // The expected text is the translated file preview with a.pdf filled in, the name being taken
  // from the message's media object.
  EXPECT_EQ(pins->previewText(file, 80), i18n.tr(QStringLiteral("conv.preview.file"), {{QStringLiteral("name"), QStringLiteral("a.pdf")}}));
}

}  // namespace
}  // namespace pellumo::desktop::test

// ---- the favourites page ----

namespace pellumo::desktop::test {
namespace {

// Adds nothing to the fixture; it gives the page tests a suite name of their own.
class AppControllerFavoritesPage : public AppControllerFavoritesService {};

TEST_F(AppControllerFavoritesPage, TheMeSectionAndTheFavouritesTabShowOnePageWhoseSidePanelComesOnFirstOpening) {
  signedInAsBob();
  FavoritesPage* page = favorites()->favoritesPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->cardTexts() == QStringList{"saved by bob"}; }));
  EXPECT_FALSE(page->hasSidePanel());
  MainWindow* window = mainWindow();

  // The Me pane's section 7 holds the page in its inline look, and refreshes it when shown.
  window->showMePages();
  auto* detail = window->findChild<MeDetail*>();
  ASSERT_NE(detail, nullptr);
  // Taken just before the section is shown, so that the refresh on showing can be told from
  // earlier pulls.
  const int pulls = favoritePulls;
  detail->showSection(7);
  EXPECT_TRUE(detail->isAncestorOf(page));
  EXPECT_TRUE(TestPeer::waitFor([&] { return favoritePulls > pulls; }));
  EXPECT_FALSE(page->hasSidePanel());

  // The favourites tab borrows it and builds the side panel once, in the side stack.
  window->showFavoritesTab();
  // The stack holds a host widget around the page, so the page's parent is compared and not the
  // page.
  EXPECT_EQ(window->mainStack()->currentWidget(), page->parentWidget());
  ASSERT_TRUE(page->hasSidePanel());
  EXPECT_EQ(page->category(), 8);
  QWidget* sideHost = window->sideStack()->currentWidget();
  ASSERT_NE(sideHost, nullptr);
  EXPECT_GE(sideHost->minimumWidth(), page->sidePanelWidth());
  EXPECT_GT(page->sidePanelWidth(), 67);
  // Asking for the side panel again gives back the one already in the side stack, not a second
  // one.
  EXPECT_EQ(page->sidePanel(nullptr), sideHost->findChild<QWidget*>(QStringLiteral("chatsSide")));
  EXPECT_EQ(page->cardTexts(), QStringList{"saved by bob"});

  // The other tabs still reach their own handlers through the chained hook.
  window->showChatsTab();
  window->showFavoritesTab();
  EXPECT_EQ(window->mainStack()->currentWidget(), page->parentWidget());

  // Showing the Me section again takes the page back.
  detail->showSection(7);
  // A widget has one parent at a time, so the page being inside the section means it has left the
  // tab's host.
  EXPECT_TRUE(detail->isAncestorOf(page));
}

// The Me pane is made when first opened, here through the settings window while the favourites tab
// shows the page: the tab keeps it until the section shows.
TEST_F(AppControllerFavoritesPage, TheFavouritesTabKeepsItsPageWhenTheMePaneIsMadeWhileItShows) {
  signedInAsBob();
  FavoritesPage* page = favorites()->favoritesPage();
  ASSERT_NE(page, nullptr);
  MainWindow* window = mainWindow();
  window->showFavoritesTab();
  ASSERT_TRUE(page->isVisible());
  // Kept to show that building the pane does not move the page to another parent.
  QWidget* host = page->parentWidget();
  // The case depends on this: had the pane been built earlier, opening the settings would not
  // create it while the tab shows the page.
  ASSERT_FALSE(me()->isBuilt());
  window->settingsOpener(0);
  ASSERT_TRUE(me()->isBuilt());
  EXPECT_EQ(page->parentWidget(), host);
  EXPECT_TRUE(page->isVisible());
  MeDetail* detail = me()->builtDetail();
  detail->showSection(7);
  EXPECT_TRUE(detail->isAncestorOf(page));
}

TEST_F(AppControllerFavoritesPage, PageRequestsReachTheController) {
  signedInAsBob();
  FavoritesPage* page = favorites()->favoritesPage();
  ASSERT_NE(page, nullptr);
  // A new note opens an editor.
  emit page->newNoteRequested();
  EXPECT_EQ(notes()->noteEditors().size(), 1);
  notes()->closeNoteEditors();
  // A media file that is not here is fetched, and the page says so.
  emit page->mediaOpenRequested(QStringLiteral("77"), QString());
  // Read without waiting, so the notice has to be set while the signal is being handled.
  EXPECT_EQ(page->noticeText(), englishTexts().tr(QStringLiteral("files.downloading")));
  // The names of the cards come from the title cache; the shared-note dialog is the real one.
  EXPECT_TRUE(static_cast<bool>(page->convTitleResolver));
  EXPECT_TRUE(static_cast<bool>(page->senderNameResolver));
  EXPECT_TRUE(static_cast<bool>(page->myNameResolver));
  EXPECT_EQ(page->myNameResolver(), QStringLiteral("Bob"));
  // Asserted, not just expected, because the factory is called below and must be set by then.
  ASSERT_TRUE(static_cast<bool>(notes()->noteShareDialogFactory));
  NoteShare share;
  share.title = QStringLiteral("T");
  NoteShareView* view = notes()->noteShareDialogFactory(share, mainWindow());
  ASSERT_NE(view, nullptr);
  EXPECT_NE(qobject_cast<NoteShareDialog*>(view->widget()), nullptr);
  // The dialog was made for this test, which deletes it through its widget; the view must not be
  // used afterwards.
  delete view->widget();
}

}  // namespace
}  // namespace pellumo::desktop::test
