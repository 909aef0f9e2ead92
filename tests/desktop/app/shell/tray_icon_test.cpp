// Tray texts, clicks and blinking; balloons through the desktop's notification service when
// there is no notification area; the unread count on the launcher entry.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "desktop/app/shell/desktop_notifications.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/host/text_bounds.h"
#include "tests/desktop/app/app_test_support.h"
#include "tests/desktop/app/shell/fake_notification_server.h"
#include "tests/desktop/app/shell/shell_test_support.h"

namespace pellumo::desktop {
namespace {

// Drives a TrayIcon with message notices, friend requests, reminders and unread counts, then reads
// back its last balloon, tooltip, blinking state and signals. The plain tests call the click
// handlers directly and need no desktop. The TrayDesktopBus tests put a fake notification server
// on the session bus and follow a balloon out to it and a click back. Bus traffic is asynchronous,
// so those tests wait for a condition before they check. The conversation id of the last notice
// and the unread count together decide what a click on the icon opens.
MessageNotification note(qint64 count, bool mentioned = false, const QString& title = QStringLiteral("Alice")) {
  return MessageNotification{QStringLiteral("s_1_2"), title, QStringLiteral("see you at 5"), count, mentioned, false};
}

// One row of the balloon table: a notice, the detail mode and the app lock go in, the expected
// title and body come out. The name becomes part of the test's name, so it must be unique and use
// letters, digits and underscores.
struct TextCase {
  const char* name;
  MessageNotification item;
  int mode;
  bool appLocked;
  const char* title;
  const char* body;
};

class TrayTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(TrayTexts, BalloonTitleAndBody) {
  const TextCase& c = GetParam();
  TrayIcon tray(test::englishTables());
  // The callback is replaced for locked rows alone; the others run with the tray's default.
  if (c.appLocked) tray.appLocked = [] { return true; };
  tray.notifyMessages({c.item}, c.mode);
  EXPECT_EQ(tray.lastTitle(), QString::fromUtf8(c.title));
  EXPECT_EQ(tray.lastBody(), QString::fromUtf8(c.body));
  // The conversation id is kept even when the texts hide the chat, so a click can still find it.
  EXPECT_EQ(tray.lastConvId(), c.item.convId);
  EXPECT_TRUE(tray.isFlashing());
}

// Count 2 rather than 1, so the expected body also shows that a locked chat still reveals its
// number of messages.
MessageNotification lockedNote() {
  MessageNotification n = note(2);
  n.locked = true;
  return n;
}

// Mode 0 shows title and text, mode 1 the title and a count, mode 2 the program's name and a
// count. For note(3, true) in mode 0 the body gains [3] and the mention mark; a count of 1 gets no
// number. In mode 2 the mention mark disappears as well. A locked chat or a locked app turns mode
// 0 into the mode 2 texts.
INSTANTIATE_TEST_SUITE_P(
    Table, TrayTexts,
    ::testing::Values(
        TextCase{"full_single", note(1), 0, false, "Alice", "see you at 5"},
        TextCase{"full_count_and_mention", note(3, true), 0, false, "Alice",
                 "[3] [You were mentioned] see you at 5"},
        TextCase{"names_only", note(1), 1, false, "Alice", "1 new message"},
        TextCase{"no_details", note(4, true), 2, false, "Tessavo", "4 new messages"},
        TextCase{"empty_title", note(1, false, QString()), 0, false, "Tessavo", "see you at 5"},
        TextCase{"chat_locked_hides_everything", lockedNote(), 0, false, "Tessavo", "2 new messages"},
        TextCase{"app_locked_hides_everything", note(2), 0, true, "Tessavo", "2 new messages"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TrayIcon, ToolTipMenuAndUnreadCount) {
  TrayIcon tray(test::englishTables());
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Tessavo"));
  const QList<QAction*> actions = tray.menu()->actions();
  // The separator is an action too, hence three entries for two commands.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Open Tessavo"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("Quit Tessavo"));
  QSignalSpy show(&tray, &TrayIcon::showRequested);
  QSignalSpy quit(&tray, &TrayIcon::quitRequested);
  actions[0]->trigger();
  actions[2]->trigger();
  EXPECT_EQ(show.count(), 1);
  EXPECT_EQ(quit.count(), 1);

  // The tooltip caps the number: 150 reads as 99+, while 7 is shown as it is.
  tray.setUnreadCount(150);
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Tessavo · 99+ unread"));
  tray.setUnreadCount(7);
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Tessavo · 7 unread"));
  tray.notifyMessages({note(1)}, 0);
  ASSERT_TRUE(tray.isFlashing());
  // Reaching zero unread also ends the blinking and puts its phase back to off, so the icon can't
  // be left in the hidden step.
  tray.setUnreadCount(0);
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Tessavo"));
  EXPECT_FALSE(tray.isFlashing());
  EXPECT_FALSE(tray.flashOn());
}

// A notice shows a bounded prefix of names and texts from outside, whatever their length.
TEST(TrayIcon, NoticesTakeABoundedPrefix) {
  TrayIcon tray(test::englishTables());
  // 1 << 20 is 1048576 characters.
  const QString megabyte(1 << 20, u'x');
  tray.notifyMessages({MessageNotification{QStringLiteral("s_1_2"), megabyte, megabyte, 1, false, false}}, 0);
  EXPECT_EQ(tray.lastTitle(), QString(kLineTextLimit, u'x'));
  EXPECT_EQ(tray.lastBody(), QString(kLineTextLimit, u'x'));
  // The limit applies to the message text before the count is put in front, so this body is four
  // characters longer than kLineTextLimit.
  EXPECT_EQ(messageNotificationBody(MessageNotification{QStringLiteral("s_1_2"), QString(), megabyte, 2, false, false},
                                    true, test::englishTables()),
            QStringLiteral("[2] ") + QString(kLineTextLimit, u'x'));
  tray.showNotification(QStringLiteral("s_1_2"), megabyte, megabyte);
  EXPECT_EQ(tray.lastBody().size(), kLineTextLimit);
}

TEST(TrayIcon, FriendRequestTexts) {
  TrayIcon tray(test::englishTables());
  // Leaves a conversation id behind, so the empty id checked below shows that a friend request
  // clears it.
  tray.notifyMessages({note(1)}, 0);
  // An empty name falls back to a generic one instead of leaving a gap in the sentence.
  tray.notifyFriendRequest(QString(), 0);
  EXPECT_EQ(tray.lastTitle(), QStringLiteral("New friends"));
  EXPECT_EQ(tray.lastBody(), QStringLiteral("Tessavo User wants to add you as a friend"));
  EXPECT_TRUE(tray.lastConvId().isEmpty());
  // Mode 2 hides the name and the kind of event; without a count argument the request counts as
  // one.
  tray.notifyFriendRequest(QStringLiteral("Bob"), 2);
  EXPECT_EQ(tray.lastTitle(), QStringLiteral("Tessavo"));
  EXPECT_EQ(tray.lastBody(), QStringLiteral("1 new message"));
}

// A burst of requests is one balloon that counts them, in every detail mode.
TEST(TrayIcon, FriendRequestBurstIsOneCountingBalloon) {
  TrayIcon tray(test::englishTables());
  // Modes 0 and 1 give friend requests the same text, unlike messages. The number appears from 2
  // upwards and is not capped: 10000 is written out in full.
  const struct {
    int mode;
    int count;
    QString title;
    QString body;
  } cases[] = {
      {0, 1, QStringLiteral("New friends"), QStringLiteral("Bob wants to add you as a friend")},
      {0, 93, QStringLiteral("New friends"), QStringLiteral("[93] Bob wants to add you as a friend")},
      {1, 10000, QStringLiteral("New friends"), QStringLiteral("[10000] Bob wants to add you as a friend")},
      {2, 10000, QStringLiteral("Tessavo"), QStringLiteral("10000 new messages")},
  };
  for (const auto& c : cases) {
    // One tray serves all rows, so the balloons are counted as a difference.
    const int before = tray.balloonsShown();
    tray.notifyFriendRequest(QStringLiteral("Bob"), c.mode, c.count);
    EXPECT_EQ(tray.balloonsShown(), before + 1) << c.count;
    EXPECT_EQ(tray.lastTitle(), c.title) << c.count;
    EXPECT_EQ(tray.lastBody(), c.body) << c.count;
  }
}

TEST(TrayIcon, ClicksOpenTheLastConversationOnlyWhileUnread) {
  TrayIcon tray(test::englishTables());
  QSignalSpy show(&tray, &TrayIcon::showRequested);
  QSignalSpy open(&tray, &TrayIcon::conversationRequested);
  tray.notifyMessages({note(1)}, 0);
  // The unread count is still 0, so the click asks for the window although a conversation id is
  // known.
  tray.onActivated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(show.count(), 1) << "nothing unread yet";
  tray.notifyMessages({note(1)}, 0);
  tray.setUnreadCount(3);
  // A right click belongs to the menu: it opens no conversation and leaves the icon blinking.
  tray.onActivated(QSystemTrayIcon::Context);
  EXPECT_EQ(open.count(), 0);
  EXPECT_TRUE(tray.isFlashing());
  tray.onActivated(QSystemTrayIcon::DoubleClick);
  ASSERT_EQ(open.count(), 1);
  EXPECT_EQ(open[0][0].toString(), QStringLiteral("s_1_2"));
  EXPECT_FALSE(tray.isFlashing());

  // Three messages are still unread here, but the request cleared the conversation id, so the icon
  // click falls back to showing the window.
  tray.notifyFriendRequest(QStringLiteral("Bob"), 0);
  tray.onActivated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(show.count(), 2) << "after a friend request only the window";
  tray.onMessageClicked();
  EXPECT_EQ(open.count(), 1);

  // With nothing unread an icon click would not open a chat, but a click on the reminder's balloon
  // still opens g_7: the balloon goes by its own conversation.
  tray.setUnreadCount(0);
  tray.showNotification(QStringLiteral("g_7"), QStringLiteral("Message Reminder"), QStringLiteral("call mum"));
  EXPECT_FALSE(tray.isFlashing()) << "reminders do not blink";
  tray.onMessageClicked();
  ASSERT_EQ(open.count(), 2);
  EXPECT_EQ(open[1][0].toString(), QStringLiteral("g_7"));
}

TEST(TrayIcon, BlinkingKeepsItsPhaseAcrossNotifications) {
  TrayIcon tray(test::englishTables());
  tray.notifyMessages({note(1)}, 0);
  // Blinking begins with flashOn() false, so the test has to wait for the first timer step.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray.flashOn(); }, 3000)) << "the first step hides the logo";
  // A second notice while blinking must not restart the cycle; otherwise a steady stream of
  // messages would keep the icon in its first phase.
  tray.notifyMessages({note(2)}, 0);
  EXPECT_TRUE(tray.flashOn());
  tray.stopFlashing();
  EXPECT_FALSE(tray.flashOn());
  EXPECT_FALSE(tray.isFlashing());
}

// Needs a session bus and skips without one. The application is created before the bus is asked
// for, and the fake server must be running before a test makes a tray or a notifier.
class TrayDesktopBus : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTables();
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    ASSERT_TRUE(server.start());
  }
  test::FakeNotificationServer server;
};

TEST_F(TrayDesktopBus, BalloonsGoToTheNotificationServiceAndClicksOpenTheConversation) {
  // The test holds only where no tray area exists, since that is when balloons take the
  // notification service.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  TrayIcon tray(test::englishTables());
  ASSERT_NE(tray.desktopNotifications(), nullptr);
  QSignalSpy open(&tray, &TrayIcon::conversationRequested);

  tray.notifyMessages({MessageNotification{QStringLiteral("g_9"), QStringLiteral("Team <b>A</b>"),
                                           QStringLiteral("1 < 2 & <i>x</i>"), 1, false, false}},
                      0);
  // Two things must have happened: the server got the call, and its reply with the id came back.
  // Without the id the click below would have nothing to name.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 1 && tray.desktopNotifications()->currentId() != 0; }));
  const auto first = server.calls[0];
  EXPECT_EQ(first.app, QCoreApplication::applicationName());
  // The title goes out unchanged, while the body is escaped because notification services may read
  // markup there.
  EXPECT_EQ(first.summary, QStringLiteral("Team <b>A</b>"));
  EXPECT_EQ(first.body, QStringLiteral("1 &lt; 2 &amp; &lt;i&gt;x&lt;/i&gt;")) << "user text never as markup";
  EXPECT_EQ(first.timeout, 10000);
  EXPECT_TRUE(first.actions.contains(QStringLiteral("default")));
  EXPECT_EQ(first.replaces, 0u);

  ASSERT_TRUE(server.click(tray.desktopNotifications()->currentId()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return open.count() == 1; }));
  EXPECT_EQ(open[0][0].toString(), QStringLiteral("g_9"));

