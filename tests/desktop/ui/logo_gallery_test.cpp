// Pictures of the logo as users meet it: the login page's mark, placeholders and the tray icon,
// light and dark, written to <build>/gallery/.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QSettings>
#include <QVBoxLayout>

#include "desktop/ui/logo_mark.h"
#include "desktop/ui/logo_painting.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/app/app_test_support.h"

namespace pellumo::desktop {
namespace {

// Takes the folder next to the test's temporary folder: /b/tmp gives /b/gallery. The path is
// shortened as text only, and mkpath creates missing parents as well.
QString galleryDir() {
  const QString tmp = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
  const QString dir = QDir::cleanPath(tmp + QStringLiteral("/../gallery"));
  QDir().mkpath(dir);
  return dir;
}

// Each picture is made once per theme; the parameter is true for dark. The fixture puts the theme
// in place before any widget is built.
class LogoGalleryTest : public ::testing::TestWithParam<bool> {
 protected:
  // The preference is stored before the controller is created and applied, so that the pictures
  // show the theme asked for and not one left in the settings.
  void SetUp() override {
    test::qtApp();
    setThemeOverrides({}, {});
    dark_ = GetParam();
    saveThemePreference(dark_ ? ThemePreference::Dark : ThemePreference::Light);
    controller_ = std::make_unique<ThemeController>();
    controller_->apply();
    installEmptyHintLogo();
  }
  // The logo painter, the style sheet and the stored setting all outlive the fixture, so they are
  // reset here; otherwise they would carry over into later tests in the same process.
  void TearDown() override {
    EmptyHint::setLogoPainter({});
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }

  // Events are processed after showing so that layout and pending updates are done before the
  // grab. The theme ends the file name, as in app_logo_mark_dark.png, so both runs keep their
  // picture.
  void save(QWidget* widget, const QString& name, QSize size) {
    widget->resize(size);
    widget->show();
    QCoreApplication::processEvents();
    const QString path = galleryDir() + u'/' + name + (dark_ ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
  }

  bool dark_ = false;
  std::unique_ptr<ThemeController> controller_;
};

TEST_P(LogoGalleryTest, LoginLogoMark) {
  // Set before the mark is shown and kept until the test ends, so the picture holds the finished
  // logo and not the start of its animation.
  test::ScopedEnv still("PELLUMO_REDUCE_MOTION", "1");
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  layout->addStretch(1);
  layout->addWidget(new LogoMark(&page), 0, Qt::AlignHCenter);
  layout->addStretch(1);
  save(&page, QStringLiteral("app_logo_mark"), QSize(260, 220));
}

TEST_P(LogoGalleryTest, LogoMarkTimeline) {
  // Frames of the animation side by side, as the timeline places them.
  const int frames[] = {0, 150, 300, 450, 650, 900, 1200, 1325, 1600, 2400};
  // The strip itself is never grabbed; it supplies the size and the theme's window and text
  // colours for the image painted below.
  QWidget strip;
  strip.setAutoFillBackground(true);
  strip.resize(int(std::size(frames)) * 100, 110);
  strip.show();
  QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(strip.palette().color(QPalette::Window));
  QPainter painter(&image);
  for (int i = 0; i < int(std::size(frames)); ++i) {
    // Each cell is 100 wide with the logo inset by 6: frame 3, at 450 ms, covers x 306 to 394. Its
    // time is written below the logo, from y 94.
    paintLogo(painter, QRectF(i * 100 + 6, 6, 88, 88), logoPhases(frames[i]), kLogoFull, QColor(),
              QRectF(0, 0, 120, 120));
    painter.setPen(strip.palette().color(QPalette::WindowText));
    painter.drawText(QRectF(i * 100, 94, 100, 16), Qt::AlignCenter, QString::number(frames[i]));
  }
  painter.end();
  const QString path = galleryDir() + QStringLiteral("/app_logo_timeline") +
                       (dark_ ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
  EXPECT_TRUE(image.save(path));
}

TEST_P(LogoGalleryTest, PlaceholderAndTrayIcon) {
  QWidget page;
  page.setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&page);
  auto* hint = new EmptyHint(&page);
  hint->setLogo(96);
  hint->setText(QStringLiteral("No chats yet"));
  layout->addWidget(hint, 1);
  auto* icons = new QLabel(&page);
  // Five icons add up to 166 and five gaps to 60, so the row is 226 wide, the last gap staying
  // empty at the right.
  QPixmap row(16 + 18 + 32 + 36 + 64 + 5 * 12, 64);
  row.fill(Qt::transparent);
  QPainter painter(&row);
  int x = 0;
  const QIcon tray = trayLogoIcon();
  for (int side : {16, 18, 32, 36, 64}) {
    // The icons stand on a common bottom line: the one of 16 starts at y 48, the one of 64 at 0.
    painter.drawPixmap(x, 64 - side, tray.pixmap(side, side));
    x += side + 12;
  }
  painter.end();
  icons->setPixmap(row);
  layout->addWidget(icons, 0, Qt::AlignHCenter);
  save(&page, QStringLiteral("app_logo_placeholder_tray"), QSize(360, 320));
}

// Names the runs Light and Dark, so that a failing test tells its theme without decoding the
// parameter.
INSTANTIATE_TEST_SUITE_P(Themes, LogoGalleryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
