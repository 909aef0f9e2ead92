/*
 * Checks that a wheel turn over a value control changes the value only when the user gave that
 * control the focus, and otherwise scrolls the page. ScrolledPage builds the page and a way to
 * read each control as a number; turnWheelOn() and turnWheelOverWindow() deliver the same turn by
 * two routes. The tests compare a control's value and the page's scroll position before and after
 * a turn. How the focus arrived matters as much as where it is, so the order of clicks, Tabs and
 * disabling is part of each test.
 */
#include "desktop/ui/wheel_guard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "desktop/ui/tick_slider.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// A page taller than its scrolled area, with one control of each kind at its top.
struct ScrolledPage {
  // Every control starts inside its range, such as 5 of 0..10, so that a turn in either direction
  // would show as a change. A control at its end could ignore the wheel unnoticed.
  ScrolledPage() {
    area.resize(320, 240);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* combo = new QComboBox(page);
    combo->addItems({QStringLiteral("Everyone"), QStringLiteral("Friends"), QStringLiteral("Nobody")});
    combo->setCurrentIndex(1);
    auto* spin = new QSpinBox(page);
    spin->setRange(0, 10);
    spin->setValue(5);
    auto* doubleSpin = new QDoubleSpinBox(page);
    doubleSpin->setRange(0, 10);
    doubleSpin->setValue(5);
    auto* slider = new QSlider(Qt::Horizontal, page);
    slider->setRange(0, 10);
    slider->setValue(5);
    auto* ticks = new TickSlider(page);
    ticks->setRange(0, 4);
    ticks->setValue(2);
    // The readings share one type, int. The double spin box is multiplied by ten so that a small
    // step still counts: 5.0 reads as 50 and 4.9 as 49.
    controls = {{"drop-down", combo, [combo] { return combo->currentIndex(); }},
                {"spin box", spin, [spin] { return spin->value(); }},
                {"double spin box", doubleSpin, [doubleSpin] { return int(doubleSpin->value() * 10); }},
                {"slider", slider, [slider] { return slider->value(); }},
                {"tick slider", ticks, [ticks] { return ticks->value(); }}};
    for (const Control& control : controls) layout->addWidget(control.widget);
    // The page must be taller than the area of 240, or the scroll bar would have no range and
    // could not show that the wheel reached it.
    layout->addSpacing(1200);
    // The scroll area takes ownership of the page, and with it of the controls.
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.show();
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here is only recorded.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
  }

  // The widget pointer and the one captured in the reading are borrowed; they hold only as long as
  // the page's scroll area lives.
  struct Control {
    const char* kind;
    QWidget* widget;
    std::function<int()> value;
  };
  QScrollArea area;
  QList<Control> controls;
};

// A wheel turn down over the middle of the widget, as Qt hands it on (not spontaneous).
void turnWheelOn(QWidget* widget) {
  // An angle of 120 is one notch of a common wheel, and the minus sign turns it down, towards the
  // end of the page.
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

// The same turn from the window system, which first gives the focus to a widget that takes it by wheel.
void turnWheelOverWindow(QWidget* widget) {
  QWidget* window = widget->window();
  // The window system reports a wheel turn to the window, not to a widget, so the point is mapped
  // into window coordinates and Qt finds the widget under it. The window must have been shown, or
  // it has no handle to send to.
  const QPointF at = widget->mapTo(window, QPointF(widget->width() / 2.0, widget->height() / 2.0));
  QWindowSystemInterface::handleWheelEvent(window->windowHandle(), at, window->mapToGlobal(at), QPoint(),
                                           QPoint(0, -120));
  // The turn may only be queued so far; flushing delivers it and the next call runs what it
  // posted, so the caller can check the result at once.
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
}

class WheelGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // This runs before each test on the same application, so repeated calls must not pile up
    // guards; the last test counts them.
    WheelGuard::install();
  }
};

TEST_F(WheelGuardTest, AnUnfocusedControlLeavesItsValueAndTheWheelScrollsThePage) {
  ScrolledPage page;
  // The window gave its first control the focus when it opened: not the user's choice.
  ASSERT_TRUE(page.controls.first().widget->hasFocus());
  const struct {
    const char* how;
    std::function<void(QWidget*)> turn;
  } deliveries[] = {{"handed on", turnWheelOn}, {"from the window system", turnWheelOverWindow}};
  for (const auto& delivery : deliveries) {
    for (const ScrolledPage::Control& control : page.controls) {
      // Back to the top before each turn, so that a position above 0 comes from this turn alone
      // and the control is in view again.
      page.area.verticalScrollBar()->setValue(0);
      const int before = control.value();
      delivery.turn(control.widget);
      // Both halves are needed: a guard that simply swallowed the wheel would keep the value but
      // leave the page standing still.
      EXPECT_EQ(control.value(), before) << control.kind << ", " << delivery.how;
      EXPECT_GT(page.area.verticalScrollBar()->value(), 0) << control.kind << ", " << delivery.how;
    }
  }
}

TEST_F(WheelGuardTest, AFocusedControlTakesTheWheelAndScrollBarsAlwaysDo) {
  ScrolledPage page;
  page.area.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page.area));
  // The drop-down the window focused becomes the user's with a click on it and a choice in its
  // list; the others with Tab.
  auto* combo = static_cast<QComboBox*>(page.controls.first().widget);
  ASSERT_TRUE(combo->hasFocus());
  QTest::mouseClick(combo, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([combo] { return combo->view()->isVisible(); }));
  QAbstractItemView* list = combo->view();
  QTest::qWait(QApplication::doubleClickInterval() + 50);  // the list ignores the opening click's release
  // Row 1 is the entry already chosen, so the index stays 1 and a turn down still has row 2 to go
  // to.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
  ASSERT_TRUE(QTest::qWaitFor([combo] { return !combo->view()->isVisible(); }));
  ASSERT_TRUE(combo->hasFocus());
  for (const ScrolledPage::Control& control : page.controls) {
    // StrongFocus takes Tab and clicks but not the wheel. With WheelFocus, the turn itself would
    // give the control the focus it is tested for.
    EXPECT_EQ(control.widget->focusPolicy(), Qt::StrongFocus) << control.kind;
    // Tab follows the order in which the controls were made, the same as in the list, so one press
    // leads to the next one. The drop-down comes first and has the focus already.
    if (control.widget != combo) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(control.widget->hasFocus()) << control.kind;
    page.area.verticalScrollBar()->setValue(0);
    const int before = control.value();
    turnWheelOn(control.widget);
    EXPECT_NE(control.value(), before) << control.kind;
    // The control used the turn up, so nothing was passed on to the page.
    EXPECT_EQ(page.area.verticalScrollBar()->value(), 0) << control.kind;
  }

  // The focus is still on the last control here, so the bar scrolls without having it.
  QScrollBar* bar = page.area.verticalScrollBar();
  bar->setValue(0);
  turnWheelOn(bar);
  EXPECT_GT(bar->value(), 0);
}

// Qt moves the focus on to the next control when the focused one is disabled or hidden, as Tab
// would: that is no focus the user gave.
TEST_F(WheelGuardTest, AFocusPassedOnFromADisabledOrHiddenButtonIsNotTheUsers) {
  const struct {
    const char* what;
    std::function<void(QPushButton*)> leave;
  } cases[] = {{"disabled while busy", [](QPushButton* b) { b->setEnabled(false); }},
               {"hidden once done", [](QPushButton* b) { b->hide(); }}};
  for (const auto& c : cases) {
    QScrollArea area;
    area.resize(320, 240);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* save = new QPushButton(QStringLiteral("Save"), page);
    auto* combo = new QComboBox(page);
    combo->addItems({QStringLiteral("Everyone"), QStringLiteral("Friends"), QStringLiteral("Nobody")});
    combo->setCurrentIndex(1);
    layout->addWidget(save);
    layout->addWidget(combo);
    layout->addSpacing(1200);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    // The click gives the button the focus first; without that, disabling or hiding it would pass
    // nothing on.
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(save->hasFocus()) << c.what;

    c.leave(save);
    ASSERT_TRUE(combo->hasFocus()) << c.what;
    area.verticalScrollBar()->setValue(0);
    // The drop-down does have the focus now, so hasFocus() alone cannot tell this case from a
    // user's choice.
    turnWheelOn(combo);
    EXPECT_EQ(combo->currentIndex(), 1) << c.what;
    EXPECT_GT(area.verticalScrollBar()->value(), 0) << c.what;

    // Tab, pressed by the user, still makes it theirs.
    save->setEnabled(true);
    save->show();
    save->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(save, Qt::Key_Tab);
    ASSERT_TRUE(combo->hasFocus()) << c.what;
    turnWheelOn(combo);
    // The same control on the same page now takes the turn; only the way the focus came differs
    // from the turn above.
    EXPECT_NE(combo->currentIndex(), 1) << c.what;
  }
}

TEST_F(WheelGuardTest, OutsideAScrolledAreaTheWheelIsLeftToTheParents) {
  QWidget window;
  auto* combo = new QComboBox(&window);
  combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  turnWheelOn(combo);
  // A turn down could have moved to entry 1. With no scroll area around it, the value is still
  // kept.
  EXPECT_EQ(combo->currentIndex(), 0);
  // The guard is looked for among the application's direct children, and there is one however many
  // tests have run before.
  EXPECT_EQ(QCoreApplication::instance()->findChildren<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop
