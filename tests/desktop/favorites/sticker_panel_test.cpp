// The sticker panel: grid sizes, fallbacks, tabs, picks and the saved stickers' menu.
#include <QAction>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "desktop/favorites/sticker_panel.h"
#include "desktop/favorites/stickers.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/english_texts.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Drives the sticker panel without a real server: the test peer answers the list request, the
// Stickers service announces the change, and a panel built on that service shows the saved
// stickers. Local copies come from a lookup function that knows one file only, so both the picture
// and the fallback appear in one grid. Official groups take another way, through a static catalog
// that must be set before the panel is made. Picks and failures are observed as signals. This
// helper writes the list reply, with ids s0, s1 and so on paired with files f0, f1 and so on.
QByteArray stickerList(int count) {
  QByteArray out = "{\"stickers\":[";
  for (int i = 0; i < count; ++i)
    out += (i ? "," : "") + QByteArray("{\"id\":\"s") + QByteArray::number(i) + "\",\"file_id\":\"f" +
           QByteArray::number(i) + "\",\"mime\":\"image/png\"}";
  return out + "]}";
}

class StickerPanelTest : public ApiPeerTest {
 protected:
  void SetUp() override {
    ApiPeerTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    // The catalog is static and outlives each test, so it is emptied here and again in TearDown();
    // a group left behind would add tabs to the next test's panel.
    StickerPanel::setOfficialCatalog({});
    stickers = std::make_unique<Stickers>(*api);
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(Qt::red);
    pngPath = dir.filePath(QStringLiteral("f0.png"));
    ASSERT_TRUE(image.save(pngPath));
  }
  void TearDown() override { StickerPanel::setOfficialCatalog({}); }

  // Returns once the service has taken the list, so a panel made afterwards starts with it. The
  // spy exists before load() so that the signal cannot be missed. May be called again with another
  // count: the newest route answers.
  void loadList(int count) {
    peer.route("GET", "/v1/stickers", PeerResponse::envelope(0, stickerList(count)));
    QSignalSpy changed(stickers.get(), &Stickers::changed);
    stickers->load();
    ASSERT_TRUE(TestPeer::waitFor([&] { return !changed.isEmpty(); }));
  }

  // The panel has no parent, so the caller owns it, or lets it close and then runs the deferred
  // deletes. The lookup keeps a pointer to the fixture and returns an empty path for every file
  // but f0, which means there is no local copy.
  StickerPanel* makePanel() {
    return new StickerPanel(stickers.get(), [this](const QString& fileId) {
      return fileId == QLatin1String("f0") ? pngPath : QString();
    }, englishTexts(), nullptr);
  }

  QTemporaryDir dir{testTmpRoot() + QStringLiteral("/sticker-panel-XXXXXX")};
  QString pngPath;
  // Destroyed before the base fixture's members, so the service goes before the api it was built
  // on.
  std::unique_ptr<Stickers> stickers;
};

TEST_F(StickerPanelTest, GridSizeFollowsTheCount) {
  struct Case {
    int count;
    bool visible;
    int height;
  };
  // Six stickers make a row and a row is 76 high: 18 fill three rows, 228; 19 start a fourth, 304.
  // 25 would need five rows, but the height stops at four and the rest is scrolled to.
  for (const Case& c : QList<Case>{{0, false, 0}, {18, true, 228}, {19, true, 304}, {25, true, 304}}) {
    SCOPED_TRACE(c.count);
    loadList(c.count);
    std::unique_ptr<StickerPanel> panel(makePanel());
    EXPECT_EQ(panel->shownCount(), c.count);
    // Asks isHidden() because the panel itself is never shown here; isVisible() would be false for
    // its children in every case.
    EXPECT_EQ(panel->scrollArea()->isHidden(), !c.visible);
    if (c.visible) {
      EXPECT_EQ(panel->scrollArea()->size(), QSize(464, c.height));
    }
    EXPECT_EQ(panel->emptyText(), c.count == 0 ? englishTexts().tr(QStringLiteral("sticker.empty")) : QString());
    EXPECT_EQ(panel->titleText(), englishTexts().tr(QStringLiteral("sticker.title")));
  }
}