  // A click on a notification we did not send does nothing.
  ASSERT_TRUE(server.click(9999));
  // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
  // signal time to arrive.
  QTest::qWait(100);
  EXPECT_EQ(open.count(), 1);

  // The next balloon replaces the shown one.
  tray.notifyFriendRequest(QStringLiteral("Bob"), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 2; }));
  // The first call sent 0 for a new balloon; this one names the balloon to take over.
  EXPECT_EQ(server.calls[1].replaces, tray.desktopNotifications()->currentId());
  EXPECT_EQ(server.calls[1].summary, QStringLiteral("New friends"));
}

// The program's log speaks English whatever the interface language.
TEST_F(TrayDesktopBus, AnUndeliveredNotificationIsLoggedInEnglish) {
  server.refuse = true;
  // Capturing starts before the notification is sent, so the log line can't be missed.
  const test::LogCapture log;
  DesktopNotifications notifications;
  notifications.show(QStringLiteral("Ann"), QStringLiteral("hello"), 1000);
  ASSERT_TRUE(QTest::qWaitFor([] {
    return test::LogCapture::lines().join(u'\n').contains(QStringLiteral("not delivered"));
  }));
  for (const QString& line : test::LogCapture::lines()) {
    if (!line.contains(QStringLiteral("not delivered"))) continue;
    EXPECT_TRUE(line.startsWith(QStringLiteral("a desktop notification was not delivered: "))) << line.toStdString();
    // Latin-1 and UTF-8 give the same bytes only for ASCII: é is one byte in the first and two in
    // the second.
    EXPECT_EQ(line.toLatin1(), line.toUtf8()) << "only plain ASCII: " << line.toStdString();
  }
}

