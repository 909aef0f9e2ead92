// The pinned-messages bar and the group notice bar: texts, menu forms, the unpin question, clicks,
// and the notice ticker's scrolling.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "desktop/chat/actions/notice_bar.h"
#include "desktop/chat/actions/notice_ticker.h"
#include "desktop/chat/actions/pin_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "tests/desktop/chat/actions/actions_test_support.h"

namespace pellumo::desktop {
namespace {

// Clicks 5 pixels in from the top left corner, so the widget must be large enough to contain that
// point; the tests resize their bar before the first click.
void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(w, button, Qt::NoModifier, QPoint(5, 5));
}

TEST(PinBar, OneEntryWithoutUnpinRightJumpsOnClick) {
  test::englishTexts();
  QWidget host;
  PinBar bar(test::englishTexts(), &host);
  // isHidden reads the bar's own state, so it works before the host is shown, when isVisible would
  // be false either way.
  EXPECT_TRUE(bar.isHidden());
  bar.setPins({{42, QStringLiteral("Alice：hello")}}, false);
  host.resize(400, 60);
  host.show();
  bar.resize(400, 30);
  EXPECT_FALSE(bar.isHidden());
  // A single pin without the unpin right leaves the list button nothing to offer, so a click on
  // the bar itself is the way to the message.
  EXPECT_TRUE(bar.listButton()->isHidden());
  QSignalSpy jump(&bar, &PinBar::jumpRequested);
  click(&bar);
  ASSERT_EQ(jump.size(), 1);
  EXPECT_EQ(jump.at(0).at(0).toULongLong(), 42u);
  click(&bar, Qt::RightButton);
  EXPECT_EQ(jump.size(), 1);
}

TEST(PinBar, ManagerGetsCountMenuAndUnpinSubmenu) {
  PinBar bar(test::englishTexts(), nullptr);
  // One character over the menu's limit: 41 characters become the first 40 and an ellipsis, while
  // the tooltip keeps the whole text.
  const QString long41 = QString(41, QLatin1Char('x'));
  bar.setPins({{7, long41}}, true);
  // With the unpin right the button shows even for one pin, since the Unpin submenu is reached
  // through it.
  EXPECT_FALSE(bar.listButton()->isHidden());
  EXPECT_EQ(bar.listButton()->text(), QStringLiteral("1 pinned \u25BE"));
  const QList<QAction*> actions = bar.menu()->actions();
  // One pin, a separator and the Unpin submenu. The submenu repeats the pins with the same
  // shortened texts.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions.at(0)->text(), QString(40, QLatin1Char('x')) + QChar(0x2026));
  EXPECT_TRUE(actions.at(1)->isSeparator());
  ASSERT_NE(actions.at(2)->menu(), nullptr);
  EXPECT_EQ(actions.at(2)->menu()->title(), QStringLiteral("Unpin"));
  EXPECT_EQ(actions.at(2)->menu()->actions().first()->text(), actions.at(0)->text());
  EXPECT_EQ(bar.textLabel()->toolTip(), plainToRichText(long41));
}

// The pins shown again (a name learnt, a pin added) keep one unpin list, however often.
TEST(PinBar, PinsShownAgainKeepOneUnpinSubmenu) {
  PinBar bar(test::englishTexts(), nullptr);
  for (int i = 0; i < 20; ++i) bar.setPins({{7, QStringLiteral("pinned %1").arg(i)}}, true);
  // Menus released with deleteLater stay children of the bar's menu until their deferred delete is
  // handled. Handling it here makes the count below cover just the menus still in use.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(bar.menu()->findChildren<QMenu*>().size(), 1);
  EXPECT_EQ(bar.menu()->actions().last()->menu()->actions().first()->text(), QStringLiteral("pinned 19"));
}

TEST(PinBar, MenuKeepsAmpersandsAndTooltipIsPlain) {
  PinBar bar(test::englishTexts(), nullptr);
  bar.setPins({{1, QStringLiteral("R&D：<b>x</b>")}, {2, QStringLiteral("two")}}, false);
  // Qt takes a single ampersand in an action's text as a shortcut mark, so it has to be doubled to
  // be shown.
  EXPECT_EQ(bar.menu()->actions().at(0)->text(), QStringLiteral("R&&D：<b>x</b>"));
  // Qt renders a tooltip that looks like markup as rich text, so the tags of a message must arrive
  // escaped.
  EXPECT_FALSE(bar.textLabel()->toolTip().contains(QStringLiteral("<b>")));
  EXPECT_EQ(bar.listButton()->text(), QStringLiteral("2 pinned \u25BE"));
  QSignalSpy jump(&bar, &PinBar::jumpRequested);
  bar.menu()->actions().at(1)->trigger();
  ASSERT_EQ(jump.size(), 1);
  EXPECT_EQ(jump.at(0).at(0).toULongLong(), 2u);
}

TEST(PinBar, UnpinNeedsAYes) {
  PinBar bar(test::englishTexts(), nullptr);
  bar.setPins({{9, QStringLiteral("pinned")}}, true);
  QSignalSpy unpin(&bar, &PinBar::unpinRequested);
  // The handler below reads this by reference when it closes the box, so changing it later changes
  // the reply to the second question.
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  QString text;
  QObject::connect(&bar, &PinBar::confirmationShown, &bar, [&](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    // confirmUnpin does not return until the question is answered, so the box must be closed from
    // inside its event loop. The zero timer fires once that loop runs, and with the box as its
    // context it cannot fire after the box is gone.
    QTimer::singleShot(0, box, [box, &answer, &text] {
      text = box->text();
      // Cancel as the default means that pressing Enter by habit does not unpin.
      EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
      box->done(answer);
    });
  });
  bar.confirmUnpin(9);
  EXPECT_TRUE(unpin.isEmpty());
  EXPECT_EQ(text, QStringLiteral("Group members will no longer see this pinned message. Unpin it?"));
  answer = QMessageBox::Yes;
  bar.confirmUnpin(9);
  ASSERT_EQ(unpin.size(), 1);
  EXPECT_EQ(unpin.at(0).at(0).toULongLong(), 9u);
}

TEST(PinBar, BarDeletedWhileTheQuestionIsOpen) {
  // On the heap because the test deletes the bar while one of its own methods is still running;
  // the QPointer turns null when that happens.
  QPointer<PinBar> bar = new PinBar(test::englishTexts(), nullptr);
  bar->setPins({{9, QStringLiteral("pinned")}}, true);
  QObject::connect(bar.data(), &PinBar::confirmationShown, bar.data(), [&](QWidget*) {
    // Deleting the bar here, inside the question's event loop, means that confirmUnpin comes back
    // to an object that no longer exists and must not touch its members.
    QTimer::singleShot(0, [&] { delete bar.data(); });
  });
  bar->confirmUnpin(9);
  EXPECT_TRUE(bar.isNull());
}

TEST(PinBar, EmptyListHidesWithoutTouchingTexts) {
  PinBar bar(test::englishTexts(), nullptr);
  bar.setPins({{1, QStringLiteral("one")}, {2, QStringLiteral("two")}}, false);
  // An empty list just hides the bar: the button still says 2 pinned and the menu keeps its two
  // entries until the next list that isn't empty.
  bar.setPins({}, false);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.listButton()->text(), QStringLiteral("2 pinned \u25BE"));
  EXPECT_EQ(bar.menu()->actions().size(), 2);
}

