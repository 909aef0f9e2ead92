// Pictures of the signed-in placeholder window, light and dark, for people to look at.
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/app/controller/signed_in_window.h"
#include "desktop/ui/general_settings_values.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "tests/support/gallery.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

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
  window.setSelfName(QStringLiteral("Ann <b>&amp; friends</b>"));
  window.addNotice(QStringLiteral("Chat history on this computer could not be opened. Chats are unavailable until the next start."));
  const QImage picture = saveGalleryPicture(&window, QStringLiteral("signed_in_window"), dark, QSize(720, 480));
  EXPECT_FALSE(picture.isNull());
  // Names are shown as typed, never as markup.
  EXPECT_EQ(window.selfName(), QStringLiteral("Ann <b>&amp; friends</b>"));
  EXPECT_EQ(window.logoutButton()->text(), i18n.tr(QStringLiteral("settings.logout")));
}

INSTANTIATE_TEST_SUITE_P(Themes, SignedInWindowGallery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::test
