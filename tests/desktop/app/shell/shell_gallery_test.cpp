// Pictures of the bars above the conversation list as users meet them, light and dark, written to
// <build>/gallery/.
#include <gtest/gtest.h>

#include <QSettings>
#include <QVBoxLayout>

#include "desktop/ui/connection_notice_bar.h"
#include "desktop/remote/remote_banner_bar.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/app/shell/shell_test_support.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop {
namespace {

// Renders the connection notice and the banner bar in a bare pane and saves a picture of each
// arrangement, once per theme. The bool parameter picks the theme: SetUp stores it as the
// preference, then creates and applies a ThemeController before any widget exists. TearDown undoes
// the application-wide style sheet and the stored preference, so neither reaches later tests. The
// checks cover a non-null image and, for the combined picture, visible bars; how the bars look is
// left to the eye.
class ShellGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::englishTables();
    setThemeOverrides({}, {});
    // Saved before the controller is built and applied, so that the chosen theme is already stored
    // by then.
    saveThemePreference(GetParam() ? ThemePreference::Dark : ThemePreference::Light);
    controller_ = std::make_unique<ThemeController>();
    controller_->apply();
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }
  std::unique_ptr<ThemeController> controller_;
};

// One banner per level: the first has a link, and the last repeats its text four times so that the
// picture also shows an overlong banner.
QList<RemoteBanner> sampleBanners() {
  return {RemoteBanner{QStringLiteral("i"), QStringLiteral("info"),
                       QStringLiteral("New stickers are in the store. Tap to have a look."),
                       QStringLiteral("https://example.com/stickers"), 0},
          RemoteBanner{QStringLiteral("w"), QStringLiteral("warn"),
                       QStringLiteral("Scheduled maintenance tonight from 02:00 to 03:00; messages may arrive late."),
                       QString(), 0},
          RemoteBanner{QStringLiteral("c"), QStringLiteral("critical"),
                       QString(QStringLiteral("Service disruption in your region. We are working on it and will keep "
                                              "you posted here. ")).repeated(4),
                       QString(), 0}};
}

TEST_P(ShellGallery, BarsAboveTheConversationList) {
  QWidget pane;
  pane.setObjectName(QStringLiteral("sidePane"));
  pane.setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(&pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Both bars are children of the pane on the stack and are deleted with it.
  auto* notice = new ConnectionNoticeBar(test::englishTables(), &pane);
  auto* banners = new RemoteBannerBar(test::englishTables(), &pane);
  layout->addWidget(notice);
  layout->addWidget(banners);
  layout->addStretch(1);
  pane.show();
  // The state is set after pane.show(), and the check below expects the notice to be visible in
  // this state.
  notice->setState(5);
  banners->setBanners(sampleBanners());
  const QImage image = test::saveGalleryPicture(&pane, QStringLiteral("shell_bars"), GetParam(), QSize(300, 420));
  EXPECT_FALSE(image.isNull());
  EXPECT_FALSE(notice->isHidden());
  EXPECT_FALSE(banners->isHidden());
}

TEST_P(ShellGallery, ConnectingNoticeAlone) {
  QWidget pane;
  auto* layout = new QVBoxLayout(&pane);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* notice = new ConnectionNoticeBar(test::englishTables(), &pane);
  layout->addWidget(notice);
  layout->addStretch(1);
  pane.show();
  notice->setState(1);
  const QImage image = test::saveGalleryPicture(&pane, QStringLiteral("shell_connection_notice"), GetParam(), QSize(300, 80));
  EXPECT_FALSE(image.isNull());
}

// The suffix comes from the parameter, so false runs as
// Themes/ShellGallery.ConnectingNoticeAlone/Light and true as the Dark one.
INSTANTIATE_TEST_SUITE_P(Themes, ShellGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