TEST_F(StickerPanelTest, MissingCopiesShowTheEllipsisAndPicksCarryTheRecord) {
  loadList(3);
  auto* panel = makePanel();
  const QList<QToolButton*> buttons = panel->stickerButtons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_FALSE(buttons[0]->icon().isNull());
  EXPECT_TRUE(buttons[0]->text().isEmpty());
  // The lookup has no path for f1, so its button carries an ellipsis in place of an icon.
  EXPECT_EQ(buttons[1]->text(), QStringLiteral("\u2026"));
  QSignalSpy picked(panel, &StickerPanel::picked);
  // There are only three stickers, so index 7 names none and must be ignored.
  panel->pickSaved(7);
  EXPECT_TRUE(picked.isEmpty());
  // Shown first, so that being invisible after the click proves that the pick closed it.
  panel->show();
  buttons[2]->click();
  ASSERT_EQ(picked.size(), 1);
  EXPECT_EQ(picked[0][0].value<Sticker>().id, QStringLiteral("s2"));
  EXPECT_FALSE(panel->isVisible());
  // No event loop runs here to deliver deferred deletes. Sending them by hand lets the closed
  // panel go while the fixture its lookup points to still exists; neither the panel nor its
  // buttons may be used after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StickerPanelTest, FailedMenuActionReportsAndLeavesTheGrid) {
  loadList(3);
  std::unique_ptr<StickerPanel> panel(makePanel());
  peer.route("POST", "/v1/stickers/s2/front", PeerResponse::envelope(4004));
  // Stands in for the popup menu, which would wait for a user. The first action is the move to the
  // front, as the routes in this test show.
  panel->menuRunner = [](const QList<QAction*>& actions) { actions.at(0)->trigger(); };
  QSignalSpy failed(panel.get(), &StickerPanel::failed);
  panel->showMenu(stickers->items().at(2), QPoint());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !failed.isEmpty(); }));
  EXPECT_EQ(failed[0][0].toInt(), 4004);
  EXPECT_EQ(panel->shownCount(), 3);

  // A successful move reorders the grid through the service's reload.
  peer.route("POST", "/v1/stickers/s1/front", PeerResponse::envelope(0));
  // The reply leaves out s2, so a count of two tells that the reload has arrived and the grid was
  // rebuilt.
  peer.route("GET", "/v1/stickers",
             PeerResponse::envelope(0, R"({"stickers":[{"id":"s1","file_id":"f1"},{"id":"s0","file_id":"f0"}]})"));
  panel->showMenu(stickers->items().at(1), QPoint());
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->shownCount() == 2; }));
  // The ellipsis proves the new order: s1 has no local copy, while s0 would show its picture.
  EXPECT_EQ(panel->stickerButtons().at(0)->text(), QStringLiteral("\u2026"));
  EXPECT_EQ(failed.size(), 1);
}

