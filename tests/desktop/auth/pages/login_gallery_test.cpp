// Pictures of every login page, light and dark, in Chinese, English and Arabic (right to left), and
// in German, whose long texts widen the forms, into
// <build>/gallery/login_<page>_<language>_{light,dark}.png.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSettings>

#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/pages/forgot_password_page.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/auth/pages/register_page.h"
#include "desktop/capture/qr_code_view.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/auth/pages/pages_test_support.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop::testing {
namespace {

struct GalleryCase {
  const char* language;
  bool dark;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in its output;
// without it the struct would be printed as raw bytes.
void PrintTo(const GalleryCase& c, std::ostream* out) { *out << c.language << (c.dark ? " dark" : " light"); }

// Builds a complete login window for one language and theme, on real flows with a scripted server.
// Language direction, style sheet, theme preference and environment variable are shared by the
// whole process, so TearDown puts each of them back for the tests that follow.
class LoginGalleryTest : public PagesTest, public ::testing::WithParamInterface<GalleryCase> {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    qputenv("PELLUMO_REDUCE_MOTION", "1");  // the logo as it ends, not a frame of its animation
    language = QString::fromLatin1(GetParam().language);
    dark = GetParam().dark;
    // A failure here ends SetUp and skips the test body, but TearDown still runs, with page and
    // theme still null.
    ASSERT_TRUE(i18n.load(language, QStringLiteral(":/i18n")));
    rtl = language == QLatin1String("ar");
    QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    setThemeOverrides({}, {});
    // The preference is stored before the controller is created and applied, so the right colours
    // are in place when the page is built.
    saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
    theme = std::make_unique<ThemeController>();
    theme->apply();
    peer.setHandler([](const PeerRequest& request) {
      // The code expires two minutes from now, long enough for its picture to be taken before it
      // goes stale.
      if (request.path == "/v1/auth/qr")
        return ok(R"({"qr_id":"q1","qr_text":"pellumo://qr/login/3f6c2a","poll_token":"tok","expire_ms":)" +
                  QByteArray::number(localNowMs() + 120000) + '}');
      // The poll for the scan result is held back for 30 seconds, which keeps the page in its
      // waiting state. This prefix ends in a slash, so it does not match the request that creates
      // the code.
      if (request.path.startsWith("/v1/auth/qr/")) return delayed(ok(R"({"status":"waiting"})"), 30000);
      return ok();
    });
    // The flows come first because the page takes plain pointers to them.
    flows = flowsOn(*api);
    page = std::make_unique<LoginPage>(flows.qr.get(), i18n, nullptr, flows.password.get(), flows.registration.get(),
                                       api.get());
  }
  void TearDown() override {
    // Reverse order of creation: the page goes before the flows it points to, and the flows before
    // the base fixture is taken down.
    page.reset();
    flows = {};
    theme.reset();
    qApp->setStyleSheet(QString());
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QSettings().remove(QStringLiteral("ui/theme"));
    qunsetenv("PELLUMO_REDUCE_MOTION");
    PagesTest::TearDown();
  }

  // Saves the window at its natural height (at least that of a usual login window) and checks
  // that nothing it holds is cut off at its edges.
  void snap(const QString& name) {
    // Pending layout and text changes are handled first, so the size hint below belongs to what is
    // now shown.
    QCoreApplication::processEvents();
    page->adjustSize();
    // The width is fixed at 440; the height grows with the content but is never below 720.
    const QSize size(kWidth, std::max(page->sizeHint().height(), kMinHeight));
    const QImage image = test::saveGalleryPicture(page.get(), QStringLiteral("login_") + name + u'_' + language, dark, size);
    // A fatal failure leaves just this helper, so the test goes on to its next picture.
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(page->height(), page->minimumSizeHint().height()) << name.toStdString();
    const ThemePalette palette = themeColor(dark);
    // Two pixels from the left edge at half height there is background and no control, so this
    // pixel shows whether the picture has the theme's card colour.
    EXPECT_EQ(image.pixelColor(2, image.height() / 2).name(), palette.bgCard.name()) << name.toStdString();
    for (QWidget* child : page->findChildren<QWidget*>()) {
      // Hidden children have no meaningful place, and a child that is a window of its own, such as
      // a popup, may lie outside the page.
      if (!child->isVisibleTo(page.get()) || child->isWindow()) continue;
      // Nested children are placed relative to their parents, so each is mapped to the page before
      // the comparison.
      const QRect rect(child->mapTo(page.get(), QPoint(0, 0)), child->size());
      EXPECT_TRUE(page->rect().contains(rect))
          << name.toStdString() << ": " << child->metaObject()->className() << ' ' << child->objectName().toStdString();
    }
  }

  static constexpr int kWidth = 440;
  static constexpr int kMinHeight = 720;
  QString language;
  bool dark = false;
  bool rtl = false;
  std::unique_ptr<ThemeController> theme;
  Flows flows;
  std::unique_ptr<LoginPage> page;
};

TEST_P(LoginGalleryTest, EveryPage) {
  page->show();
  flows.qr->start();
  // The picture has to show a loaded code, so it waits until the flow has received one.
  ASSERT_TRUE(TestPeer::waitFor([&] { return flows.qr->state() == QrLogin::Waiting; }));
  snap(QStringLiteral("qr"));

  page->showAccountForm(false);
  page->accountField()->setText(QStringLiteral("ann@example.com"));
  page->passwordField()->setText(QStringLiteral("secret"));
  page->agreementBox()->setChecked(true);
  snap(QStringLiteral("password"));

  page->showAccountForm(true);
  page->phoneField()->setText(QStringLiteral("138 0000 0000"));
  snap(QStringLiteral("code"));

  page->showRegister();
  page->registerPage()->phoneField()->setText(QStringLiteral("13800000000"));
  page->registerPage()->nicknameField()->setText(QStringLiteral("Ann"));
  snap(QStringLiteral("register"));

  page->registerPage()->setInviteMode(true);
  page->registerPage()->inviteField()->setText(QStringLiteral("AB12CD34"));
  snap(QStringLiteral("register_invite"));

  page->showFormPage(true);
  page->accountField()->setText(QStringLiteral("ann@example.com"));
  // Goes through the link as a user would, so the account typed above is carried into the
  // forgot-password page.
  page->forgotLink()->click();
  snap(QStringLiteral("forgot_password"));

  // Fills in just enough of a login by hand to open the page that asks for a first password.
  LoginInfo info;
  info.user_id = QStringLiteral("10086");
  info.access_token = QStringLiteral("a");
  info.need_set_password = true;
  page->showSetPassword(info, QString());
  snap(QStringLiteral("set_password"));
}

INSTANTIATE_TEST_SUITE_P(Pictures, LoginGalleryTest,
                         ::testing::Values(GalleryCase{"zh-CN", false}, GalleryCase{"zh-CN", true},
                                           GalleryCase{"en", false}, GalleryCase{"en", true},
                                           GalleryCase{"de", false}, GalleryCase{"ar", false},
                                           GalleryCase{"ar", true}),
                         [](const ::testing::TestParamInfo<GalleryCase>& info) {
                           QString name = QString::fromLatin1(info.param.language) +
                                          (info.param.dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // zh-CN becomes zh_CN_light.
                           name.replace(QLatin1Char('-'), QLatin1Char('_'));
                           return name.toStdString();
                         });

}  // namespace
}  // namespace pellumo::desktop::testing
