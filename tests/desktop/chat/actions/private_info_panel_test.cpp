// The one-to-one info panel: peer cell, switches that do not echo, link rows, the clear question.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "desktop/chat/actions/private_info_panel.h"
#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/toggle_switch.h"
#include "tests/desktop/chat/actions/actions_test_support.h"

namespace pellumo::desktop {
namespace {

// Builds the one-to-one info panel on its own and checks what it shows and what it asks for.
// Clicks, presses and Escape leave the panel as signals, while names, switch positions and status
// texts are pushed in through its setters. Clearing the history passes through a question that
// holds up the click until it is answered, so that test prepares the answer before it clicks.
TEST(PrivateInfoPanel, EmptyNameShowsTheDefaultAndLongNamesAreElided) {
  PrivateInfoPanel panel(QStringLiteral("s_1_2"), QStringLiteral("2"), QString(), test::englishTexts(), nullptr);
  // The name is isolated, so that it reads in its own direction in a page of either.
  const auto shown = [&panel] {
    // Checks the two isolating marks and then strips them, so the tests below compare only the
    // visible name.
    const QString text = panel.memberCell()->text();
    EXPECT_TRUE(text.startsWith(QChar(0x2068)) && text.endsWith(QChar(0x2069))) << text.toStdString();
    return text.mid(1).chopped(1);
  };
  // The last character is either the ellipsis or the final letter, depending on how wide the font
  // is. Dropping it leaves a prefix of the default name in both cases.
  EXPECT_TRUE(QStringLiteral("Tessavo User").startsWith(shown().chopped(1)));
  EXPECT_TRUE(panel.memberCell()->toolTip().contains(QStringLiteral("Tessavo User")));
  EXPECT_FALSE(panel.memberCell()->icon().isNull());
  const QString longName = QStringLiteral("Alexandra Konstantinopoulou-Whitfield");
  panel.refreshPeer(longName);
  EXPECT_NE(shown(), longName);
  EXPECT_TRUE(shown().endsWith(QChar(0x2026)));
  // The tooltip keeps the part of the name that the cell cuts off.
  EXPECT_TRUE(panel.memberCell()->toolTip().contains(QStringLiteral("Konstantinopoulou")));
}

TEST(PrivateInfoPanel, SwitchesSetByTheControllerDoNotEcho) {
  PrivateInfoPanel panel(QStringLiteral("s_1_2"), QStringLiteral("2"), QStringLiteral("Bob"), test::englishTexts(), nullptr);
  QSignalSpy patch(&panel, &PrivateInfoPanel::conversationPatchRequested);
  // Both switches are on from here without a signal. The click below therefore turns muting off,
  // which is why the reported value is false.
  panel.setSwitches(true, true);
  EXPECT_TRUE(patch.isEmpty());
  panel.muteSwitch()->click();
  ASSERT_EQ(patch.size(), 1);
  // Argument 1 names the setting and argument 2 carries its new value.
  EXPECT_EQ(patch.at(0).at(1).toString(), QStringLiteral("muted"));
  EXPECT_FALSE(patch.at(0).at(2).toBool());
}

TEST(PrivateInfoPanel, LinkRowsActivateByPressAndReportNeedsAPeer) {
  PrivateInfoPanel panel(QStringLiteral("s_1_2"), QStringLiteral("2"), QStringLiteral("Bob"), test::englishTexts(), nullptr);
  panel.resize(300, 600);
  panel.show();
  test::spinEvents();
  QSignalSpy search(&panel, &PrivateInfoPanel::historySearchRequested);
  QSignalSpy report(&panel, &PrivateInfoPanel::reportRequested);
  auto* row = panel.findChild<QWidget*>(QStringLiteral("privateInfoSearch"));
  ASSERT_NE(row, nullptr);
  // Only a press is sent, with no release, so the row has to react to the press itself.
  QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
  EXPECT_EQ(search.size(), 1);
  row->findChild<QPushButton*>(QStringLiteral("groupQrcodeButton"))->click();
  // The button inside the row leads to the same signal and adds exactly one to the count.
  EXPECT_EQ(search.size(), 2);
  panel.activateRow(QStringLiteral("privateInfoReport"));
  EXPECT_EQ(report.size(), 1);

  // With an empty peer id there is nobody to report, so the row stays silent even when activated
  // directly.
  PrivateInfoPanel noPeer(QStringLiteral("s_1_2"), QString(), QString(), test::englishTexts(), nullptr);
  QSignalSpy noReport(&noPeer, &PrivateInfoPanel::reportRequested);
  noPeer.activateRow(QStringLiteral("privateInfoReport"));
  EXPECT_TRUE(noReport.isEmpty());
}

TEST(PrivateInfoPanel, ClearingNeedsYesAndStatusLineFollowsItsText) {
  PrivateInfoPanel panel(QStringLiteral("s_1_2"), QStringLiteral("2"), QStringLiteral("Bob"), test::englishTexts(), nullptr);
  QSignalSpy clear(&panel, &PrivateInfoPanel::clearHistoryRequested);
  // Captured by reference and read only when the box is answered, so changing it between two
  // clicks changes the reply.
  QMessageBox::StandardButton answer = QMessageBox::No;
  QObject::connect(&panel, &PrivateInfoPanel::confirmationShown, &panel, [&](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    // The timer fires once the box is waiting for its answer. Without it the click below would not
    // return.
    QTimer::singleShot(0, box, [box, &answer] { box->done(answer); });
  });
  panel.clearButton()->click();
  EXPECT_TRUE(clear.isEmpty());
  answer = QMessageBox::Yes;
  // The signal comes only after Yes and carries the id of the conversation to clear.
  panel.clearButton()->click();
  ASSERT_EQ(clear.size(), 1);
  EXPECT_EQ(clear.at(0).at(0).toString(), QStringLiteral("s_1_2"));

  panel.setStatusText(QStringLiteral("Chat history cleared"), false);
  EXPECT_FALSE(panel.statusLabel()->isHidden());
  // An empty text hides the line altogether instead of leaving a blank one.
  panel.setStatusText(QString(), false);
  EXPECT_TRUE(panel.statusLabel()->isHidden());
}

TEST(PrivateInfoPanel, AFailureShowsInTheFailureColourAndASuccessInItsOwn) {
  for (const bool dark : {false, true}) {
    const ThemePalette palette = themeColor(dark);
    PrivateInfoPanel panel(QStringLiteral("s_1_2"), QStringLiteral("2"), QStringLiteral("Ann"), test::englishTexts(),
                           nullptr);
    panel.setStyleSheet(buildAppStyleSheet(palette));
    const struct {
      const char* text;
      // The order goes from failure to success and back on the same label, so a colour left over
      // from the previous status would be noticed.
      bool error;
    } shown[] = {{"Network connection failed", true}, {"Chat history cleared", false}, {"No permission", true}};
    for (const auto& status : shown) {
      panel.setStatusText(QString::fromLatin1(status.text), status.error);
      QLabel* label = panel.statusLabel();
      // The colour is read from the label's palette with the style sheet applied, and compared
      // with the theme's own values in both light and dark.
      EXPECT_EQ(label->palette().color(label->foregroundRole()), status.error ? palette.danger : palette.success)
          << status.text << (dark ? " dark" : " light");
    }
  }
}

TEST(PrivateInfoPanel, EscapeAsksToClose) {
  PrivateInfoPanel panel(QStringLiteral("s_1_2"), QStringLiteral("2"), QStringLiteral("Bob"), test::englishTexts(), nullptr);
  QSignalSpy close(&panel, &PrivateInfoPanel::closeRequested);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent straight to the panel, so the test needs neither a visible window nor keyboard focus.
  QApplication::sendEvent(&panel, &esc);
  EXPECT_EQ(close.size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop
