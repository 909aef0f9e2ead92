// Stored hotkeys, which combinations qualify, and registration without an X11 connection.
#include <gtest/gtest.h>

#include <QSettings>

#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/app/shell/hotkey_actions.h"
#include "tests/desktop/app/shell/shell_test_support.h"

namespace pellumo::desktop {
namespace {

// Covers global hotkeys where no X11 connection exists: the stored combinations and their
// defaults, the rule for which combinations qualify, and the GlobalHotkeys object, whose
// registrations fail here. The stored values go through QSettings and outlive a single test, so
// the fixture resets them before and after each of its tests. applyGlobalHotkeys joins the parts
// by registering what is configured and reporting what succeeded. The id counter is shared as
// well, and the test that moves it sets it back to 0.
class GlobalHotkeySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    resetGlobalHotkeys();
  }
  void TearDown() override { resetGlobalHotkeys(); }
};

TEST_F(GlobalHotkeySettings, DefaultsEmptyChoiceAndUnusableValues) {
  EXPECT_EQ(globalHotkey(HotkeyAction::Capture), QKeySequence(QStringLiteral("Alt+A")));
  EXPECT_EQ(globalHotkey(HotkeyAction::ToggleWindow), QKeySequence(QStringLiteral("Ctrl+Alt+W")));
  // A value that is neither action gets the toggle default, not an empty sequence.
  EXPECT_EQ(defaultGlobalHotkey(static_cast<HotkeyAction>(7)), QKeySequence(QStringLiteral("Ctrl+Alt+W")));

  // A stored empty string means that no hotkey is wanted; only a missing or unusable value leads
  // to the default.
  QSettings().setValue(QStringLiteral("hotkeys/capture"), QString());
  EXPECT_TRUE(globalHotkey(HotkeyAction::Capture).isEmpty());

  // A digit, two chords, a key without a modifier and unusable text are all replaced by the
  // default when read.
  for (const char* stored : {"Ctrl+1", "Ctrl+A, Ctrl+B", "F5", "nonsense+++"}) {
    QSettings().setValue(QStringLiteral("hotkeys/capture"), QString::fromLatin1(stored));
    EXPECT_EQ(globalHotkey(HotkeyAction::Capture), QKeySequence(QStringLiteral("Alt+A"))) << stored;
  }

  // The expected text also goes through QKeySequence, so the order in which the modifiers are
  // written here does not matter.
  setGlobalHotkey(HotkeyAction::ToggleWindow, QKeySequence(QStringLiteral("Ctrl+Shift+Meta+K")));
  EXPECT_EQ(QSettings().value(QStringLiteral("hotkeys/toggle_window")).toString(),
            QKeySequence(QStringLiteral("Ctrl+Shift+Meta+K")).toString(QKeySequence::PortableText));
  EXPECT_EQ(globalHotkey(HotkeyAction::ToggleWindow), QKeySequence(QStringLiteral("Ctrl+Shift+Meta+K")));
  setGlobalHotkey(HotkeyAction::ToggleWindow, QKeySequence());
  EXPECT_TRUE(globalHotkey(HotkeyAction::ToggleWindow).isEmpty());

  // The toggle hotkey was just set to empty, so its default returns only if the reset drops that
  // choice too.
  resetGlobalHotkeys();
  EXPECT_EQ(globalHotkey(HotkeyAction::Capture), QKeySequence(QStringLiteral("Alt+A")));
  EXPECT_EQ(globalHotkey(HotkeyAction::ToggleWindow), QKeySequence(QStringLiteral("Ctrl+Alt+W")));
}

TEST_F(GlobalHotkeySettings, EnabledSwitchDefaultsOn) {
  QSettings().remove(QStringLiteral("hotkeys/enabled"));
  EXPECT_TRUE(hotkeysEnabled());
  QSettings().setValue(QStringLiteral("hotkeys/enabled"), false);
  EXPECT_FALSE(hotkeysEnabled());
  // Removed again so that the stored false does not carry over into later tests.
  QSettings().remove(QStringLiteral("hotkeys/enabled"));
}

// Valid means exactly one chord, made of a letter and at least one modifier; Shift alone is
// enough. Ctrl+1, Ctrl+F5 and Ctrl+, fail on the key, A on the missing modifier, and the pair on
// its second chord.
TEST(GlobalHotkeyRule, OneChordLetterWithModifier) {
  const std::vector<std::pair<const char*, bool>> cases{
      {"Shift+A", true}, {"Alt+A", true},  {"Ctrl+Alt+W", true}, {"Meta+Z", true}, {"A", false},
      {"Ctrl+1", false}, {"F5", false},    {"Ctrl+F5", false},   {"Ctrl+,", false}, {"Ctrl+A, Ctrl+B", false},
      {"", false}};
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(isValidGlobalHotkey(QKeySequence(QString::fromLatin1(text))), valid) << text;
}

TEST(GlobalHotkeys, WithoutX11NothingRegisters) {
  test::qtApp();  // offscreen
  GlobalHotkeys hotkeys;
  // Alt+A satisfies the rule, so the refusal comes from the missing X11 connection; F5 below
  // breaks the rule as well.
  EXPECT_FALSE(hotkeys.setHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("Alt+A"))));
  EXPECT_FALSE(hotkeys.isRegistered(HotkeyAction::Capture));
  EXPECT_FALSE(hotkeys.setHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("F5"))));
}

TEST(GlobalHotkeys, ApplyingWithoutX11ReportsNothingRegistered) {
  test::qtApp();
  GlobalHotkeys hotkeys;
  for (bool enabled : {false, true}) {
    const AppliedHotkeys applied = applyGlobalHotkeys(hotkeys, enabled);
    EXPECT_FALSE(applied.captureRegistered);
    EXPECT_FALSE(applied.toggleRegistered);
    // The shortcut stays empty even when enabled, because it is reported only for a capture key
    // that was really registered.
    EXPECT_TRUE(applied.captureShortcut.isEmpty());
  }
}

TEST(GlobalHotkeys, ToggleHidesOnlyAnActiveVisibleWindow) {
  test::qtApp();
  QWidget window;
  EXPECT_FALSE(toggleHidesWindow(window)) << "hidden";
  window.show();
  window.activateWindow();
  // Sets the active window within Qt directly, so the check does not depend on the platform
  // answering activateWindow.
  QApplication::setActiveWindow(&window);
  EXPECT_TRUE(toggleHidesWindow(window));
  window.showMinimized();
  EXPECT_FALSE(toggleHidesWindow(window));
}

TEST(GlobalHotkeys, IdsWrapAfter49151) {
  test::qtApp();
  // The counter holds the last id used: 49150 makes 49151 the next one, setHotkey uses it up
  // although the registration fails, and the following id is 1.
  hotkeys_detail::setHotkeyIdCounter(49150);
  EXPECT_EQ(hotkeys_detail::peekNextHotkeyId(), 49151);
  GlobalHotkeys hotkeys;
  (void)hotkeys.setHotkey(HotkeyAction::Capture, QKeySequence(QStringLiteral("Alt+A")));
  EXPECT_EQ(hotkeys_detail::peekNextHotkeyId(), 1);
  hotkeys_detail::setHotkeyIdCounter(0);
}

TEST(GlobalHotkeys, UnknownIdsAreSwallowed) {
  test::qtApp();
  hotkeys_detail::dispatchHotkey(123456);  // no record: nothing happens
  // The test passes if the dispatch returns at all.
  SUCCEED();
}

}  // namespace
}  // namespace pellumo::desktop
