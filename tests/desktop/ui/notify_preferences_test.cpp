/*
 * Checks the notification and discover switches and the notification detail mode against the
 * QSettings values behind them. A table pairs a settings key with the free functions that read and
 * write it, so that one loop covers the switches, while the detail mode has tests of its own for
 * its two keys. The store outlives a single test, so the fixture clears both groups before and
 * after each one.
 */
#include "desktop/ui/notify_preferences.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class NotifyPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    clear();
  }
  void TearDown() override { clear(); }
  // Removing a group name also removes the keys below it, so "notify" takes notify/enabled and
  // notify/detail with it. Being static, it can also run between the cases of a test.
  static void clear() {
    QSettings settings;
    settings.remove(QStringLiteral("notify"));
    settings.remove(QStringLiteral("discover"));
  }
};

struct Switch {
  const char* key;
  bool (*read)();
  void (*write)(bool);
};

// A switch added here joins the default and the isolation test: it has to read true with nothing
// stored, and its key has to lie in a group that clear() removes.
const Switch kSwitches[] = {
    {"notify/enabled", notificationsEnabled, setNotificationsEnabled},
    {"notify/sound", messageSoundEnabled, setMessageSoundEnabled},
    {"notify/call_sound", callRingtoneEnabled, setCallRingtoneEnabled},
    {"discover/moments_dot", momentsDotEnabled, setMomentsDotEnabled},
    {"discover/moments_notice_dot", momentsNoticeDotEnabled, setMomentsNoticeDotEnabled},
};

TEST_F(NotifyPreferencesTest, EverythingIsOnWithNothingStored) {
  for (const Switch& s : kSwitches) EXPECT_TRUE(s.read()) << s.key;
  EXPECT_EQ(notificationDetailMode(), 0);
}

TEST_F(NotifyPreferencesTest, EachSwitchIsStoredUnderItsOwnKey) {
  for (const Switch& s : kSwitches) {
    SCOPED_TRACE(s.key);
    s.write(false);
    EXPECT_FALSE(s.read());
    // Reads the raw value, since a getter and a setter that shared a wrong key would still agree
    // with each other.
    EXPECT_EQ(QSettings().value(QLatin1String(s.key)), QVariant(false));
    for (const Switch& other : kSwitches) {
      // Compares pointers, not text, which is enough because both loops walk the same array.
      if (other.key != s.key) {
        EXPECT_TRUE(other.read()) << other.key;
      }
    }
    // Puts the all-on state back that the next round expects of the other switches.
    s.write(true);
    EXPECT_EQ(QSettings().value(QLatin1String(s.key)), QVariant(true));
  }
}

// A present new key decides alone: {2, false} gives 2 where the old key would give 1, and the
// out-of-range 5 gives 0 without falling back to the old key.
TEST_F(NotifyPreferencesTest, DetailModeReadsTheNewKeyThenTheOldOne) {
  struct Case {
    QVariant detail;  // invalid: absent
    QVariant preview;
    int mode;
  } cases[] = {
      {QVariant(), QVariant(), 0},     {QVariant(), false, 1},  {QVariant(), true, 0},
      {1, QVariant(), 1},              {2, false, 2},           {0, false, 0},
      {5, false, 0},                   {-1, QVariant(), 0},     {"two", false, 0},
  };
  for (const Case& c : cases) {
    clear();
    QSettings settings;
    if (c.detail.isValid()) settings.setValue("notify/detail", c.detail);
    if (c.preview.isValid()) settings.setValue("notify/preview", c.preview);
    settings.sync();
    EXPECT_EQ(notificationDetailMode(), c.mode) << c.detail.toString().toStdString() << " / "
                                                << c.preview.toString().toStdString();
  }
}

// The old key holds just on or off, so modes 1 and 2 both store false there and notify/detail
// alone tells them apart.
TEST_F(NotifyPreferencesTest, WritingTheDetailModeKeepsTheOldKeyInStep) {
  setNotificationDetailMode(2);
  EXPECT_EQ(QSettings().value("notify/detail").toInt(), 2);
  EXPECT_EQ(QSettings().value("notify/preview"), QVariant(false));
  EXPECT_EQ(notificationDetailMode(), 2);
  setNotificationDetailMode(0);
  EXPECT_EQ(QSettings().value("notify/preview"), QVariant(true));
  setNotificationDetailMode(1);
  EXPECT_EQ(QSettings().value("notify/preview"), QVariant(false));
  EXPECT_EQ(notificationDetailMode(), 1);
}

TEST_F(NotifyPreferencesTest, SystemNotificationPageIsNotAvailableHere) {
  EXPECT_FALSE(canOpenSystemNotificationSettings());
  EXPECT_FALSE(openSystemNotificationSettings());
}

}  // namespace
}  // namespace pellumo::desktop