TEST_F(StickerPanelTest, OfficialTabsNeedAFolderAndShowItems) {
  QDir(dir.path()).mkpath(QStringLiteral("pack/g1"));
  QImage cover(64, 64, QImage::Format_ARGB32);
  cover.fill(Qt::blue);
  ASSERT_TRUE(cover.save(dir.filePath(QStringLiteral("pack/g1/cover.png"))));
  ASSERT_TRUE(cover.save(dir.filePath(QStringLiteral("pack/g1/a.png"))));
  StickerGroup group;
  group.id = QStringLiteral("g1");
  group.name.insert(QStringLiteral("en"), QStringLiteral("Cats"));
  group.cover = QStringLiteral("g1/cover.png");
  StickerItem a;
  a.file = QStringLiteral("g1/a.png");
  a.width = 128;
  a.height = 96;
  a.name.insert(QStringLiteral("en"), QStringLiteral("Wave"));
  // This file is never written to disk; its button must show the play sign all the same.
  StickerItem video;
  video.file = QStringLiteral("g1/v.mp4");
  group.items = {a, video};
  // A second language beside the English name: the title must still read Cats with the English
  // texts.
  group.name.insert(QStringLiteral("zh-CN"), QStringLiteral("猫"));

  // Groups without a folder: no tab bar.
  StickerPanel::setOfficialCatalog(ActiveStickerPack{{group}, QString()});
  {
    std::unique_ptr<StickerPanel> panel(makePanel());
    EXPECT_TRUE(panel->tabButtons().isEmpty());
  }
  StickerPanel::setOfficialCatalog(ActiveStickerPack{{group}, dir.filePath(QStringLiteral("pack"))});
  std::unique_ptr<StickerPanel> panel(makePanel());
  ASSERT_EQ(panel->tabButtons().size(), 2);
  EXPECT_TRUE(panel->tabButtons().at(0)->isChecked());
  // The second click lands on the tab that is already chosen and must not uncheck it, as a plain
  // checkable button would.
  panel->tabButtons().at(1)->click();
  panel->tabButtons().at(1)->click();
  EXPECT_TRUE(panel->tabButtons().at(1)->isChecked());
  EXPECT_EQ(panel->titleText(), QStringLiteral("Cats"));
  // Nothing was loaded into the saved list, yet no empty text shows, because the chosen group has
  // items.
  EXPECT_EQ(panel->emptyText(), QString());
  ASSERT_EQ(panel->stickerButtons().size(), 2);
  EXPECT_EQ(panel->stickerButtons().at(1)->text(), QStringLiteral("\u25B6"));
  QSignalSpy official(panel.get(), &StickerPanel::officialPicked);
  panel->pickOfficial(0);
  ASSERT_EQ(official.size(), 1);
  EXPECT_EQ(official[0][0].toString(), dir.filePath(QStringLiteral("pack/g1/a.png")));
  EXPECT_EQ(official[0][1].toString(), QStringLiteral("image/png"));
  // The width comes from the catalog's record: the picture on disk is only 64 wide.
  EXPECT_EQ(official[0][2].toInt(), 128);
  // Groups count from 0 and there is one, so 5 is out of range and the panel falls back to -1,
  // which stands for no group.
  panel->selectTab(5);
  EXPECT_EQ(panel->currentTab(), -1);
}

TEST_F(StickerPanelTest, EmptyPackFolderGroupShowsNoGrid) {
  StickerGroup group;
  group.name.insert(QStringLiteral("en"), QStringLiteral("Empty"));
  // The folder does not exist, but its path is not empty, and that is enough for the tab bar to
  // appear. Without a cover the tab shows the first letter of the group's name.
  StickerPanel::setOfficialCatalog(ActiveStickerPack{{group}, dir.filePath(QStringLiteral("missing"))});
  std::unique_ptr<StickerPanel> panel(makePanel());
  ASSERT_EQ(panel->tabButtons().size(), 2);
  EXPECT_EQ(panel->tabButtons().at(1)->text(), QStringLiteral("E"));
  panel->selectTab(0);
  EXPECT_EQ(panel->shownCount(), 0);
  EXPECT_TRUE(panel->scrollArea()->isHidden());
}

// Ten thousand saved stickers: buttons for the rows in view and one more on either side, at the
// top and wherever the grid scrolls; a pick far down still names its sticker.
TEST_F(StickerPanelTest, TenThousandStickersMakeButtonsOnlyForTheRowsInView) {
  loadList(10000);
  std::unique_ptr<StickerPanel> panel(makePanel());
  panel->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->shownCount(), 10000);
  // The extra row covers a scroll position that cuts through rows. With rows of 76, six columns
  // and the height limit of 304 this gives 304 / 76 + 1 = 5 rows, and with one more on either side
  // at most 7 * 6 = 42 buttons.
  const int rowsInView = StickerPanel::kMaxGridHeight / StickerPanel::kRowHeight + 1;
  const int bound = (rowsInView + 2) * StickerPanel::kColumns;
  EXPECT_LE(panel->stickerButtons().size(), bound);
  QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
  // The scroll range must span the whole list although few buttons exist. The integer division
  // drops the last, partly filled row, so this is a lower bound: (1666 - 4) * 76 = 126312.
  EXPECT_GE(bar->maximum(), (10000 / StickerPanel::kColumns - 4) * StickerPanel::kRowHeight);
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
  // Fetched again after the scroll, since the set of buttons follows the rows in view.
  const QList<QToolButton*> buttons = panel->stickerButtons();
  EXPECT_LE(buttons.size(), bound);
  ASSERT_FALSE(buttons.isEmpty());
  // The last sticker's button sits in the last row, in view.
  QToolButton* last = buttons.constLast();
  // Cells are square, so the row height also gives the column step. Index 9999 is 6 * 1666 + 3:
  // column 3, row 1666, which puts the button at 228, 126616.
  EXPECT_EQ(last->geometry().topLeft(), QPoint(((10000 - 1) % StickerPanel::kColumns) * StickerPanel::kRowHeight,
                                               ((10000 - 1) / StickerPanel::kColumns) * StickerPanel::kRowHeight));
  EXPECT_TRUE(last->isVisible());
  QSignalSpy picked(panel.get(), &StickerPanel::picked);
  last->click();
  ASSERT_EQ(picked.size(), 1);
  EXPECT_EQ(picked[0][0].value<Sticker>().id, QStringLiteral("s9999"));
}

