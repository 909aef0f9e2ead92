// Banner rows in list order with their levels, link clicks, the close button, and the link check.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "desktop/remote/remote_banner_bar.h"
#include "desktop/app/shell/remote_banner_binding.h"
#include "tests/desktop/app/shell/shell_test_support.h"

namespace pellumo::desktop {
namespace {

// Feeds banner lists to a RemoteBannerBar and reads the outcome back from its child widgets and
// signals, so the checks rest on object names and the level property. A fixture test passes a list
// to setBanners, looks the rows up by name, then inspects or clicks them. The link check at the
// end needs no bar and calls its function directly.
RemoteBanner banner(const QString& id, const QString& level, const QString& text, const QString& url = {}) {
  return RemoteBanner{id, level, text, url, 0};
}

// Takes direct children in child order, which the tests read as the order on screen. Fetch the
// rows again after setBanners, because the bar may have replaced the widgets behind older
// pointers.
QList<QWidget*> rows(const RemoteBannerBar& bar) {
  return bar.findChildren<QWidget*>(QStringLiteral("remoteBanner"), Qt::FindDirectChildrenOnly);
}

class RemoteBannerBarTest : public ::testing::Test {
 protected:
  void SetUp() override { window.show(); }
  // Members are built in declaration order and a QWidget needs a running application, so this must
  // stay above the window.
  const I18n& tables = test::englishTables();  // the application first
  QWidget window;
  // Declared after its parent, so it is destroyed first and detaches itself. In the other order
  // the window would delete a member that was never allocated with new.
  RemoteBannerBar bar{test::englishTables(), &window};
};

// A long list makes rows for its first banners only; closing one brings the next.
TEST_F(RemoteBannerBarTest, ALongListShowsItsFirstBannersAndTheNextAsOneCloses) {
  QList<RemoteBanner> list;
  for (int i = 0; i < 1000; ++i) list.append(banner(QString::number(i), "info", QStringLiteral("Banner %1").arg(i)));
  bar.setBanners(list);
  QList<QWidget*> shown = rows(bar);
  ASSERT_EQ(shown.size(), RemoteBannerBar::kMaxRows);
  EXPECT_EQ(shown.front()->findChild<QLabel*>(QStringLiteral("remoteBannerText"))->text(), QStringLiteral("Banner 0"));
  // With Banner 0 gone the visible rows run from Banner 1 to Banner kMaxRows, so the last one
  // carries the number kMaxRows itself.
  list.removeFirst();
  bar.setBanners(list);
  shown = rows(bar);
  ASSERT_EQ(shown.size(), RemoteBannerBar::kMaxRows);
  EXPECT_EQ(shown.back()->findChild<QLabel*>(QStringLiteral("remoteBannerText"))->text(),
            QStringLiteral("Banner %1").arg(RemoteBannerBar::kMaxRows));
}

TEST_F(RemoteBannerBarTest, RowsFollowTheListInOrderWithTheirLevels) {
  // isHidden() reads the bar's own hidden flag, so an empty bar counts as hidden even though its
  // window is shown.
  EXPECT_TRUE(bar.isHidden());
  bar.setBanners({banner("i", "info", "Info text"), banner("w", "warn", "Warn text"),
                  banner("c", "critical", "Critical text")});
  EXPECT_FALSE(bar.isHidden());
  const QList<QWidget*> shown = rows(bar);
  ASSERT_EQ(shown.size(), 3);
  const QStringList levels{"info", "warn", "critical"};
  const QStringList texts{"Info text", "Warn text", "Critical text"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shown[i]->property("level").toString(), levels[i]);
    // Without this attribute a custom widget may not paint the background that a style sheet gives
    // it.
    EXPECT_TRUE(shown[i]->testAttribute(Qt::WA_StyledBackground));
    auto* label = shown[i]->findChild<QLabel*>(QStringLiteral("remoteBannerText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), texts[i]);
    // Plain text keeps tags in a banner's text visible as characters instead of rendering them.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    auto* close = shown[i]->findChild<QToolButton*>(QStringLiteral("remoteBannerClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QString(QChar(0x00D7)));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
  }
  bar.setBanners({});
  EXPECT_TRUE(bar.isHidden());
  EXPECT_TRUE(rows(bar).isEmpty());
}

TEST_F(RemoteBannerBarTest, TheSameListAgainKeepsTheRows) {
  const QList<RemoteBanner> list{banner("a", "info", "A")};
  bar.setBanners(list);
  QWidget* first = rows(bar).value(0);
  bar.setBanners(list);
  EXPECT_EQ(rows(bar).value(0), first);
  QList<RemoteBanner> changed = list;
  // One differing field makes this a changed list. The row may be kept or rebuilt; what counts is
  // that a single row is left once events have run.
  changed[0].endAt = 5;
  bar.setBanners(changed);
  QCoreApplication::processEvents();
  EXPECT_EQ(rows(bar).size(), 1);
}

TEST_F(RemoteBannerBarTest, LeftClickOpensTheLinkOtherClicksDoNot) {
  bar.setBanners({banner("l", "info", "With link", "https://example.com/news"), banner("n", "warn", "No link")});
  // The rows need real geometry before they are clicked at (20, 10).
  bar.resize(400, 200);
  QCoreApplication::processEvents();
  QSignalSpy links(&bar, &RemoteBannerBar::linkActivated);
  QSignalSpy dismiss(&bar, &RemoteBannerBar::dismissRequested);
  const QList<QWidget*> shown = rows(bar);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0]->cursor().shape(), Qt::PointingHandCursor);

