// The synced theme as the controller applies it: at the first sign-in on a new device, and when the
// user switches it while any page or window of the program is open. Every widget is restyled, and
// none is deleted or rebuilt under the restyling (the sanitizer build runs these too).
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>

#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/window/main_window.h"
#include "desktop/moments/moments_page.h"
#include "desktop/notes/note_editor_window.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/settings_window.h"
#include "desktop/ui/general_settings_values.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/popup_check.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// The theme as the account's synced settings hold it, with the peer keeping what the client writes.
class AppControllerTheme : public ControllerTest {
 protected:
  // An ASSERT that fails in the base SetUp only leaves that function, hence the check before going
  // on. The stored theme key is removed before the ThemeController is built and applied, so a
  // choice left by an earlier test cannot reach it.
  void SetUp() override {
    ControllerTest::SetUp();
    if (HasFatalFailure()) return;
    setThemeOverrides({}, {});
    // A new device: no theme chosen on it yet.
    QSettings().remove(QStringLiteral("ui/theme"));
    theme = std::make_unique<ThemeController>();
    theme->apply();
    peer.setHandler([this](const PeerRequest& request) { return answer(request); });
  }
  // The base class is torn down while the theme still exists, because the controller was given a
  // plain pointer to it. The style sheet and palette belong to the whole process, so they are
  // reset here or the next test would start with this one's colours.
  void TearDown() override {
    ControllerTest::TearDown();
    theme.reset();
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    QSettings().remove(QStringLiteral("ui/theme"));
  }

  // Plays the account's server. The settings are kept between requests: a PUT replaces the whole
  // object and raises the version, and both methods answer with what is held now, so the first PUT
  // is answered with version 4. A request that matches no branch, such as a favourites request
  // other than GET, gets code 1005 and no data.
  PeerResponse answer(const PeerRequest& request) {
    if (request.path == "/v1/users/me/settings") {
      if (request.method == "PUT") {
        // A body that does not parse, or has no settings object, gives an empty object here and
        // still counts as a write.
        synced = QJsonDocument::fromJson(request.body).object().value("settings").toObject();
        ++version;
        ++writes;
      }
      const QJsonObject data{{"version", version}, {"settings", synced}};
      PeerResponse response = PeerResponse::envelope(0, QJsonDocument(data).toJson(QJsonDocument::Compact));
      // The settings come after the account's other first answers, as from a busy server.
      if (request.method == "GET") response.delayMs = settingsDelayMs;
      return response;
    }
    if (request.path == "/v1/conversations")
      return PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1,)"
                                       R"("last_message":{"sender_id":"20002","send_time_ms":1000,"text":{"text":"hi"}}}],)"
                                       R"("has_more":false})");
    if (request.path == "/v1/friends")
      return PeerResponse::envelope(0, R"({"friends":[{"friend_id":"20002","nickname":"Bob","initial":"B","version":1}]})");
    if (request.path == "/v1/favorites" && request.method == "GET")
      return PeerResponse::envelope(
          0, R"({"favorites":[{"id":"f1","conv_id":"s_10001_20002","seq":"3","version":4,"created_ms":1000,)"
             R"("message":{"type":"MSG_TEXT","text":{"text":"kept"}}}],"version":4,"has_more":false})");
    if (request.path == "/v1/users/me")
      return PeerResponse::envelope(0, R"({"id":"10001","nickname":"Ann"})");
    if (request.path == "/v1/auth/refresh") return PeerResponse::envelope(0, tokensJson("a2", "r2"));
    return PeerResponse::envelope(1005);
  }

  // The theme must be set after the controller is made and before start(), so that it is in place
  // when the first synced settings arrive. The fixture keeps ownership.
  AppController& controllerWithTheme() {
    AppController& app = makeController();
    setThemeController(theme.get());
    return app;
  }

  // Signed in with the light theme synced, `window` the main window listing the one conversation.
  void signedInLight(MainWindow*& window) {
    // Must be set before start(), since the client's first GET reads it and the field's default is
    // dark.
    synced = QJsonObject{{"theme", "light"}};
    ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    controllerWithTheme();
    start();
    ASSERT_TRUE(waitMain());
    // Handed back through the parameter because a function that uses ASSERT must return void.
    // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a null window.
    window = mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(TestPeer::waitFor([&] { return window->conversationRows().size() == 1; }, 8000));
  }

  // Lets queued calls and deferred deletions run, as the event loop would.
  static void settle(int ms = 200) {
    // The condition is never true, so this waits the full time: a fixed pause, not a wait for
    // something.
    TestPeer::waitFor([] { return false; }, ms);
    // Qt holds back deleteLater() deletions until control returns to the right event loop level.
    // Sending them here for all objects makes a widget that was dropped during restyling really go
    // away, so the QPointer checks in the tests can notice it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The application's palette is the theme's.
  static bool paletteIs(bool dark) {
    // Compares one colour role only, so it shows that the application's palette changed, not that
    // each widget was redrawn.
    return QApplication::palette().color(QPalette::Window) ==
           applyThemePalette(themeColor(dark)).color(QPalette::Window);
  }

  std::unique_ptr<ThemeController> theme;
  QJsonObject synced{{"theme", "dark"}};
  int version = 3;
  // Counts the settings PUTs. A test notes the value before a choice and waits for it to grow,
  // which proves that the choice reached the peer.
  int writes = 0;
  int settingsDelayMs = 0;
};

