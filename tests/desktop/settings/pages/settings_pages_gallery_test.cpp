// Pictures of the Me tab and the settings window in both themes (the settings window also right to
// left): the profile with its QR card, privacy, devices with an armed row, the five settings tabs
// and the storage dialog.
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "desktop/settings/pages/about_page.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/settings/pages/settings_window.h"
#include "desktop/settings/pages/shortcuts_section.h"
#include "desktop/settings/pages/storage_section.h"
#include "desktop/ui/general_settings.h"
#include "tests/desktop/settings/pages/settings_pages_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::test {
namespace {

// Puts the Me tab and the settings window together from real widgets, feeds them from the local
// peer and saves a picture of each section. The bool parameter picks the theme, which SetUp
// applies before loading the profile and devices the widgets show. Layout direction, palette and
// the hotkey hook are process-wide, so TearDown resets them even when a test stops early. Pictures
// wait for the replies or measurements they depend on.
class SettingsPagesGallery : public SettingsPagesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    theme.apply(GetParam());
    // Makes the global hotkey rows appear whatever the machine running the tests supports.
    ShortcutsSection::systemHotkeysAvailable = [] { return true; };
    loadProfile();
    loadDevices();
    peer.route("GET", "/v1/users/me/settings",
               ok(R"({"version":1,"settings":{"theme":"light","chat_font_size":"standard","conv_list_mode":"standard"}})"));
    peer.route("GET", "/v1/users/me/qrcode", ok(R"({"qr_text":"https://example.com/u/ann_lee"})"));
  }
  void TearDown() override {
    ShortcutsSection::systemHotkeysAvailable = nullptr;
    GalleryTheme::restore();
    QApplication::setPalette(QPalette());
    // The Arabic pass switches the whole application to right to left, and a failed assertion
    // there would otherwise leave it so.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    SettingsPagesTest::TearDown();
  }
  bool dark() const { return GetParam(); }

  GalleryTheme theme;
};

TEST_P(SettingsPagesGallery, MeTab) {
  QWidget tab;
  auto* layout = new QHBoxLayout(&tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* side = new MeSide(profile.get(), i18n(), &tab);
  side->setFixedWidth(260);
  auto* detail = new MeDetail(profile.get(), devices.get(), i18n(), &tab);
  layout->addWidget(side);
  layout->addWidget(detail, 1);
  side->setAboutDot(true);
  side->selectSection(0);
  // The count is read before the request goes out, so waiting for one more reply cannot miss a
  // quick one.
  const int before = finishedReplies;
  detail->showMyQrCode();
  ASSERT_TRUE(waitReplies(before + 1));
  QCoreApplication::processEvents();
  const QImage profileImage = saveGalleryPicture(&tab, QStringLiteral("me_profile"), dark(), QSize(1000, 900));
  EXPECT_FALSE(profileImage.isNull());

  detail->showSection(1);
  saveGalleryPicture(&tab, QStringLiteral("me_privacy"), dark(), QSize(1000, 900));

  detail->rebuildDeviceRows();
  detail->showSection(2);
  // The served list has three devices; the rows must exist before one of them can be clicked.
  ASSERT_TRUE(TestPeer::waitFor([&] { return detail->deviceNames().size() == 3; }));
  // A single click arms the row for removal without carrying it out, and that is the state
  // pictured.
  detail->clickRemove(QStringLiteral("phone-7"));
  saveGalleryPicture(&tab, QStringLiteral("me_devices"), dark(), QSize(1000, 600));
}

TEST_P(SettingsPagesGallery, SettingsWindowTabsAndStorageDialog) {
  // The light run covers both languages. The dark run covers English and skips Arabic.
  for (const char* language : {"en", "ar"}) {
    const bool rtl = QLatin1String(language) == QLatin1String("ar");
    if (rtl && dark()) continue;  // right to left in the light theme
    const I18n& texts = translationTables(language);
    // Set before the widgets are built, so they are laid out in this direction from the start.
    QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    GeneralSettings settings(*api);
    MeDetail detail(profile.get(), devices.get(), texts);
    detail.setGeneralSettings(&settings);
    settings.load();
    ASSERT_TRUE(TestPeer::waitFor([&] { return settings.isLoaded(); }));
    QTemporaryDir data;
    // A fresh temporary folder keeps the figures independent of the user's own data. The cache
    // location is left empty, and the wipe hook merely reports success.
    detail.storageSection()->setLocations(StorageLocations{data.path(), QString()}, [] { return true; });
    // The switch for keeping history is per account and its row stays hidden until an account is
    // set.
    detail.storageSection()->setAccount(QStringLiteral("10001"));
    SettingsWindow window(profile.get(), texts);
    // The panes come from the detail widget but move into the window's pages here, while the
    // detail's accessors still reach them.
    window.addToTab(0, detail.storageSection());
    window.addToTab(1, detail.generalPane());
    window.addToTab(2, detail.shortcutsSection());
    window.addToTab(3, detail.notifyPane());
    window.addToTab(4, detail.aboutPage());
    // Keeps the Arabic pictures from overwriting the English ones, for example settings_tab0_ar
    // beside settings_tab0.
    const QString suffix = rtl ? QStringLiteral("_ar") : QString();
    for (int tab = 0; tab < SettingsWindow::kTabCount; ++tab) {
      window.selectTab(tab);
      saveGalleryPicture(&window, QStringLiteral("settings_tab%1").arg(tab) + suffix, dark(), window.size());
    }
    QDialog* dialog = detail.storageSection()->manageDialog();
    detail.storageSection()->openManageDialog();
    // Folder sizes are measured in the background, so the picture waits until the figures are
    // final.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !detail.storageSection()->isMeasuring(); }));
    // Takes the preferred size but at least 460 by 300, applied to width and height separately.
    saveGalleryPicture(dialog, QStringLiteral("storage_dialog") + suffix, dark(), dialog->sizeHint().expandedTo(QSize(460, 300)));
    dialog->hide();
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsPagesGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::test
