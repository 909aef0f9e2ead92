// A walk through the program as a new user takes it, with the real controller against the local
// test peer: sign in, open a chat, send a two-line message, receive one, open a contact's card,
// search, open a menu, be signed out and fail a sign-in. Each step checks what it needs and leaves
// a picture of the whole window at the default and the minimum size in the gallery, light and dark.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include "core/store/message_store.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

constexpr char kWalkChat[] = "s_10001_20002";

// Two chats with nothing left to fetch, their last messages a few minutes old.
QByteArray conversations() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  return QStringLiteral(R"({"conversations":[)"
                        R"({"conv_id":"s_10001_20002","conv_type":1,"version":3,)"
                        R"("last_message":{"sender_id":"20002","send_time_ms":%1,"text":{"text":"hello"}}},)"
                        R"({"conv_id":"s_10001_20003","conv_type":1,"version":2,)"
                        R"("last_message":{"sender_id":"20003","send_time_ms":%2,"text":{"text":"see you"}}})"
                        R"(],"has_more":false})")
      .arg(now - 120000)
      .arg(now - 600000)
      .toUtf8();
}

QByteArray friendBook() {
  return R"({"friends":[)"
         R"({"friend_id":"20002","nickname":"Bob","initial":"B","pinyin":"bob","version":1},)"
         R"({"friend_id":"20003","nickname":"Cleo","initial":"C","pinyin":"cleo","version":2})"
         R"(]})";
}

// The window with every popup that shows over it, as a person sees the screen.
QImage screenOf(QWidget& window) {
  QImage image = window.grab().toImage();
  QPainter painter(&image);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == &window || !top->isVisible() || !(top->windowFlags() & Qt::Popup)) continue;
    painter.drawImage(top->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), top->grab().toImage());
  }
  return image;
}

class AppControllerWalk : public ControllerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    theme_ = std::make_unique<ThemeScope>(GetParam());
  }
  void TearDown() override {
    ControllerTest::TearDown();
    theme_.reset();
  }

  // The window at its default and its minimum size, each saved for people to look at.
  void picture(QWidget& window, const QString& step, QSize defaultSize) {
    const QString theme = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
    const std::pair<const char*, QSize> sizes[] = {{"default", defaultSize}, {"minimum", window.minimumSize()}};
    for (const auto& [name, size] : sizes) {
      window.resize(size);
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      const QImage image = screenOf(window);
      ASSERT_FALSE(image.isNull());
      EXPECT_TRUE(image.save(galleryDir() + QStringLiteral("/walk_%1_%2_%3.png").arg(step, QLatin1String(name), theme)));
    }
    window.resize(defaultSize);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<ThemeScope> theme_;
};

