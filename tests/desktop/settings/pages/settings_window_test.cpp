// The settings window and its sections: window geometry and tabs, the about page's help link, the
// general and notification panes, storage figures and clearing, and the shortcut editors.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "desktop/settings/hotkey_settings.h"
#include "desktop/settings/legal_links.h"
#include "desktop/settings/local_preferences.h"
#include "desktop/settings/pages/about_page.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/settings_window.h"
#include "desktop/settings/pages/shortcuts_section.h"
#include "desktop/settings/pages/storage_section.h"
#include "desktop/settings/storage_preferences.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/general_settings.h"
#include "desktop/ui/general_settings_values.h"
#include "desktop/ui/notify_preferences.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/toggle_switch.h"
#include "tests/desktop/settings/pages/settings_pages_test_support.h"

namespace pellumo::desktop::test {
namespace {

using SettingsWindowTest = SettingsPagesTest;
using GeneralPaneTest = SettingsPagesTest;
using StorageSectionTest = SettingsPagesTest;
using ShortcutsSectionTest = SettingsPagesTest;

// Checks the settings window, the About page and the panes for general settings, notifications,
// storage and shortcuts by working their controls and reading back texts, stored settings and
// requests. The suite names are aliases of one fixture, so they share its setup and its cleared
// settings. Questions and message boxes are replaced by handlers that record the text and answer
// at once. Signal spies are attached before the action they watch, and background work such as
// folder measuring is awaited through them or by polling.
const QByteArray kSettingsJson =
    R"({"version":4,"settings":{"theme":"dark","chat_font_size":"large","conv_list_mode":"compact",)"
    R"("desktop_translation_target":"fr","emoji_autoplay":true}})";

TEST_F(SettingsWindowTest, GeometryTabsAndOpening) {
  loadProfile();
  SettingsWindow window(profile.get(), i18n());
  EXPECT_EQ(window.height(), 560);
  // The side column fits its contents within 160 to 240, and the page beside it has a fixed 480,
  // so the window is between 640 and 720 wide.
  EXPECT_EQ(window.width(), window.sideColumn()->width() + 480);
  EXPECT_GE(window.sideColumn()->width(), 160);
  EXPECT_LE(window.sideColumn()->width(), 240);
  EXPECT_EQ(window.tabTitles(), (QStringList{tr("settings.tab_account"), tr("me.general"), tr("shortcuts.title"),
                                              tr("settings.tab_notify"), tr("me.about")}));
  EXPECT_EQ(window.currentTab(), 0);
  EXPECT_EQ(window.accountTexts().at(0), QStringLiteral("Ann Lee"));

  QSignalSpy shown(&window, &SettingsWindow::tabShown);
  window.openTab(3);
  // Opening the tab already shown announces it again, so listeners can refresh; hence two signals
  // for two calls.
  window.openTab(3);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown.at(1).at(0).toInt(), 3);
  EXPECT_TRUE(window.isVisible());
  // The five tabs have indexes 0 to 4. An index beyond them changes nothing and announces nothing.
  window.openTab(7);
  EXPECT_EQ(window.currentTab(), 3);
  EXPECT_EQ(shown.size(), 2);

  QSignalSpy logouts(&window, &SettingsWindow::logoutRequested);
  window.logoutButton()->click();
  EXPECT_EQ(logouts.size(), 1);
  // The title strip is 40 pixels high counted from 0, so 39 is its last row and 40 lies just
  // outside.
  EXPECT_FALSE(isInTitleStrip(QPoint(10, 40)));
  EXPECT_TRUE(isInTitleStrip(QPoint(10, 39)));
}

// A click on the empty part of the tab list below the last tab leaves the shown tab highlighted.
TEST_F(SettingsWindowTest, AClickBelowTheTabsKeepsTheShownTabHighlighted) {
  loadProfile();
  SettingsWindow window(profile.get(), i18n());
  // Shown so that the list is laid out and the item rectangles read below are real.
  window.show();
  window.openTab(2);
  QListWidget* tabs = window.sideColumn()->findChild<QListWidget*>();
  ASSERT_NE(tabs, nullptr);
  const QRect last = tabs->visualItemRect(tabs->item(tabs->count() - 1));
  const QPoint below(last.center().x(), last.bottom() + 20);
  // These two checks make sure the click lands inside the list yet on no item. If the window
  // became shorter or gained tabs, the test would stop here instead of passing for the wrong
  // reason.
  ASSERT_LT(below.y(), tabs->viewport()->height());
  ASSERT_EQ(tabs->itemAt(below), nullptr);
  QTest::mouseClick(tabs->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(window.currentTab(), 2);
  // Checked besides the current tab, because the page could stay the same while the list loses its
  // highlight.
  ASSERT_EQ(tabs->selectedItems().size(), 1);
  EXPECT_EQ(tabs->row(tabs->selectedItems().constFirst()), 2);
}

// Every line of the page speaks the interface language, the maker's notice too.
TEST_F(SettingsWindowTest, AboutCopyrightLineIsTranslated) {
  for (const char* language : {"de", "en"}) {
    const I18n& texts = translationTables(language);
    AboutPage about(texts);
    QStringList lines;
    for (const QLabel* label : about.findChildren<QLabel*>()) lines << label->text();
    EXPECT_TRUE(lines.contains(texts.tr(QStringLiteral("about.copyright")))) << language;
  }
  // The loop compares the page with the table, which would also agree if the German entry were
  // missing and both fell back alike. The literal text rules that out.
  EXPECT_EQ(translationTables("de").tr(QStringLiteral("about.copyright")),
            QString::fromUtf8("Copyright © 2026 Pellumo. Alle Rechte vorbehalten."));
}

TEST_F(SettingsWindowTest, AddToTabStacksInOrderAndHonoursTheWidgetsStretch) {
  SettingsWindow window(profile.get(), i18n());
  auto* first = new QLabel(QStringLiteral("first"));
  auto* tall = new QLabel(QStringLiteral("tall"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // The stretch travels in the widget's own size policy, so addToTab() needs no extra argument for
  // it.
  policy.setVerticalStretch(100);
  tall->setSizePolicy(policy);
  window.addToTab(4, first);
  window.addToTab(4, tall);
  // There is no tab 5, and the null widget on the next line has nothing to add; both calls must be
  // harmless. The label has the window as its parent, so it is freed even though no page takes it.
  window.addToTab(5, new QLabel(&window));
  window.addToTab(1, nullptr);
  // The page has to be visible and laid out before positions and heights mean anything.
  window.openTab(4);
  QCoreApplication::processEvents();
  auto* page = first->parentWidget();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(tall->parentWidget(), page);
  EXPECT_LT(first->y(), tall->y());
  // The stretch of 100 out-weighs the page's trailing stretch of 1.
  EXPECT_GT(tall->height(), page->height() / 2);
}

TEST_F(SettingsWindowTest, AboutHelpOpensTheHelpDocumentInTheLanguageAndTheme) {
  const I18n& japanese = translationTables("ja");
  // Stored before the click that builds the address, so the theme in the query can be traced back
  // to the preference.
  saveThemePreference(ThemePreference::Dark);
  AboutPage about(japanese);
  QList<QUrl> opened;
  about.legalLinks()->setOpener([&opened](const QUrl& url) { opened << url; });
  // Without a base address there is nothing to open, so the first click must not reach the opener.
  about.helpButton()->click();
  EXPECT_TRUE(opened.isEmpty());
  about.legalLinks()->setBaseUrl(QUrl(QStringLiteral("https://api.example.com")));
  about.helpButton()->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.at(0).path(), QStringLiteral("/v1/legal/help"));
  const QUrlQuery query(opened.at(0));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("lang")), QStringLiteral("ja"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("theme")), QStringLiteral("dark"));

  about.setUpdateStatus(QStringLiteral("Checking"));
  EXPECT_EQ(about.updateStatus(), QStringLiteral("Checking"));
  about.setUpdateStatus(QString());
  EXPECT_TRUE(about.updateStatus().isEmpty());
  // When the application has no version set, as may be the case in a test binary, the page shows a
  // built-in one. The literal here has to follow that fallback.
  EXPECT_TRUE(about.versionText().contains(QCoreApplication::applicationVersion().isEmpty()
                                               ? QStringLiteral("0.1.16")
                                               : QCoreApplication::applicationVersion()));
}

TEST_F(GeneralPaneTest, RefillsSendNothingAndTheSliderSendsOnRelease) {
  peer.route("GET", "/v1/users/me/settings", ok(kSettingsJson));
  GeneralSettings settings(*api);
  MeDetail detail(profile.get(), devices.get(), i18n());
  detail.setGeneralSettings(&settings);
  // Not loaded yet: the server-backed controls wait.
  EXPECT_FALSE(detail.themeSelector()->isEnabled());
  // Loading fills the controls from the server. Each control changes its value in the process, and
  // that must not be taken for a choice by the user and sent back.
  settings.load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return settings.isLoaded(); }));
  EXPECT_TRUE(detail.themeSelector()->isEnabled());
  EXPECT_EQ(detail.selectedTheme(), ThemePreference::Dark);
  // The slider's positions follow the sizes, with "large" at 2 and "small" at 0.
  EXPECT_EQ(detail.fontSlider()->value(), 2);
  settle();
  ASSERT_EQ(realRequests().size(), 1);  // the load only: refilling the controls sent nothing

  peer.clearRequests();
  peer.route("PUT", "/v1/users/me/settings", ok(R"({"version":5,"settings":{"theme":"dark","chat_font_size":"small"}})"));
  QSlider* slider = detail.fontSlider();
  // Holds the handle as a drag would. The slider passes from 2 over 1 to 0, and nothing may be
  // sent until it is released.
  slider->setSliderDown(true);
  slider->setSliderPosition(1);
  slider->setSliderPosition(0);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
  slider->setSliderDown(false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/users/me/settings").isEmpty(); }));
  // Settling again after the first PUT gives a second one time to turn up before they are counted.
  settle();
  const QList<PeerRequest> puts = peer.requestsTo("/v1/users/me/settings");
  ASSERT_EQ(puts.size(), 1);
  // The body carries the final position, 0, and not the 1 passed on the way.
  EXPECT_TRUE(puts.at(0).body.contains("\"chat_font_size\":\"small\""));
}

TEST_F(GeneralPaneTest, FollowSystemForgetsTheLanguageAndMarksTheChoice) {
  // Stored before the pane is built, because the selector takes its starting entry from this
  // setting.
  QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("de"));
  MeDetail detail(profile.get(), devices.get(), i18n());
  QComboBox* languages = detail.languageSelector();
  EXPECT_EQ(languages->currentData().toString(), QStringLiteral("de"));
  EXPECT_EQ(languages->itemText(languages->findData(QStringLiteral("de"))), languageDisplayName(QStringLiteral("de")));
  int asked = 0;
  // Answers the restart question with no and counts how often it is put.
  detail.languageRestartAnswer = [&asked] {
    ++asked;
    return false;
  };
  QSignalSpy relaunches(&detail, &MeDetail::relaunchRequested);
  // The first entry follows the system instead of naming a language.
  languages->setCurrentIndex(0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(relaunches.size(), 0);
  // The choice is kept although the restart was declined: the stored language is removed, and the
  // flag below records that the user made a choice.
  EXPECT_FALSE(QSettings().contains(QStringLiteral("ui/language")));
  EXPECT_TRUE(QSettings().value(QStringLiteral("ui/language_manual")).toBool());
}

TEST_F(GeneralPaneTest, LaunchAtLoginFailureResetsTheSwitchAndSaysSo) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  // A file where the autostart folder belongs: the entry cannot be written.
  QFile blocker(config.filePath(QStringLiteral("autostart")));
  // The file only has to exist. A folder cannot be created where a file of the same name stands,
  // so saving the entry fails for any user.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  // Points the autostart folder at the temporary directory, which also keeps the test away from
  // the user's real login entries.
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  GeneralSettings settings(*api);
  MeDetail detail(profile.get(), devices.get(), i18n());
  detail.setGeneralSettings(&settings);
  QStringList boxes;
  // Takes the place of a message box, which would wait for a click that never comes here.
  detail.launchFailureBox = [&boxes](const QString& text) { boxes << text; };
  ASSERT_FALSE(detail.launchSwitch()->isChecked());
  detail.launchSwitch()->click();
  // The click turns the switch on, saving fails, and the switch goes back, so it shows the real
  // state and not the wish.
  EXPECT_FALSE(detail.launchSwitch()->isChecked());
  EXPECT_EQ(boxes, QStringList{tr("desktop.login_start_failed")});
  // An empty XDG_CONFIG_HOME means the same as an unset one, so one test covers both cases.
  if (previous.isEmpty()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", previous);
  }
}

TEST_F(GeneralPaneTest, NotificationChoicesAreWrittenAtOnce) {
  setNotificationsEnabled(false);
  // There is no such detail choice; a stored value out of range must select the first entry.
  QSettings().setValue(QStringLiteral("notify/detail"), 7);
  MeDetail detail(profile.get(), devices.get(), i18n());
  auto* combo = detail.notifyPane()->findChild<QComboBox*>(QStringLiteral("notifyDetailCombo"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_FALSE(combo->isEnabled());
  // As wide as its longest choice needs: nothing of it is elided.
  EXPECT_GE(combo->minimumWidth(), comboWidthForItems(combo));
  // The tooltip repeats the chosen text in full.
  EXPECT_EQ(combo->toolTip(), combo->currentText());
  // The master switch is the pane's first switch.
  auto* master = detail.notifyPane()->findChildren<ToggleSwitch*>().value(0);
  ASSERT_NE(master, nullptr);
  master->click();
  EXPECT_TRUE(notificationsEnabled());
  EXPECT_TRUE(combo->isEnabled());
  combo->setCurrentIndex(1);
  EXPECT_EQ(notificationDetailMode(), 1);
  // The older yes-or-no preview setting is kept in step: choosing entry 1 turns it off.
  EXPECT_FALSE(QSettings().value(QStringLiteral("notify/preview")).toBool());

  QSignalSpy dots(&detail, &MeDetail::discoverDotsChanged);
  auto* momentsDot = detail.notifyPane()->findChild<QAbstractButton*>(QStringLiteral("momentsDotSwitch"));
  ASSERT_NE(momentsDot, nullptr);
  momentsDot->click();
  EXPECT_EQ(dots.size(), 1);
  // Compared with the switch rather than with a fixed value, so the check holds whatever the
  // default is.
  EXPECT_EQ(momentsDotEnabled(), momentsDot->isChecked());
}

// A data folder with a message store and a finished download, and a cache folder.
struct StorageFolders {
  QTemporaryDir data;
  QTemporaryDir cache;
  // The sizes are chosen to tell the figures apart: the store alone makes 3000 for chats, the
  // download and the thumbnail make 2000 + 1000 = 3000 for the cache, and the total is 6000.
  StorageFolders() {
    // Opening a file for writing does not create missing folders, so the subfolder has to come
    // first.
    QDir(data.path()).mkpath(QStringLiteral("files"));
    write(data.filePath(QStringLiteral("pellumo.db")), 3000);
    write(data.filePath(QStringLiteral("files/123_photo.jpg")), 2000);
    write(cache.filePath(QStringLiteral("thumb.png")), 1000);
  }
  static void write(const QString& path, int bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(bytes, 'x'));
  }
  [[nodiscard]] StorageLocations locations() const { return {data.path(), cache.path()}; }
};

bool waitShown(QSignalSpy& spy, int count) {
  // Accepts more signals than asked for, so a test that needs an exact number has to check the
  // size itself.
  return TestPeer::waitFor([&] { return spy.size() >= count; }, 5000);
}

TEST_F(StorageSectionTest, FiguresClearingAndTheConfirmation) {
  StorageFolders folders;
  StorageSection section(i18n());
  // Without locations there is nothing to measure, and the section stays hidden.
  EXPECT_TRUE(section.isHidden());
  // Attached before the locations are set, because that call starts the first measurement.
  QSignalSpy shown(&section, &StorageSection::usageShown);
  QSignalSpy cleared(&section, &StorageSection::chatsCleared);
  int wipes = 0;
  // The hook only counts and reports success. It deletes nothing, so the message store is still on
  // disk for the check at the end.
  section.setLocations(folders.locations(), [&wipes] {
    ++wipes;
    return true;
  });
  EXPECT_FALSE(section.isHidden());
  ASSERT_TRUE(waitShown(shown, 1));
  EXPECT_EQ(section.chatsText(), formatStorageSize(3000));
  EXPECT_EQ(section.cacheText(), formatStorageSize(3000));
  EXPECT_EQ(section.totalText(), formatStorageSize(6000));
  EXPECT_TRUE(section.clearCacheButton()->isEnabled());

  // A refusal changes nothing.
  QStringList asked;
  section.setConfirmHandler([&asked](const QString& text) {
    asked << text;
    return false;
  });
  section.clearAllChats();
  section.clearCache();
  EXPECT_EQ(asked, (QStringList{tr("storage.clear_chats_confirm"), tr("storage.clear_confirm")}));
  // Declining must stop before the hook is called, not just hide the result.
  EXPECT_EQ(wipes, 0);
  EXPECT_TRUE(section.hintText().isEmpty());

  section.setConfirmHandler([](const QString&) { return true; });
  section.clearAllChats();
  EXPECT_EQ(wipes, 1);
  EXPECT_EQ(cleared.size(), 1);
  EXPECT_EQ(section.hintText(), tr("storage.chats_cleared"));

  // Deleting and measuring again run in the background: first the hint reports success, then the
  // figure drops to zero.
  section.clearCache();
  ASSERT_TRUE(TestPeer::waitFor([&] { return section.hintText() == tr("storage.cleared"); }, 5000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return section.cacheText() == formatStorageSize(0); }, 5000));
  // Finished downloads count as cache and are deleted with it, while the message store in the same
  // data folder must survive.
  EXPECT_FALSE(QFile::exists(folders.data.filePath(QStringLiteral("files/123_photo.jpg"))));
  EXPECT_TRUE(QFile::exists(folders.data.filePath(QStringLiteral("pellumo.db"))));
  // With nothing left to clear, the button is off.
  EXPECT_FALSE(section.clearCacheButton()->isEnabled());
}

TEST_F(StorageSectionTest, AFailedWipeSaysSoAndNoHookDisablesTheButton) {
  StorageFolders folders;
  StorageSection section(i18n());
  QSignalSpy cleared(&section, &StorageSection::chatsCleared);
  section.setConfirmHandler([](const QString&) { return true; });
  // A hook that returns false stands for a wipe that did not succeed; the hint must say so and no
  // signal may claim the chats are gone.
  section.setLocations(folders.locations(), [] { return false; });
  section.clearAllChats();
  EXPECT_EQ(section.hintText(), tr("storage.clear_failed"));
  EXPECT_EQ(cleared.size(), 0);

  // Setting locations again starts afresh, so the old failure message goes. Without a hook the
  // chats cannot be wiped, and the button is off.
  section.setLocations(folders.locations(), nullptr);
  EXPECT_TRUE(section.hintText().isEmpty());
  EXPECT_FALSE(section.clearChatsButton()->isEnabled());
  // Calling the method directly, past the disabled button, must do nothing either.
  section.clearAllChats();
  EXPECT_TRUE(section.hintText().isEmpty());

  section.setLocations(StorageLocations{}, nullptr);
  EXPECT_TRUE(section.isHidden());
}

TEST_F(StorageSectionTest, OnlyTheNewestMeasurementIsShown) {
  StorageFolders first;
  QTemporaryDir other;
  StorageFolders::write(other.filePath(QStringLiteral("pellumo.db")), 77);
  StorageSection section(i18n());
  QSignalSpy shown(&section, &StorageSection::usageShown);
  section.setLocations(first.locations(), nullptr);
  // Replaces the locations while the first measurement may still be running. Its late result must
  // be dropped, or the wrong folder's figures would appear.
  section.setLocations(StorageLocations{other.path(), QString()}, nullptr);
  ASSERT_TRUE(waitShown(shown, 1));
  // Gives an outdated result time to arrive, so the count of one below means something.
  QTest::qWait(200);
  EXPECT_EQ(shown.size(), 1);
  // 77 bytes is the size in the second folder; the first would have given 3000.
  EXPECT_EQ(section.chatsText(), formatStorageSize(77));
}