// A desktop whose notification service refuses every notification: the log says so once per change
// of state, not once per notification.
TEST_F(TrayDesktopBus, UndeliveredNotificationsAreLoggedOncePerChangeOfState) {
  const test::LogCapture log;
  DesktopNotifications notifications;
  // Counts over the whole captured log, so the expected totals grow with each round.
  const auto said = [](const char* text) {
    int n = 0;
    for (const QString& line : test::LogCapture::lines()) n += line.contains(QLatin1String(text)) ? 1 : 0;
    return n;
  };
  // Each round sends five refused notifications and one accepted, and adds one line of each kind.
  // The second round shows that a success rearms the warning: the totals go from 1 to 2, not from
  // 5 to 10.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    server.refuse = true;
    const qsizetype before = server.calls.size();
    for (int i = 0; i < 5; ++i) notifications.show(QStringLiteral("Ann"), QStringLiteral("hello"), 1000);
    // All five calls must have reached the server before refuse is switched off, or the late ones
    // would be accepted. Refused calls are counted too, so before is 0 in the first round and 6 in
    // the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == before + 5; }));
    server.refuse = false;
    notifications.show(QStringLiteral("Ann"), QStringLiteral("hello"), 1000);
    // Answers come in order: once delivery is told to work again, every refusal was handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return said("delivered again") == round; }));
    EXPECT_EQ(said("not delivered"), round);
  }
}

TEST_F(TrayDesktopBus, UnreadCountReachesTheLauncherEntry) {
  // Listening starts before the tray exists, because a bus signal sent earlier is not repeated.
  ASSERT_TRUE(server.listenForLauncher());
  {
    TrayIcon tray(test::englishTables());
    tray.setUnreadCount(150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.launcherUpdates.size() == 1; }));
    EXPECT_EQ(server.launcherUpdates[0].first, QStringLiteral("application://tessavo.desktop"));
    // The launcher gets the true number, 150, where the tooltip would say 99+.
    EXPECT_EQ(server.launcherUpdates[0].second.value(QStringLiteral("count")).toLongLong(), 150);
    EXPECT_TRUE(server.launcherUpdates[0].second.value(QStringLiteral("count-visible")).toBool());
  }
  // Deleting the tray (logout) clears the badge.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.launcherUpdates.size() == 2; }));
  // The badge is cleared by a second update with count 0 that also switches its visibility off.
  EXPECT_EQ(server.launcherUpdates[1].second.value(QStringLiteral("count")).toLongLong(), 0);
  EXPECT_FALSE(server.launcherUpdates[1].second.value(QStringLiteral("count-visible")).toBool());
}

}  // namespace
}  // namespace pellumo::desktop
