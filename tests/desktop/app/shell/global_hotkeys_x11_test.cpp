// Global hotkeys on a real X server: an Xvfb of this test's own, key presses injected with XTest
// from a second client, and a combination that another client holds. Skips without Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/app/shell/hotkey_actions.h"

namespace pellumo::desktop {
namespace {

// Tests global hotkeys against a running X server. The first SetUp starts Xvfb through x11App,
// points DISPLAY at it and creates the application; both then serve the tests of this process
// until it exits. OtherClient opens a second connection to the same display to press keys or hold
// combinations, and the tests watch the activated signal or the result of setHotkey. Signals
// arrive through Qt's event loop, so the tests wait for them. Server, keyboard state and settings
// are shared, so grabs and CapsLock are undone after use.
pid_t xvfbPid = 0;

void stopXvfb() {
  // The guard matters because kill with pid 0 would signal the test's own process group. waitpid
  // reaps the child, and clearing the pid makes a second call harmless.
  if (xvfbPid > 0) {
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, nullptr, 0);
    xvfbPid = 0;
  }
}

// Starts Xvfb on a free display (it picks one and reports it through -displayfd); "" on failure.
std::string startXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    // The child keeps only the write end. It stays open across exec, and its number is passed to
    // Xvfb as the descriptor to report the display on.
    close(fds[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
    // Reached only if execlp failed. _exit skips the exit handlers and the buffered output that
    // the child inherited from the test process.
    _exit(127);
  }
  // While the parent held its own write end, the read below would never see the end of the pipe if
  // Xvfb failed to start, and the test would hang.
  close(fds[1]);
  xvfbPid = pid;
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // No number means that Xvfb could not be run or ended early; the child still has to be reaped.
  if (number.empty()) {
    stopXvfb();
    return {};
  }
  std::atexit(stopXvfb);
  return ":" + number;
}

// The application on the private X server, created once per test process.
QApplication* x11App() {
  // The static is initialised once, so a failed start is remembered too: later tests skip without
  // trying again.
  static QApplication* app = []() -> QApplication* {
    const std::string display = startXvfb();
    if (display.empty()) return nullptr;
    // Both variables must be set before the QApplication is constructed, since it picks its
    // platform and display then.
    qputenv("DISPLAY", QByteArray::fromStdString(display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlive the lambda.
    static int argc = 1;
    static char arg0[] = "pellumo_x11_tests";
    static char* argv[] = {arg0, nullptr};
    auto* created = new QApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pellumo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessavo"));
    // Settings stay in the build's test folder, never in the user's.
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    // The process id keeps test programs running at the same time out of each other's settings.
    const QString dir = root + QStringLiteral("/qsettings-x11-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    // QSettings without arguments uses the native format by default; the INI format is redirected
    // as well.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    return created;
  }();
  return app;
}

// Another X client: injects keys and grabs combinations of its own.
class OtherClient {
 public:
  // Reads DISPLAY, so an OtherClient may be created only after x11App has set it.
  OtherClient() : connection_(xcb_connect(qgetenv("DISPLAY").constData(), nullptr)) {
    symbols_ = xcb_key_symbols_alloc(connection_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~OtherClient() {
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
  }

  xcb_keycode_t keycode(xcb_keysym_t keysym) {
    // The list is allocated for the caller, who frees it. The first keycode is used, or 0 if no
    // key carries the symbol.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
  }
  void key(xcb_keysym_t keysym, bool press) {
    // The server treats this input like that of a real keyboard, so key grabs react to it.
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
  }
  // Presses the modifiers and the key, then lets everything go.
  void chord(std::initializer_list<xcb_keysym_t> modifiers, xcb_keysym_t letter) {
    // Modifiers go down first, so that the press of the letter carries them in its state.
    for (xcb_keysym_t m : modifiers) key(m, true);
    key(letter, true);
    key(letter, false);
    for (xcb_keysym_t m : modifiers) key(m, false);
    syncWithServer();
  }
  bool grab(xcb_keysym_t letter, uint16_t modifiers) {
    // The checked form waits for the server's verdict; an error, as when another client holds the
    // combination, gives false. The grab sits on the root window, so it applies whichever window
    // has the focus.
    auto cookie = xcb_grab_key_checked(connection_, 1, root_, modifiers, keycode(letter), XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
  }
  void ungrab(xcb_keysym_t letter, uint16_t modifiers) {
    xcb_ungrab_key(connection_, keycode(letter), root_, modifiers);
    // Ungrabbing has no reply, so without this round trip a registration on another connection
    // could reach the server first and be refused.
    syncWithServer();
  }

 private:
  // Asks for any reply at all: once it arrives, the server has processed the earlier requests of
  // this connection. The answer itself is dropped.
  void syncWithServer() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  xcb_connection_t* connection_;
  xcb_key_symbols_t* symbols_ = nullptr;
  xcb_window_t root_ = 0;
};

constexpr xcb_keysym_t kControl = 0xffe3;
constexpr xcb_keysym_t kAlt = 0xffe9;
constexpr xcb_keysym_t kShift = 0xffe1;
constexpr xcb_keysym_t kCapsLock = 0xffe5;
// The keysym of a Latin letter is its character code, here in lower case: 0x77 is w.
constexpr xcb_keysym_t kW = 0x77;
constexpr xcb_keysym_t kK = 0x6b;
constexpr xcb_keysym_t kQ = 0x71;

class GlobalHotkeysX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (!x11App()) GTEST_SKIP() << "Xvfb is not available";
  }
};

TEST_F(GlobalHotkeysX11, RegisteredHotkeysFireOncePerPressAlsoWithCapsLock) {
  GlobalHotkeys hotkeys;
  QSignalSpy fired(&hotkeys, &GlobalHotkeys::activated);
  ASSERT_TRUE(hotkeys.setHotkey(HotkeyAction::ToggleWindow, QKeySequence(QStringLiteral("Ctrl+Alt+W"))));
  ASSERT_TRUE(hotkeys.setHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("Shift+K"))));
  EXPECT_TRUE(hotkeys.isRegistered(HotkeyAction::ToggleWindow));
  EXPECT_TRUE(hotkeys.isRegistered(HotkeyAction::Capture));

  OtherClient keyboard;
  keyboard.chord({kControl, kAlt}, kW);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() == 1; }, 3000));
  EXPECT_EQ(fired[0][0].value<HotkeyAction>(), HotkeyAction::ToggleWindow);

  keyboard.chord({kShift}, kK);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() == 2; }, 3000));
  EXPECT_EQ(fired[1][0].value<HotkeyAction>(), HotkeyAction::Capture);

  // With CapsLock on the hotkey still fires.
  keyboard.key(kCapsLock, true);
  keyboard.key(kCapsLock, false);
  // An X grab matches the exact modifier state and CapsLock adds a bit to it, so this press is
  // caught only if the hotkey is also held with that bit.
  keyboard.chord({kControl, kAlt}, kW);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() == 3; }, 3000));
  // The lock is a toggle kept by the server; a second press turns it off again for the tests that
  // follow.
  keyboard.key(kCapsLock, true);
  keyboard.key(kCapsLock, false);

  // Holding the keys (repeated presses without a release) fires once.
  keyboard.key(kShift, true);
  keyboard.key(kK, true);
  keyboard.key(kK, true);
  keyboard.key(kK, true);
  keyboard.key(kK, false);
  keyboard.key(kShift, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() == 4; }, 3000));
  // The wait above ends at the fourth signal. This pause gives signals from the repeated presses
  // time to arrive and be counted.
  QTest::qWait(200);
  EXPECT_EQ(fired.count(), 4);

  // A plain letter is not a hotkey.
  keyboard.chord({}, kK);
  QTest::qWait(200);
  EXPECT_EQ(fired.count(), 4);
}

TEST_F(GlobalHotkeysX11, CombinationHeldByAnotherClientIsNotRegistered) {
  OtherClient other;
  // Modifier 1 is Alt on this keyboard, so this is the Alt+Q requested below.
  ASSERT_TRUE(other.grab(kQ, XCB_MOD_MASK_1));
  GlobalHotkeys hotkeys;
  EXPECT_FALSE(hotkeys.setHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("Alt+Q"))));
  EXPECT_FALSE(hotkeys.isRegistered(HotkeyAction::Capture));
  other.ungrab(kQ, XCB_MOD_MASK_1);
  EXPECT_TRUE(hotkeys.setHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("Alt+Q"))));
  // While we hold it, the other client is refused in turn; released, it may take it.
  EXPECT_FALSE(other.grab(kQ, XCB_MOD_MASK_1));
  hotkeys.unregisterAll();
  EXPECT_FALSE(hotkeys.isRegistered(HotkeyAction::Capture));
  // The other client succeeds right after unregisterAll, so the release must have reached the
  // server by the time that call returns.
  EXPECT_TRUE(other.grab(kQ, XCB_MOD_MASK_1));
  other.ungrab(kQ, XCB_MOD_MASK_1);
}

