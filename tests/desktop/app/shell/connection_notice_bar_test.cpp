// The connection notice: which states show, and the two-second grace of connecting and logging in.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "desktop/ui/connection_notice_bar.h"
#include "tests/desktop/app/shell/shell_test_support.h"

namespace pellumo::desktop {
namespace {

// Checks when the connection notice appears, what it says and whether its delay is running. Each
// table case plays its steps in order on one bar, so a step starts from the state that the earlier
// ones left. State steps go through setState, while kElapse ends the delay by hand, which lets the
// table run without waiting. The two tests after the table cover the bar as constructed and one
// run of the real timer.
constexpr int kElapse = -1;  // the 2000 ms delay runs out

struct Step {
  int event;             // a connection state, or kElapse
  const char* shownKey;  // the notice on screen afterwards; "" when the bar is hidden
  bool pending;          // whether the delay is running afterwards
};

// The name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
struct TimingCase {
  const char* name;
  std::vector<Step> steps;
};

class ConnectionNoticeTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ConnectionNoticeTiming, FollowsTheStates) {
  test::englishTables();
  QWidget parent;
  ConnectionNoticeBar bar(test::englishTables(), &parent);
  parent.show();
  int index = 0;
  for (const Step& step : GetParam().steps) {
    if (step.event == kElapse) {
      // A delay that was already stopped cannot run out, so kElapse then does nothing, as in the
      // last step of quick_connect_never_shows.
      if (bar.delayTimer()->isActive()) {
        // A single-shot timer is inactive once it fires; stopping it first gives showNotice the
        // same situation.
        bar.delayTimer()->stop();
        bar.showNotice();
      }
    } else {
      bar.setState(step.event);
    }
    const QString key = QString::fromLatin1(step.shownKey);
    SCOPED_TRACE(::testing::Message() << "step " << index++);
    EXPECT_EQ(!bar.isHidden(), !key.isEmpty());
    if (!key.isEmpty()) {
      EXPECT_EQ(bar.text(), test::englishTables().tr(key));
      EXPECT_EQ(bar.accessibleName(), bar.text());
    }
    // Checked for hidden bars too, since this tells a bar waiting to show from an idle one.
    EXPECT_EQ(bar.delayTimer()->isActive(), step.pending);
  }
}

// States 1 and 5 show at once; 2 and 3 wait unless a notice is already up; 0, 4, 6, 7 and 99 hide
// the bar. In slow_connect, 2 starts the delay, its end shows conn.connecting, 3 replaces the text
// without a new delay and 4 hides it.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionNoticeTiming,
    ::testing::Values(
        TimingCase{"quick_connect_never_shows", {{2, "", true}, {3, "", true}, {4, "", false}, {kElapse, "", false}}},
        TimingCase{"slow_connect_shows_then_replaces",
                   {{2, "", true}, {kElapse, "conn.connecting", false}, {3, "conn.authenticating", false},
                    {4, "", false}}},
        TimingCase{"run_keeps_first_start_and_newest_key",
                   {{2, "", true}, {3, "", true}, {kElapse, "conn.authenticating", false}}},
        TimingCase{"waiting_network_at_once_stops_delay",
                   {{2, "", true}, {1, "conn.waiting_network", false}, {2, "conn.connecting", false}}},
        TimingCase{"backoff_at_once", {{5, "conn.reconnecting", false}, {3, "conn.authenticating", false}}},
        TimingCase{"stateless_values_hide", {{5, "conn.reconnecting", false}, {6, "", false}, {7, "", false},
                                            {0, "", false}, {99, "", false}}},
        TimingCase{"pending_dropped_by_idle", {{3, "", true}, {0, "", false}, {kElapse, "", false}}}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(ConnectionNoticeBar, StartsHiddenWithItsStyleNameAndDelay) {
  ConnectionNoticeBar bar(test::englishTables());
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.objectName(), QStringLiteral("connNotice"));
  EXPECT_TRUE(bar.wordWrap());
  EXPECT_EQ(bar.delayTimer()->interval(), 2000);
  EXPECT_TRUE(bar.delayTimer()->isSingleShot());
}

TEST(ConnectionNoticeBar, RealDelayShowsTheNotice) {
  test::englishTables();
  QWidget parent;
  ConnectionNoticeBar bar(test::englishTables(), &parent);
  parent.show();
  // Shortened before setState(2) starts the timer, so the test need not sit through 2000 ms.
  bar.delayTimer()->setInterval(20);
  bar.setState(2);
  EXPECT_TRUE(bar.isHidden());
  // Polls for up to 200 * 10 ms, about two seconds, and stops as soon as the bar shows.
  for (int i = 0; i < 200 && bar.isHidden(); ++i) QTest::qWait(10);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.text(), QStringLiteral("Connecting…"));
}

}  // namespace
}  // namespace pellumo::desktop
