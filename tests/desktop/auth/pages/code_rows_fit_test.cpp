// The sign-up, forgot-password and code login pages in every interface language, in the program's
// look at the login window's width: the code field shows its hint whole beside or above the button
// that sends the code, and so does that button, also while it counts down to the next code.
#include <QApplication>
#include <QSettings>

#include "desktop/auth/pages/forgot_password_page.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/auth/pages/register_page.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/auth/pages/pages_test_support.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::testing {
namespace {

class CodeRowsFit : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    setThemeOverrides({}, {});
    saveThemePreference(ThemePreference::Light);
    theme = std::make_unique<ThemeController>();
    theme->apply();
  }
  void TearDown() override {
    theme.reset();
    qApp->setStyleSheet(QString());
    QApplication::setLayoutDirection(Qt::LeftToRight);
    QSettings().remove(QStringLiteral("ui/theme"));
    PagesTest::TearDown();
  }

  // What does not fit on the page shown at the login window's usual width (or the page's own,
  // where the page asks for more) and its own height. `inWindow`: the page itself asks for no more
  // than that width.
  static QStringList unfitOn(QWidget& page, bool inWindow = true) {
    page.adjustSize();
    page.resize(std::max(kWidth, page.sizeHint().width()), std::max(page.sizeHint().height(), 720));
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    QStringList problems = test::unfitTexts(page);
    if (inWindow && page.sizeHint().width() > kWidth)
      problems.append(QStringLiteral("wider than the window: %1").arg(page.sizeHint().width()));
    return problems;
  }

  static constexpr int kWidth = 440;
  std::unique_ptr<ThemeController> theme;
};

TEST_F(CodeRowsFit, CodeRowsShowTheirHintsAndButtonsWholeInEveryLanguage) {
  peer.route("POST", "/v1/auth/code", ok(R"({"resend_after_s":60})"));
  QStringList problems;
  for (const QString& language : supportedLanguages()) {
    ASSERT_TRUE(i18n.load(language, QStringLiteral(":/i18n"))) << language.toStdString();
    QApplication::setLayoutDirection(isRtlLanguage(i18n) ? Qt::RightToLeft : Qt::LeftToRight);
    Flows flows = flowsOn(*api);
    RegisterPage signUp(flows.registration.get(), i18n, nullptr, false);
    ForgotPasswordPage forgot(nullptr, i18n, nullptr, false);
    signUp.show();
    forgot.show();
    for (const QString& problem : unfitOn(signUp)) problems.append(language + QStringLiteral(" sign-up: ") + problem);
    for (const QString& problem : unfitOn(forgot)) problems.append(language + QStringLiteral(" forgot: ") + problem);
    forgot.begin(QStringLiteral("ann@example.com"));
    for (const QString& problem : unfitOn(forgot)) problems.append(language + QStringLiteral(" forgot by mail: ") + problem);
    // Counting down to the next code, the button's text is at its longest.
    signUp.regionButton()->setRegion(QStringLiteral("CN"));
    signUp.phoneField()->setText(QStringLiteral("13800000000"));
    signUp.codeButton()->click();
    EXPECT_TRUE(TestPeer::waitFor([&signUp] { return !signUp.codeButton()->isEnabled(); })) << language.toStdString();
    for (const QString& problem : unfitOn(signUp)) problems.append(language + QStringLiteral(" counting down: ") + problem);
    CodeCooldowns::instance().clear();

    LoginPage login(flows.qr.get(), i18n, nullptr, flows.password.get(), flows.registration.get(), api.get());
    login.show();
    login.showAccountForm(true);
    // The login page is as wide as its widest field asks in a long language.
    for (const QString& problem : unfitOn(login, false)) problems.append(language + QStringLiteral(" code login: ") + problem);
    login.regionButton()->setRegion(QStringLiteral("CN"));
    login.phoneField()->setText(QStringLiteral("13800000000"));
    login.getCodeButton()->click();
    EXPECT_TRUE(TestPeer::waitFor([&login] { return !login.getCodeButton()->isEnabled(); })) << language.toStdString();
    for (const QString& problem : unfitOn(login, false))
      problems.append(language + QStringLiteral(" code login counting down: ") + problem);
    CodeCooldowns::instance().clear();
  }
  EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

}  // namespace
}  // namespace pellumo::desktop::testing
