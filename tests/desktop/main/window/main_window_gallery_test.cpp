// Pictures of the main window: 30 conversations of every kind, a folder bar and search results,
// light and dark, in Chinese and in Arabic (right to left).
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPen>
#include <QTabBar>

#include "desktop/host/api_client.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/ui/empty_hint.h"
#include "tests/desktop/main/window/window_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {
namespace {

using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Renders the main window into pictures for the four pairings of light or dark theme with Chinese
// or Arabic texts. A Language bundles the sample texts: the row builder cycles through them, and
// the folder builder turns them into the JSON that a local test peer serves to the folder loader.
// The test fills a window from both and saves a picture after each stage: full list, folder,
// search, narrow width. Each stage starts from the state the one before left, so their order
// matters. Layout direction and logo painter belong to the whole application and are put back
// after each run.
struct Language {
  const char* code;
  QStringList names;
  QString preview;
  QString draft;
  QStringList folders;
  QString query;
};

// The values fill the struct by position, and several members share a type, so a swapped pair
// would still compile. The query is part of the first name, which rows 0, 8, 16 and 24 carry.
Language chinese() {
  return {"zh-CN",
          {QStringLiteral("产品讨论组"), QStringLiteral("王小明"), QStringLiteral("文件传输助手"), QStringLiteral("技术频道"),
           QStringLiteral("李华"), QStringLiteral("周末羽毛球"), QStringLiteral("设计评审"), QStringLiteral("张伟")},
          QStringLiteral("明天上午十点开会，记得带上周报"),
          QStringLiteral("我晚点回复你"),
          {QStringLiteral("工作"), QStringLiteral("家人"), QStringLiteral("研发&测试")},
          QStringLiteral("产品")};
}

Language arabic() {
  return {"ar",
          {QStringLiteral("فريق المنتج"), QStringLiteral("أحمد"), QStringLiteral("مساعد الملفات"), QStringLiteral("قناة التقنية"),
           QStringLiteral("سارة"), QStringLiteral("نادي الريشة"), QStringLiteral("مراجعة التصميم"), QStringLiteral("خالد")},
          QStringLiteral("الاجتماع غدا الساعة العاشرة صباحا"),
          QStringLiteral("سأرد لاحقا"),
          {QStringLiteral("العمل"), QStringLiteral("العائلة"), QStringLiteral("بحث&تطوير")},
          QStringLiteral("فريق")};
}

// Thirty rows: pinned first, then a mix of muted, unread, drafts, locked, failed and archived ones.
QList<ConversationItem> thirtyRows(const Language& language) {
  // The flags come from the row number, so the pictures stay the same from run to run. Different
  // divisors make some states meet: row 24 is both unread (24 * 13 % 120 = 72) and muted (24 % 7 =
  // 3).
  QList<ConversationItem> rows;
  const char* prefixes[] = {"g_", "s_10_", "c_"};
  for (int i = 0; i < 30; ++i) {
    ConversationItem item;
    const QString prefix = QLatin1String(prefixes[i % 3]);
    item.id = prefix + QString::number(100 + i);
    // The eight names repeat, so from row 8 on the number is added to keep titles distinct: row 8
    // takes the first name again with " 8" behind it.
    item.title = language.names.at(i % language.names.size()) + (i >= 8 ? QStringLiteral(" %1").arg(i) : QString());
    item.preview = language.preview;
    item.time_text = QStringLiteral("%1:%2").arg(9 + i % 12).arg(10 + i, 2, 10, QLatin1Char('0'));
    item.pinned = i < 3;
    item.muted = i % 7 == 3;
    // Row 0 passes the test for 4 but still gets 0. Row 8 gets 104, a three-digit count.
    item.unread = (i % 4 == 0) ? static_cast<quint64>(i * 13 % 120) : 0;
    item.mentioned = i == 4;
    item.draft = i % 9 == 5 ? language.draft : QString();
    item.locked = i % 11 == 6;
    item.archived = i >= 27;
    item.marked_unread = i == 10;
    item.send_state = i == 2 ? 2 : (i == 7 ? 0 : 1);
    rows.append(item);
  }
  return rows;
}

QByteArray folderList(const Language& language) {
  QJsonArray folders;
  // Rules are paired with folder names by index, so a Language may have at most three folders. A
  // longer list would read past the end of this array.
  const char* rules[] = {R"({"include_types":["group"]})", R"({"include_types":["single"]})",
                         R"({"include_types":["channel"],"exclude_read":true})"};
  for (int i = 0; i < language.folders.size(); ++i) {
    QJsonObject folder;
    folder.insert(QStringLiteral("id"), QStringLiteral("f%1").arg(i));
    folder.insert(QStringLiteral("name"), language.folders.at(i));
    folder.insert(QStringLiteral("sort"), i + 1);
    // The text is parsed first so that the rules go in as a nested object; inserted directly they
    // would become a quoted string.
    folder.insert(QStringLiteral("rules"), QJsonDocument::fromJson(rules[i]).object());
    folders.append(folder);
  }
  QJsonObject data;
  data.insert(QStringLiteral("folders"), folders);
  return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

class MainWindowGallery : public ::testing::TestWithParam<std::tuple<bool, int>> {
 protected:
  void SetUp() override {
    test::qtApp();
    // Draws a plain ring sized from the target: at a width of 96 the pen is 8 wide and the ellipse
    // is inset by 12 on each side.
    EmptyHint::setLogoPainter([](QPainter* p, const QRectF& target, const QColor& color) {
      p->setPen(QPen(color, target.width() / 12));
      p->setBrush(Qt::NoBrush);
      p->drawEllipse(target.adjusted(target.width() / 8, target.width() / 8, -target.width() / 8, -target.width() / 8));
    });
  }
  void TearDown() override {
    EmptyHint::setLogoPainter({});
    // The direction is set on the application, so without this an Arabic run would leave later
    // tests in the process mirrored.
    qApp->setLayoutDirection(Qt::LeftToRight);
  }
};

TEST_P(MainWindowGallery, ThirtyConversationsFolderBarAndSearch) {
  const bool dark = std::get<0>(GetParam());
  const Language language = std::get<1>(GetParam()) == 0 ? chinese() : arabic();
  const bool rtl = std::get<1>(GetParam()) == 1;
  ThemeScope theme(dark);
  qApp->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  const I18n& i18n = tables(language.code);

  TestPeer peer;
  ASSERT_TRUE(peer.start());
  peer.route("GET", "/v1/folders", PeerResponse::envelope(0, folderList(language)));
  ApiClient api(QUrl(peer.httpUrl()), 15000);
  // The folders use the client, and the window below uses the folders. Locals are destroyed in
  // reverse order, so the window goes first and the client outlives both.
  ConvFolders folders(api);

  MainWindow window(&i18n);
  window.setSelfId(QStringLiteral("10"));
  window.setSelfName(language.names.at(1));
  window.setFolders(&folders);
  folders.load();
  // The answer arrives through the event loop. Waiting for all three folders keeps the first
  // picture from being taken without its folder bar.
  ASSERT_TRUE(TestPeer::waitFor([&] { return folders.folders().size() == 3; }));
  const QList<ConversationItem> rows = thirtyRows(language);
  window.setConversations(rows);
  window.setNavBadge(MainWindow::NavContacts, 3);
  window.setGroupsAndChannels({{rows.at(0).id, rows.at(0).title}, {rows.at(3).id, rows.at(3).title}}, {});
  window.showConversation(rows.at(1).id);
  window.folderBar()->setCurrentIndex(0);

  const QString suffix = QLatin1String(rtl ? "_ar" : "_zh");
  const QImage list = test::saveGalleryPicture(&window, QStringLiteral("main_window") + suffix, dark, QSize(900, 640));
  EXPECT_FALSE(list.isNull());

  window.folderBar()->setCurrentIndex(1);
  test::saveGalleryPicture(&window, QStringLiteral("main_window_folder") + suffix, dark, QSize(900, 640));

  window.folderBar()->setCurrentIndex(0);
  window.sidePaneSearch()->openSearch();
  window.sidePaneSearch()->setSearchText(language.query);
  QCoreApplication::processEvents();
  test::saveGalleryPicture(&window, QStringLiteral("main_window_search") + suffix, dark, QSize(900, 640));

  // The query is emptied before the window narrows. A width of 560 lies below the 600 at which the
  // main window tests still see both panes.
  window.sidePaneSearch()->setSearchText(QString());
  window.resize(560, 640);
  QCoreApplication::processEvents();
  test::saveGalleryPicture(&window, QStringLiteral("main_window_narrow") + suffix, dark, QSize(560, 640));
}

INSTANTIATE_TEST_SUITE_P(ThemesAndLanguages, MainWindowGallery,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(0, 1)),
                         [](const auto& info) {
                           // The names must differ for each parameter pair, as GoogleTest
                           // requires; false with 0 becomes LightChinese. The std::string around
                           // the first literal is what lets + join the two.
                           return std::string(std::get<0>(info.param) ? "Dark" : "Light") +
                                  (std::get<1>(info.param) == 0 ? "Chinese" : "Arabic");
                         });

}  // namespace
}  // namespace pellumo::desktop::testing