TEST(PinBar, NarrowingReElidesTheLine) {
  test::englishTexts();
  QWidget host;
  PinBar bar(test::englishTexts(), &host);
  bar.setPins({{1, QStringLiteral("A fairly long pinned message that will not fit a narrow bar")}}, false);
  host.show();
  bar.resize(600, 30);
  test::spinEvents();
  const QString wide = bar.textLabel()->text();
  bar.resize(160, 30);
  test::spinEvents();
  // Lengths are compared, not exact texts, because how much fits depends on the font.
  EXPECT_LT(bar.textLabel()->text().size(), wide.size());
  EXPECT_TRUE(bar.textLabel()->text().endsWith(QChar(0x2026)));
}

TEST(NoticeBar, BlankHidesAndSameTextKeepsExpanded) {
  test::englishTexts();
  QWidget host;
  NoticeBar bar(test::englishTexts(), &host);
  host.resize(500, 120);
  host.show();
  // A notice of nothing but spaces counts as none.
  bar.setNotice(QStringLiteral("   "));
  EXPECT_TRUE(bar.isHidden());
  // The notice is trimmed first. The ticker then turns the line break and the tab into single
  // spaces to get one line, while the expanded label keeps them as written.
  bar.setNotice(QStringLiteral(" Line one\nline\ttwo "));
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Group Announcement"));
  EXPECT_EQ(bar.ticker()->text(), QStringLiteral("Line one line two"));
  EXPECT_EQ(bar.arrowLabel()->text(), QStringLiteral("\u25BE"));
  bar.resize(500, 40);
  click(&bar);
  EXPECT_TRUE(bar.isExpanded());
  EXPECT_EQ(bar.fullLabel()->text(), QStringLiteral("Line one\nline\ttwo"));
  EXPECT_EQ(bar.arrowLabel()->text(), QStringLiteral("\u25B4"));
  EXPECT_TRUE(bar.toolTip().isEmpty());
  // This equals the earlier notice once that is trimmed, so the bar stays open; a different text
  // closes it.
  bar.setNotice(QStringLiteral("Line one\nline\ttwo"));
  EXPECT_TRUE(bar.isExpanded());
  bar.setNotice(QStringLiteral("Another"));
  EXPECT_FALSE(bar.isExpanded());
  click(&bar, Qt::RightButton);
  EXPECT_FALSE(bar.isExpanded());
}

TEST(NoticeTicker, ScrollsOnlyWhenWiderThanItself) {
  test::englishTexts();
  QWidget host;
  NoticeTicker ticker(&host);
  host.show();
  ticker.setText(QStringLiteral("A long announcement that scrolls"));
  const int w = ticker.textWidth();
  // At exactly the text's width it still fits; one pixel less starts the scrolling.
  ticker.resize(w, 20);
  test::spinEvents();
  EXPECT_FALSE(ticker.isScrolling());
  ticker.resize(w - 1, 20);
  test::spinEvents();
  EXPECT_TRUE(ticker.isScrolling());
  // Each step moves one pixel, and a full round is the text's width plus the gap, after which the
  // offset is back at 0. No events are handled in this loop, so these calls alone move it.
  for (int i = 0; i < w + NoticeTicker::kGap; ++i) ticker.step();
  EXPECT_EQ(ticker.offset(), 0);
  ticker.step();
  EXPECT_EQ(ticker.offset(), 1);
  // Once the text fits again the scrolling stops and the offset goes back to 0, so the text isn't
  // left shifted.
  ticker.resize(w + 10, 20);
  test::spinEvents();
  EXPECT_FALSE(ticker.isScrolling());
  EXPECT_EQ(ticker.offset(), 0);
}

}  // namespace
}  // namespace pellumo::desktop
