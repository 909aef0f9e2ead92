// Pictures of the signed-in placeholder window, light and dark, for people to look at.
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/app/controller/signed_in_window.h"
#include "desktop/ui/general_settings_values.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "tests/support/gallery.h"
#include "desktop/app/shell/connection_notice_bar.h"
#include "desktop/app/shell/remote_banner_bar.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

// Renders the signed-in window to an image in both themes and checks a few facts about it on the
// way. The bool parameter is true for dark; it picks the saved theme preference and is also handed
// to the picture helper. Each test saves the preference first, then applies the theme, loads the
// English texts and only then builds the window. The preference outlives the controller, so a test
// sets it for light too instead of relying on a default.
class SignedInWindowGallery : public ::testing::TestWithParam<bool> {};

TEST_P(SignedInWindowGallery, ShowsTheNameTheNoticesAndTheLogOutButton) {
  qtApp();
  const bool dark = GetParam();
  saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
  ThemeController theme;
  theme.apply();
  I18n i18n;
  ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));

  SignedInWindow window(i18n);
  // Holds both a tag and an already escaped entity, so stripping the one or decoding the other
  // would change the text compared below.
  window.setSelfName(QStringLiteral("Ann <b>&amp; friends</b>"));
  window.addNotice(QStringLiteral("Chat history on this computer could not be opened. Chats are unavailable until the next start."));
  const QImage picture = saveGalleryPicture(&window, QStringLiteral("signed_in_window"), dark, QSize(720, 480));
  EXPECT_FALSE(picture.isNull());
  // Names are shown as typed, never as markup.
  EXPECT_EQ(window.selfName(), QStringLiteral("Ann <b>&amp; friends</b>"));
  EXPECT_EQ(window.logoutButton()->text(), i18n.tr(QStringLiteral("settings.logout")));
}

TEST_P(SignedInWindowGallery, ShowsTheBannerAndConnectionBarsAboveTheContent) {
  qtApp();
  const bool dark = GetParam();
  saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
  ThemeController theme;
  theme.apply();
  I18n i18n;
  ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));

  SignedInWindow window(i18n);
  window.setSelfName(QStringLiteral("Ann"));
  // Not deleted here: the window is passed as parent, and i18n is declared before it and so
  // outlives both.
  auto* banners = new RemoteBannerBar(i18n, &window);
  window.addTopBar(banners);
  RemoteBanner banner;
  banner.id = QStringLiteral("b1");
  banner.level = QStringLiteral("warn");
  banner.text = QStringLiteral("Scheduled maintenance tonight from 01:00 to 03:00.");
  banner.url = QStringLiteral("https://status.example.com/");
  banners->setBanners({banner});
  auto* connection = new ConnectionNoticeBar(i18n, &window);
  window.addTopBar(connection);
  connection->setState(5);
  connection->showNotice();
  const QImage picture = saveGalleryPicture(&window, QStringLiteral("signed_in_window_bars"), dark, QSize(720, 480));
  EXPECT_FALSE(picture.isNull());
  // QRect::bottom() is top + height - 1, so bars that just touch pass: a banner at 0 with height
  // 40 ends at 39, below it 40.
  EXPECT_LT(banners->geometry().bottom(), connection->geometry().top());
}

// The names become test suffixes, as in ".../Light" for false, and must be unique.
INSTANTIATE_TEST_SUITE_P(Themes, SignedInWindowGallery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::test