// The 800 ms delay on the settings opens a gap in which the main window and the favourites cards
// are already built in the light theme. The dark theme then arrives over live widgets, which is
// the case under test.
TEST_F(AppControllerTheme, ASyncedDarkThemeAtTheFirstSignInOnANewDeviceRestylesTheProgram) {
  ASSERT_FALSE(theme->isDark());
  settingsDelayMs = 800;
  controllerWithTheme();
  start();
  ASSERT_TRUE(waitLogin());
  QPointer<LoginPage> login = loginWindow();
  onLoggedIn(LoginInfo::fromJson(tokensJson("a", "r", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain());
  // The favourites page holds its cards by then.
  auto page = [&] { return favorites() ? favorites()->favoritesPage() : nullptr; };
  ASSERT_TRUE(TestPeer::waitFor([&] { return page() && !page()->cardTexts().isEmpty(); }, 8000));
  // Guards the timing: if the settings had come before the cards, the test would stop here instead
  // of passing without having restyled any built card.
  ASSERT_FALSE(theme->isDark());
  ASSERT_TRUE(TestPeer::waitFor([&] { return theme->isDark(); }, 8000));
  settle();
  ASSERT_NE(mainWindow(), nullptr);
  EXPECT_TRUE(mainWindow()->isVisible());
  EXPECT_TRUE(paletteIs(true));
  EXPECT_FALSE(login.isNull());
  // SetUp removed the stored choice and nobody picked a theme here, so Dark can only have come
  // from the synced settings.
  EXPECT_EQ(loadThemePreference(), ThemePreference::Dark);
  // The next start of the program comes up dark before any window exists.
  EXPECT_EQ(QSettings().value(QStringLiteral("ui/theme")).toString(), QStringLiteral("dark"));
}

TEST_F(AppControllerTheme, ASwitchWhileEachPageIsOpenRestylesItAndKeepsItOpen) {
  MainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(signedInLight(window));
  ASSERT_NE(me(), nullptr);
  MeDetail* detail = me()->detail();
  ASSERT_NE(detail, nullptr);
  // Waits for the one favourite, so that the favourites pages have an item to restyle when they
  // are opened.
  ASSERT_TRUE(TestPeer::waitFor([&] { return favorites() && favorites()->favoritesService()->items().size() == 1; }, 8000));

  // A row of the table: open() brings the page up and returns the widget that must survive the
  // switch.
  struct Page {
    const char* name;
    std::function<QWidget*()> open;
  };
  const QString chat = kChat;
  // The order matters. The rows run on the same main window, and the Me panes after the profile
  // only change the section, relying on the profile row to have shown the Me pages.
  const Page pages[] = {
      {"a chat", [&]() -> QWidget* { window->showChatsTab(); window->showConversation(chat); return window->chatPanel(); }},
      {"a chat in its own window", [&]() -> QWidget* { return window->openChatWindow(chat); }},
      {"a contact's card", [&]() -> QWidget* {
         window->showContactsTab();
         // Emitting the list's signal stands in for a click on Bob's row.
         emit people()->contactList()->contactSelected(QStringLiteral("20002"));
         return people()->contactDetail();
       }},
      {"discover", [&]() -> QWidget* { window->showDiscoverTab(); return window; }},
      {"moments", [&]() -> QWidget* { window->showMomentsPage(); return window->momentsPage(); }},
      {"favourites", [&]() -> QWidget* { window->showFavoritesTab(); return favorites()->favoritesPage(); }},
      {"files", [&]() -> QWidget* { window->showFilesTab(); return window; }},
      {"the Me profile", [&]() -> QWidget* { window->showMePages(); detail->showSection(0); return detail; }},
      {"the Me privacy pane", [&]() -> QWidget* { detail->showSection(1); return detail; }},
      {"the Me devices", [&]() -> QWidget* { detail->showSection(2); return detail; }},
      {"the Me general pane", [&]() -> QWidget* { detail->showSection(3); return detail; }},
      {"the Me wallet", [&]() -> QWidget* { detail->showSection(5); return detail; }},
      {"the Me security", [&]() -> QWidget* { detail->showSection(6); return detail; }},
      {"the Me favourites", [&]() -> QWidget* { detail->showSection(7); return detail; }},
      {"the Me VIP page", [&]() -> QWidget* { detail->showSection(8); return detail; }},
      {"the Me about page", [&]() -> QWidget* { detail->showSection(9); return detail; }},
      {"the settings window", [&]() -> QWidget* { window->settingsOpener(1); return me()->settingsWindow(); }},
      {"a note editor", [&]() -> QWidget* { notes()->openNoteEditor(0); return notes()->noteEditors().value(0); }},
  };
  // Matches the light theme set at sign-in and is flipped before each choice, so every row is a
  // real change: the first page goes dark, the second back to light, and so on.
  bool dark = false;
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    QPointer<QWidget> shown = page.open();
    ASSERT_FALSE(shown.isNull());
    settle();
    dark = !dark;
    const int before = writes;
    detail->chooseTheme(dark ? ThemePreference::Dark : ThemePreference::Light);
    // Both conditions are needed. The theme can change before the write arrives, and a late write
    // would then be counted for the next page.
    ASSERT_TRUE(TestPeer::waitFor([&] { return theme->isDark() == dark && writes > before; }, 8000));
    settle();
    EXPECT_FALSE(shown.isNull());
    EXPECT_TRUE(paletteIs(dark));
    // Fatal, because the table's lambdas hold this window pointer and would use a dead one if the
    // window had been rebuilt.
    ASSERT_EQ(mainWindow(), window);
  }
}


// The popups a user opens in the light theme, then again after choosing Dark in the settings
// window's General pane: the drop-downs of that pane, the main menu (kept and reused), the
// conversation list's menu and the send-file dialog. Each is measured while it is open.
TEST_F(AppControllerTheme, PopupsOpenedBeforeChoosingDarkInTheSettingsWindowAreDrawnDarkAfterIt) {
  MainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(signedInLight(window));
  window->showChatsTab();
  window->showConversation(kChat);
  ASSERT_NE(me(), nullptr);
  ASSERT_TRUE(window->settingsOpener);
  window->settingsOpener(1);
  settle();
  QPointer<SettingsWindow> settings = me()->settingsWindow();
  ASSERT_FALSE(settings.isNull());
  QComboBox* themeBox = me()->detail()->themeSelector();
  QComboBox* languageBox = me()->detail()->languageSelector();
  ASSERT_NE(themeBox, nullptr);
  ASSERT_NE(languageBox, nullptr);
  ASSERT_TRUE(themeBox->isVisible());
  // The selector is reached through the Me detail but has to be showing inside the settings
  // window, as that is where the user picks the theme.
  ASSERT_EQ(themeBox->window(), settings.data());
  ASSERT_FALSE(theme->isDark());

  // What each popup looks like while open: empty when drawn dark.
  const auto openDropDown = [&](QComboBox* box) {
    box->showPopup();
    settle(50);
    QWidget* list = box->view()->window();
    // A popup that fails to open gives a text of its own. It is neither empty nor the light
    // verdict, so it fails both passes below.
    const QString seen = list->isVisible() ? lightInDark(*list) : QStringLiteral("the list did not open");
    box->hidePopup();
    settle(50);
    return seen;
  };
  const auto openNavMenu = [&] {
    window->showNavMenu();
    settle(50);
    QMenu* menu = window->navMenu();
    const QString seen = menu && menu->isVisible() ? lightInDark(*menu) : QStringLiteral("the menu did not open");
    if (menu) menu->hide();
    settle(50);
    return seen;
  };
  const auto openConversationMenu = [&] {
    QListWidget* list = window->conversationList();
    const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());
    QString seen = QStringLiteral("the menu did not open");
    // The timer is armed first because the menu call is expected to return only once the menu
    // closes; the callback measures the menu and closes it. It writes to the local text by
    // reference, so it must run before this lambda returns.
    QTimer::singleShot(100, window, [&seen] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      seen = lightInDark(*menu);
      menu->close();
    });
    window->showConversationMenu(kChat, at);
    settle(50);
    return seen;
  };
  const auto openSendFile = [&] {
    QPushButton* button = nullptr;
    // Several buttons may share this object name, so the accessible name picks out the one for
    // files.
    for (QPushButton* b : window->chatPanel()->findChildren<QPushButton*>(QStringLiteral("attachButton"))) {
      if (b->accessibleName() == QLatin1String("Send file")) button = b;
    }
    if (button == nullptr) return QStringLiteral("no send-file button");
    button->click();
    settle(50);
    auto* dialog = window->chatPanel()->findChild<QFileDialog*>(QStringLiteral("sendFileDialog"));
    if (dialog == nullptr || !dialog->isVisible()) return QStringLiteral("the dialog did not open");
    const QString seen = lightInDark(*dialog);
    dialog->close();
    settle(50);
    return seen;
  };
  struct Popup {
    const char* name;
    std::function<QString()> open;
  };
  const Popup popups[] = {
      {"the theme drop-down", [&] { return openDropDown(themeBox); }},
      {"the language drop-down", [&] { return openDropDown(languageBox); }},
      {"the main menu", openNavMenu},
      {"the conversation list's menu", openConversationMenu},
      {"the send-file dialog", openSendFile},
  };
  // Light now, and the check tells light from dark.
  for (const Popup& popup : popups) {
    SCOPED_TRACE(popup.name);
    const QString seen = popup.open();
    // Proves that the check can see a light popup; without this, an empty result in the dark pass
    // would mean little. It also makes sure each popup has been opened once in light before the
    // switch.
    EXPECT_TRUE(seen.startsWith(QLatin1String("window drawn light"))) << seen.toStdString();
  }

  // Dark, chosen in the theme drop-down as a user does: a click on its row in the open list.
  themeBox->showPopup();
  settle(50);
  QAbstractItemView* view = themeBox->view();
  // Looked up by the stored value, not by position or label. findData gives -1 when there is no
  // such row.
  const int darkRow = themeBox->findData(themePreferenceName(ThemePreference::Dark));
  ASSERT_GE(darkRow, 0);
  ASSERT_TRUE(view->window()->isVisible());
  const int before = writes;
  // visualRect is in viewport coordinates, so the click goes to the viewport. A real click runs
  // the drop-down's own selection handling, which setting the index from code would skip.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(darkRow, 0)).center());
  ASSERT_TRUE(TestPeer::waitFor([&] { return theme->isDark() && writes > before; }, 8000));
  settle();
  EXPECT_FALSE(view->window()->isVisible());

  for (const Popup& popup : popups) {
    SCOPED_TRACE(popup.name);
    const QString seen = popup.open();
    EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
  }
  // Choosing the theme from inside the settings window must not destroy that window, nor the
  // selectors in it that the second pass has just used.
  EXPECT_FALSE(settings.isNull());
}

}  // namespace
}  // namespace pellumo::desktop::test
