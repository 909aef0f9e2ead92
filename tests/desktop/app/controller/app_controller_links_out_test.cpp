// Every way an address leaves the signed-in program for the desktop (web pages, files), each driven
// where the user starts it, with the desktop's real launcher path in place: a launcher that finds
// no browser or no program for the file is told where the user asked, never taken for opened.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>

#include <functional>

#include "desktop/app/controller/files_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/oauth_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/channels/discover/discover_side.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/legal_links.h"
#include "desktop/settings/pages/about_page.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "desktop/settings/pages/me_detail.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/stand_in_launcher.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// The shown notice over any window ("linkNotice"), closed once read; empty while none shows.
QString takeLinkNotice() {
  // Both checks on the box matter: other message boxes may be open, and a closed box can still be
  // among the top-level widgets, where its old text would otherwise be read a second time.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(top);
    if (box == nullptr || box->objectName() != QLatin1String("linkNotice") || !box->isVisible()) continue;
    // The text is copied before close(), since a box set to delete itself on closing must not be
    // touched afterwards. Closing it also keeps the next road from reading this notice, which
    // carries the same wording on several roads.
    const QString text = box->text();
    box->close();
    return text;
  }
  return {};
}

class AppControllerLinksOut : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The peer has its answers before a test signs in. This single link supplies the row that the
    // discover road opens, so its url must match that road's address.
    peer.route("GET", "/v1/discover/links",
               PeerResponse::envelope(0, R"({"links":[{"id":"1","title":"Help","url":"https://help.example/"}]})"));
    peer.route("GET", "/v1/announcements",
               PeerResponse::envelope(0, R"({"announcements":[{"id":"n1","title":"Hi","published_ms":500}]})"));
    // exit 3: xdg-open found no program (no browser, nothing for the file's type).
    launcher.install();
  }
  void TearDown() override {
    StandInLauncher::restore();
    ControllerTest::TearDown();
  }

  StandInLauncher launcher{QStringLiteral("exit 3")};
};

// One row of the table. The work is split in two because the launcher ends after go has returned:
// go starts the opening and hands back a reader, which the loop then polls until it yields text.
struct Road {
  const char* name;
  // Starts it as the user does; answers what tells the user, read after the launcher has ended.
  std::function<std::function<QString()>()> go;
  // Left empty, the address is not compared; the loop then checks only that one more launch took
  // place.
  QString address;  // what reaches the launcher
  const char* toldKey;
};

TEST_F(AppControllerLinksOut, EveryRoadOutSaysWhenTheDesktopTookNothing) {
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  // A real file is written, so a failed opening comes from the launcher and not from a missing
  // file. The inner scope closes it before any road uses it.
  const QString file = launcher.path(QStringLiteral("report.pdf"));
  {
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n");
  }
  const std::function<QString()> chatToast = [this] { return mainWindow()->chatPanel()->toastText(); };
  const Road roads[] = {
      {"a web link in a message",
       [&] {
         mainWindow()->showConversation(kChat);
         ChatPanel* panel = mainWindow()->chatPanel();
         EXPECT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "see https://example.com/a")));
         EXPECT_TRUE(TestPeer::waitFor([&] { return panel->messageList()->rowCount() == 1; }, 8000));
         const auto texts = panel->messageList()->findChildren<QLabel*>(QStringLiteral("msgText"));
         // EXPECT with an if, not ASSERT: a failing ASSERT returns without a value, which does not
         // compile in a lambda that must return its reader.
         EXPECT_FALSE(texts.isEmpty());
         if (!texts.isEmpty()) emit texts.first()->linkActivated(QStringLiteral("https://example.com/a"));
         return chatToast;
       },
       QStringLiteral("https://example.com/a"), "common.browser_failed"},
      {"a link in an announcement",
       [this] {
         oauth()->showAnnouncements();
         auto* dialog = mainWindow()->findChild<AnnouncementsDialog*>();
         EXPECT_NE(dialog, nullptr);
         // The address comes from the signal itself; the announcement routed in SetUp carries no
         // link.
         if (dialog) emit dialog->linkActivated(QStringLiteral("https://news.example/1"));
         return std::function<QString()>(takeLinkNotice);
       },
       QStringLiteral("https://news.example/1"), "common.browser_failed"},
      {"the consent's answer on its way back to the application",
       [this] {
         oauth()->openOAuthUrl(QUrl(QStringLiteral("https://app.example/cb?code=1")));
         return std::function<QString()>(takeLinkNotice);
       },
       QStringLiteral("https://app.example/cb?code=1"), "common.browser_failed"},
      {"a discover link",
       [this] {
         DiscoverTab* tab = people()->discoverTab();
         mainWindow()->showDiscoverTab();
         QListWidgetItem* row = nullptr;
         // The links come from the peer, so the rows are scanned again on each poll until one
         // holds a link url. On a timeout row stays null, hence the check before openItem().
         EXPECT_TRUE(TestPeer::waitFor([&] {
           for (int i = 0; i < tab->side()->count() && row == nullptr; ++i)
             if (tab->side()->item(i)->data(kDiscoverLinkUrlRole).isValid()) row = tab->side()->item(i);
           return row != nullptr;
         }));
         if (row) tab->openItem(row);
         return std::function<QString()>(takeLinkNotice);
       },
       QStringLiteral("https://help.example/"), "common.browser_failed"},
      {"a legal document from the About page",
       [this] {
         me()->detail()->aboutPage()->legalLinks()->clickLink(0);
         return std::function<QString()>(takeLinkNotice);
       },
       QString(), "common.browser_failed"},
      {"a file of a chat",
       [this, &file, chatToast] {
         mainWindow()->chatPanel()->showToast(QString());
         chatBinder()->openLocalFile(file, mainWindow()->chatPanel());
         return std::function<QString()>(chatToast);
       },
       file, "file.no_app"},
      {"a file the files page fetched",
       [this, &file, chatToast] {
         // The road before this one ends with the same file.no_app text, so a toast left standing
         // would satisfy the check without a new one.
         mainWindow()->chatPanel()->showToast(QString());
         files()->openDownloadedFile(file);
         return std::function<QString()>(chatToast);
       },
       file, "file.no_app"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    // The launcher's list grows over the whole test, so each road counts from its own start: the
    // third begins at 2 and waits for 3. A road that launches nothing ends the test here.
    const qsizetype before = launcher.addresses().size();
    const std::function<QString()> told = road.go();
    ASSERT_TRUE(TestPeer::waitFor([&] { return launcher.addresses().size() == before + 1; }, 8000));
    if (!road.address.isEmpty()) {
      EXPECT_EQ(launcher.addresses().last(), road.address);
    }
    QString text;
    // The text is kept from inside the poll because takeLinkNotice() closes the box it reads; a
    // second call would come back empty.
    EXPECT_TRUE(TestPeer::waitFor([&] { return !(text = told()).isEmpty(); }, 8000));
    EXPECT_EQ(text, i18n.tr(QString::fromLatin1(road.toldKey)));
  }

  // Before any sign-in: the login page's documents.
  logout(QString());
  // The login page is reached only after this wait, as logging out has to bring its window up
  // first.
  ASSERT_TRUE(waitLogin());
  const qsizetype before = launcher.addresses().size();
  loginWindow()->legalLinks()->clickLink(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return launcher.addresses().size() == before + 1; }, 8000));
  QString text;
  EXPECT_TRUE(TestPeer::waitFor([&] { return !(text = takeLinkNotice()).isEmpty(); }, 8000));
  EXPECT_EQ(text, i18n.tr(QStringLiteral("common.browser_failed")));
}

}  // namespace
}  // namespace pellumo::desktop::test