TEST_P(AppControllerWalk, NewUserWalksTheMainPaths) {
  peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, conversations()));
  peer.route("GET", "/v1/friends", PeerResponse::envelope(0, friendBook()));
  peer.route("GET", "/v1/friends/requests", PeerResponse::envelope(0, R"({"requests":[],"seen_ms":0})"));
  peer.route("GET", "/v1/users/20002", PeerResponse::envelope(0, R"({"id":"20002","nickname":"Bob"})"));
  peer.route("POST", "/v1/auth/login/password", PeerResponse::envelope(2003));
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));

  // Signed in: the conversation list from the peer.
  startOnline();
  MainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->conversationRows().size() == 2; }, 8000));
  const QSize defaultSize = window->size();
  picture(*window, QStringLiteral("01_signed_in"), defaultSize);

  // A chat opens in the panel.
  window->showConversation(QString::fromLatin1(kWalkChat));
  ChatPanel* panel = window->chatPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->conversationId() == QLatin1String(kWalkChat); }));
  picture(*window, QStringLiteral("02_chat_open"), defaultSize);

  // A message of two lines goes out; the list shows it on one line, with the own avatar's letter.
  panel->input()->setFocus();
  panel->input()->setPlainText(QStringLiteral("first line\nsecond line"));
  panel->input()->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] {
    const QList<ConversationItem> rows = window->conversationRows();
    return !rows.isEmpty() && rows.first().preview.contains(QStringLiteral("second line"));
  }, 8000));
  ASSERT_TRUE(TestPeer::waitFor([&] {
    for (QLabel* avatar : panel->messageList()->findChildren<QLabel*>(QStringLiteral("msgAvatar")))
      if (avatar->property("mine").toBool()) return true;
    return false;
  }));
  for (QLabel* avatar : panel->messageList()->findChildren<QLabel*>(QStringLiteral("msgAvatar"))) {
    if (avatar->property("mine").toBool()) {
      EXPECT_EQ(avatar->text(), QStringLiteral("A"));
    }
  }
  picture(*window, QStringLiteral("03_sent_two_lines"), defaultSize);

  // One comes in and shows in the open chat.
  const int rowsBefore = panel->messageList()->rowCount();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kWalkChat, "20002", "line one\nline two")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->messageList()->rowCount() > rowsBefore; }, 8000));
  auto* preview = window->conversationList()->itemWidget(window->conversationList()->item(0))
                      ->findChild<QLabel*>(QStringLiteral("convPreview"));
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(preview->text().contains(u'\n'));
  picture(*window, QStringLiteral("04_received"), defaultSize);

  // A contact's card.
  ASSERT_NE(people(), nullptr);
  ContactList* contacts = people()->contactList();
  ASSERT_NE(contacts, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return contacts->rowTexts().join(u'|').contains(QStringLiteral("Bob")); }, 8000));
  window->showContactsTab();
  emit contacts->contactSelected(QStringLiteral("20002"));
  ContactDetail* card = people()->contactDetail();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(window->contactsStack()->currentWidget(), card);
  picture(*window, QStringLiteral("05_contact_card"), defaultSize);

  // Search from the side pane: the results start at the top of the pane.
  window->showChatsTab();
  SidePaneSearch* search = window->sidePaneSearch();
  ASSERT_NE(search, nullptr);
  search->openSearch();
  search->setSearchText(QStringLiteral("line"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !search->messageHits().isEmpty(); }, 3000));
  // The results follow the matching chats at the top of the pane, with no gap above them.
  QCoreApplication::processEvents();
  QListWidget* hits = search->messageList();
  ASSERT_TRUE(hits->isVisible());
  const int rowsHeight = window->conversationList()->isVisible() ? window->conversationList()->height() : 0;
  EXPECT_LE(window->conversationList()->height(), 3 * window->conversationList()->rowHeight() + 4);
  EXPECT_LT(hits->mapTo(window, QPoint()).y(), search->field()->mapTo(window, QPoint()).y() + rowsHeight + 120);
  picture(*window, QStringLiteral("06_search"), defaultSize);
  search->setSearchText(QString());
  QCoreApplication::processEvents();

  // The conversation menu over the list.
  QListWidget* list = window->conversationList();
  const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());
  bool menuSeen = false;
  QTimer::singleShot(100, window, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    menuSeen = menu != nullptr;
    if (menu) {
      picture(*window, QStringLiteral("07_menu"), defaultSize);
      menu->close();
    }
  });
  window->showConversationMenu(window->conversationRows().first().id, at);
  EXPECT_TRUE(menuSeen);

  // Signed out by the server, then a sign-in that fails: one error shows.
  ASSERT_TRUE(frames.kickOut(0));
  ASSERT_TRUE(waitLogin());
  LoginPage* login = loginWindow();
  ASSERT_NE(login, nullptr);
  EXPECT_FALSE(login->noticeText().isEmpty());
  login->showFormPage(true);
  login->accountField()->setText(QStringLiteral("ann@example.com"));
  login->passwordField()->setText(QStringLiteral("wrong-password"));
  login->agreementBox()->setChecked(true);
  login->submitButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !login->formMessage().isEmpty(); }, 8000));
  EXPECT_EQ(login->formMessage(), i18n.errorText(2003));
  EXPECT_TRUE(login->noticeText().isEmpty());
  picture(*login, QStringLiteral("08_sign_in_failed"), login->size());
}

INSTANTIATE_TEST_SUITE_P(Themes, AppControllerWalk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::test