TEST_F(StorageSectionTest, KeepHistoryIsPerAccountAndAutoDownloadIsWrittenAtOnce) {
  StorageSection section(i18n());
  EXPECT_TRUE(section.keepHistoryRow()->isHidden());
  EXPECT_TRUE(section.autoDownloadSwitch()->isChecked());
  // No account is set, so there is no one to store the choice for and no history key may be
  // written.
  section.keepHistorySwitch()->click();
  EXPECT_TRUE(QSettings().allKeys().filter(QStringLiteral("history/")).isEmpty());

  // Stored for another account beforehand, to show that the switch does not pick up someone else's
  // value.
  setKeepHistoryEnabled(QStringLiteral("10002"), false);
  section.setAccount(QStringLiteral("10001"));
  EXPECT_FALSE(section.keepHistoryRow()->isHidden());
  // Nothing is stored for this account, and keeping history is the default.
  EXPECT_TRUE(section.keepHistorySwitch()->isChecked());
  section.keepHistorySwitch()->click();
  EXPECT_FALSE(keepHistoryEnabled(QStringLiteral("10001")));
  // Changing the account makes the switch show that account's stored value, which is off.
  section.setAccount(QStringLiteral("10002"));
  EXPECT_FALSE(section.keepHistorySwitch()->isChecked());
  EXPECT_TRUE(keepHistoryEnabled(QStringLiteral("10003")));

  section.autoDownloadSwitch()->click();
  EXPECT_FALSE(autoDownloadEnabled());
}

// Reports system hotkeys as available for one scope. The hook is static, and clearing it in the
// destructor keeps it from reaching other tests even when an assertion ends this one early.
class ShortcutsAvailable {
 public:
  ShortcutsAvailable() { ShortcutsSection::systemHotkeysAvailable = [] { return true; }; }
  ~ShortcutsAvailable() { ShortcutsSection::systemHotkeysAvailable = nullptr; }
};

TEST_F(ShortcutsSectionTest, RefusedKeysAreNotSavedAndGoodOnesAre) {
  ShortcutsAvailable available;
  ShortcutsSection section(i18n());
  QSignalSpy changed(&section, &ShortcutsSection::hotkeysChanged);
  QKeySequenceEdit* capture = section.hotkeyEdit(HotkeyAction::Capture);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->keySequence(), QKeySequence(Qt::ALT | Qt::Key_A));

  // Ctrl+1 is refused: nothing is announced or stored, the field returns to the previous keys, and
  // the row gets a hint after two spaces.
  QTest::keyClick(capture, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(changed.size(), 0);
  EXPECT_FALSE(QSettings().contains(QStringLiteral("hotkeys/capture")));
  EXPECT_EQ(capture->keySequence(), QKeySequence(Qt::ALT | Qt::Key_A));
  EXPECT_TRUE(section.rowTexts().at(0).endsWith(QStringLiteral("  ") + tr("shortcuts.unsupported")));

  QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(QSettings().value(QStringLiteral("hotkeys/capture")).toString(), QStringLiteral("Ctrl+Shift+K"));
  // An accepted combination removes the earlier hint.
  EXPECT_FALSE(section.rowTexts().at(0).contains(tr("shortcuts.unsupported")));
  // The toolkit's own finishing a second later adds nothing.
  QTest::qWait(1200);
  EXPECT_EQ(changed.size(), 1);

  // The first flag belongs to the capture key. False means that the system would not register it,
  // which the row reports as being in use.
  section.setHotkeysRegistered(false, true);
  EXPECT_TRUE(section.rowTexts().at(0).endsWith(QStringLiteral("  ") + tr("shortcuts.in_use")));
  section.enableSwitch()->click();
  EXPECT_FALSE(hotkeysEnabled());
  // With hotkeys switched off none is registered, so a message about a conflict would be out of
  // date.
  EXPECT_FALSE(section.rowTexts().at(0).contains(tr("shortcuts.in_use")));
}

TEST_F(ShortcutsSectionTest, ClearingTurnsAKeyOffAndRestoreDefaultsAnnouncesTheLockKeyFirst) {
  ShortcutsAvailable available;
  ShortcutsSection section(i18n());
  QStringList order;
  QObject::connect(&section, &ShortcutsSection::lockShortcutChanged, [&order] { order << QStringLiteral("lock"); });
  QObject::connect(&section, &ShortcutsSection::hotkeysChanged, [&order] { order << QStringLiteral("hotkeys"); });
  // An emptied field turns the hotkey off.
  section.hotkeyEdit(HotkeyAction::Capture)->clear();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !order.isEmpty(); }));
  EXPECT_EQ(order, QStringList{QStringLiteral("hotkeys")});
  EXPECT_TRUE(globalHotkey(HotkeyAction::Capture).isEmpty());
  // The empty value is stored rather than removed, because a missing key would bring back the
  // default Alt+A.
  EXPECT_TRUE(QSettings().contains(QStringLiteral("hotkeys/capture")));

  order.clear();
  section.lockKeyEdit()->clear();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !order.isEmpty(); }));
  EXPECT_TRUE(lockShortcut().isEmpty());
  // A refused lock key shows its hint and leaves the stored value as it was, here empty.
  QTest::keyClick(section.lockKeyEdit(), Qt::Key_F5, Qt::AltModifier);
  EXPECT_TRUE(section.isLockHintShown());
  EXPECT_TRUE(lockShortcut().isEmpty());

  // Drops the signals of the steps above, so the list shows the reset alone.
  order.clear();
  section.sendKeyCombo()->setCurrentIndex(1);
  EXPECT_TRUE(sendWithCtrlEnter());
  // Turned off before the reset, to show that restoring the defaults does not turn hotkeys back
  // on.
  section.enableSwitch()->click();
  section.resetButton()->click();
  // The order matters to this check: the lock key is announced before the hotkeys, and each of
  // them once.
  EXPECT_EQ(order, (QStringList{QStringLiteral("lock"), QStringLiteral("hotkeys")}));
  EXPECT_EQ(lockShortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
  EXPECT_EQ(globalHotkey(HotkeyAction::Capture), QKeySequence(Qt::ALT | Qt::Key_A));
  EXPECT_FALSE(sendWithCtrlEnter());
  EXPECT_FALSE(section.isLockHintShown());
  EXPECT_FALSE(hotkeysEnabled());  // the switch stays as it was
}

TEST_F(ShortcutsSectionTest, WithoutSystemHotkeysTheirRowsAreHidden) {
  ShortcutsSection::systemHotkeysAvailable = [] { return false; };
  ShortcutsSection section(i18n());
  // Put back straight after the section is built and before the check, so the static hook cannot
  // carry over into other tests.
  ShortcutsSection::systemHotkeysAvailable = nullptr;
  EXPECT_FALSE(section.areHotkeyRowsShown());
}

}  // namespace
}  // namespace pellumo::desktop::test