TEST_F(GlobalHotkeysX11, UnregisterAllLeavesOtherOwnersAlone) {
  GlobalHotkeys first;
  GlobalHotkeys second;
  QSignalSpy firstFired(&first, &GlobalHotkeys::activated);
  QSignalSpy secondFired(&second, &GlobalHotkeys::activated);
  ASSERT_TRUE(first.setHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("Ctrl+Alt+K"))));
  ASSERT_TRUE(second.setHotkey(HotkeyAction::ToggleWindow, QKeySequence(QStringLiteral("Ctrl+Alt+W"))));
  first.unregisterAll();
  EXPECT_TRUE(second.isRegistered(HotkeyAction::ToggleWindow));

  OtherClient keyboard;
  // The released combination is pressed first, so once the second owner has fired, a leftover grab
  // of the first would have been triggered too.
  keyboard.chord({kControl, kAlt}, kK);
  keyboard.chord({kControl, kAlt}, kW);
  ASSERT_TRUE(QTest::qWaitFor([&] { return secondFired.count() == 1; }, 3000));
  QTest::qWait(200);
  EXPECT_EQ(firstFired.count(), 0);

  // Setting the same combination again takes a fresh id and still fires.
  ASSERT_TRUE(second.setHotkey(HotkeyAction::ToggleWindow, QKeySequence(QStringLiteral("Ctrl+Alt+W"))));
  keyboard.chord({kControl, kAlt}, kW);
  ASSERT_TRUE(QTest::qWaitFor([&] { return secondFired.count() == 2; }, 3000));
}

TEST_F(GlobalHotkeysX11, ApplyingRegistersTheConfiguredCombinations) {
  // Brings back Alt+A and Ctrl+Alt+W, whatever an earlier test stored.
  resetGlobalHotkeys();
  GlobalHotkeys hotkeys;
  AppliedHotkeys applied = applyGlobalHotkeys(hotkeys, true);
  EXPECT_TRUE(applied.captureRegistered);
  EXPECT_TRUE(applied.toggleRegistered);
  EXPECT_EQ(applied.captureShortcut, QKeySequence(QStringLiteral("Alt+A")));

  // Another program holds the capture combination: reported, and no shortcut in the tooltip.
  hotkeys.unregisterAll();
  OtherClient other;
  // 0x61 is the letter a, so this takes Alt+A. It works only because our own registration was
  // released just before.
  ASSERT_TRUE(other.grab(0x61, XCB_MOD_MASK_1));
  applied = applyGlobalHotkeys(hotkeys, true);
  EXPECT_FALSE(applied.captureRegistered);
  // One refused combination does not keep the other from being registered.
  EXPECT_TRUE(applied.toggleRegistered);
  EXPECT_TRUE(applied.captureShortcut.isEmpty());
  other.ungrab(0x61, XCB_MOD_MASK_1);

  // The toggle key was still held from the call before; applying with hotkeys disabled reports
  // both as unregistered.
  applied = applyGlobalHotkeys(hotkeys, false);
  EXPECT_FALSE(applied.captureRegistered);
  EXPECT_FALSE(applied.toggleRegistered);
}

TEST_F(GlobalHotkeysX11, OwnerDeletedBeforeTheQueuedCallEmitsNothing) {
  auto* hotkeys = new GlobalHotkeys;
  ASSERT_TRUE(hotkeys->setHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("Ctrl+Alt+K"))));
  int fired = 0;
  QObject::connect(hotkeys, &GlobalHotkeys::activated, [&] { ++fired; });
  OtherClient keyboard;
  keyboard.chord({kControl, kAlt}, kK);
  // chord returns only after the server has processed the press, and no event loop has run since,
  // so the owner goes while the press is still undelivered. The wait then gives it the chance to
  // arrive.
  delete hotkeys;
  QTest::qWait(300);
  EXPECT_EQ(fired, 0);
}

TEST_F(GlobalHotkeysX11, WithoutACaptureServiceTheCaptureKeyStaysFreeForOtherPrograms) {
  setGlobalHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("Ctrl+Alt+Q")));
  setGlobalHotkey(HotkeyAction::ToggleWindow, QKeySequence(QStringLiteral("Ctrl+Alt+W")));
  GlobalHotkeys hotkeys;
  OtherClient other;
  // The third argument says whether a capture service exists; without one only the toggle key is
  // registered.
  const AppliedHotkeys without = applyGlobalHotkeys(hotkeys, true, false);
  EXPECT_FALSE(without.captureRegistered);
  EXPECT_TRUE(without.captureShortcut.isEmpty());
  EXPECT_TRUE(without.toggleRegistered);
  constexpr uint16_t kControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
  // A grab from the other client is the probe for whether a combination is free. It is released at
  // once, or the next registration would be refused.
  EXPECT_TRUE(other.grab(kQ, kControlAlt)) << "the capture combination is not held";
  other.ungrab(kQ, kControlAlt);

  const AppliedHotkeys with = applyGlobalHotkeys(hotkeys, true, true);
  EXPECT_TRUE(with.captureRegistered);
  EXPECT_FALSE(other.grab(kQ, kControlAlt)) << "held once capture exists";
  hotkeys.unregisterAll();
  // The combinations stored above must not reach later tests, which share these settings.
  resetGlobalHotkeys();
}

}  // namespace
}  // namespace pellumo::desktop