  auto* text = shown[0]->findChild<QLabel*>(QStringLiteral("remoteBannerText"));
  // The text lets clicks through to the row, which the bar watches.
  EXPECT_TRUE(text->testAttribute(Qt::WA_TransparentForMouseEvents));
  // QTest sends the click straight to the given row without looking for a child under the point,
  // which is why the label's mouse attribute is checked separately above.
  QTest::mouseClick(shown[0], Qt::RightButton, {}, QPoint(20, 10));
  EXPECT_EQ(links.count(), 0);
  QTest::mouseClick(shown[0], Qt::LeftButton, {}, QPoint(20, 10));
  ASSERT_EQ(links.count(), 1);
  EXPECT_EQ(links[0][0].toUrl(), QUrl(QStringLiteral("https://example.com/news")));
  QTest::mouseClick(shown[1], Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(links.count(), 1);

  // The close button lies inside a row with a link, so its click must report the banner's id and
  // leave the link count at 1.
  shown[0]->findChild<QToolButton*>(QStringLiteral("remoteBannerClose"))->click();
  EXPECT_EQ(links.count(), 1);
  ASSERT_EQ(dismiss.count(), 1);
  EXPECT_EQ(dismiss[0][0].toString(), QStringLiteral("l"));
}

TEST_F(RemoteBannerBarTest, LongTextIsCutToThreeLines) {
  // Sixty copies of a 26-character sentence make 1560 characters, far more than three lines hold
  // at a width of 300.
  bar.setBanners({banner("long", "info", QString(QStringLiteral("A long announcement line. ")).repeated(60))});
  bar.resize(300, 400);
  QCoreApplication::processEvents();
  auto* label = rows(bar).value(0)->findChild<QLabel*>(QStringLiteral("remoteBannerText"));
  EXPECT_LE(label->height(), 3 * label->fontMetrics().lineSpacing());
}

TEST(RemoteBannerLinks, OnlyHttpsLeavesTheProgram) {
  EXPECT_TRUE(isOpenableBannerLink(QUrl(QStringLiteral("https://example.com/a"))));
  EXPECT_FALSE(isOpenableBannerLink(QUrl(QStringLiteral("http://example.com/a"))));
  EXPECT_FALSE(isOpenableBannerLink(QUrl(QStringLiteral("file:///etc/passwd"))));
  EXPECT_FALSE(isOpenableBannerLink(QUrl(QStringLiteral("javascript:alert(1)"))));
  // Three slashes leave the host empty and make /nohost the path, so the right scheme alone is not
  // enough.
  EXPECT_FALSE(isOpenableBannerLink(QUrl(QStringLiteral("https:///nohost"))));
}

}  // namespace
}  // namespace pellumo::desktop