// A pack of ten thousand groups: the tab strip is as wide as the grid and makes the tabs in view;
// scrolled to its end it shows the last group's tab.
TEST_F(StickerPanelTest, APackOfTenThousandGroupsKeepsThePanelNarrow) {
  QList<StickerGroup> groups;
  for (int i = 0; i < 10000; ++i) {
    StickerGroup group;
    group.name.insert(QStringLiteral("en"), QStringLiteral("G%1").arg(i));
    group.cover = QStringLiteral("g%1/cover.png").arg(i);
    groups.append(group);
  }
  // No cover file exists in this test, so the tabs fall back to a letter. All names start with G,
  // and only the accessible name tells the groups apart.
  StickerPanel::setOfficialCatalog(ActiveStickerPack{groups, dir.filePath(QStringLiteral("pack"))});
  std::unique_ptr<StickerPanel> panel(makePanel());
  panel->show();
  QCoreApplication::processEvents();
  EXPECT_LE(panel->width(), StickerPanel::kGridWidth + 16);
  EXPECT_LE(panel->tabButtons().size(), 20);
  QScrollBar* strip = panel->tabStrip()->horizontalScrollBar();
  strip->setValue(strip->maximum());
  QCoreApplication::processEvents();
  EXPECT_LE(panel->tabButtons().size(), 20);
  EXPECT_EQ(panel->tabButtons().constLast()->text(), QStringLiteral("G"));
  EXPECT_EQ(panel->tabButtons().constLast()->accessibleName(), QStringLiteral("G9999"));
  panel->tabButtons().constLast()->click();
  EXPECT_EQ(panel->currentTab(), 9999);
  EXPECT_EQ(panel->titleText(), QStringLiteral("G9999"));
}

// Opened over a small window, the panel lies inside it, above its anchor or, without room there,
// below it; a window too short for four rows gets fewer.
TEST_F(StickerPanelTest, ThePanelOpensInsideItsWindow) {
  loadList(10000);
  struct Case {
    QSize window;
    QPoint anchor;
  };
  // The first anchor is near the bottom right corner, so the panel must shift left to fit; the
  // second is too near the top to leave room above it; the third window is 300 high, less than
  // four rows of 76.
  for (const Case& c : {Case{QSize(900, 700), QPoint(850, 650)}, Case{QSize(900, 700), QPoint(10, 20)},
                        Case{QSize(600, 300), QPoint(300, 250)}}) {
    SCOPED_TRACE(c.window.height());
    QWidget window;
    window.resize(c.window);
    // Away from the screen's origin, so that window and screen coordinates differ and mixing them
    // up would show.
    window.move(40, 40);
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(QRect(c.anchor, QSize(30, 30)));
    window.show();
    QCoreApplication::processEvents();
    StickerPanel* panel = makePanel();
    panel->popupAbove(anchor);
    QCoreApplication::processEvents();
    // The popup is a window of its own and its frame is in screen coordinates, so the room is
    // mapped to the screen too.
    const QRect room(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_TRUE(room.contains(panel->frameGeometry())) << room.x() << "," << room.y() << " " << room.width() << "x" << room.height() << " / " << panel->frameGeometry().x() << "," << panel->frameGeometry().y()
                                                        << " " << panel->width() << "x" << panel->height();
    EXPECT_GE(panel->scrollArea()->height(), StickerPanel::kRowHeight);
    panel->close();
    // Lets the closed panel go before its anchor and window are destroyed at the end of this turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
