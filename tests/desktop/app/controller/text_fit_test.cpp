// Buttons and fields show their whole text in every language table: a contact's card in the main
// window at its default and minimum size, and the login window's account form at its own size.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "core/models/contact_book.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/flows/password_login.h"
#include "desktop/auth/flows/qr_login.h"
#include "desktop/auth/flows/register_flow.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/host/api_client.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/qt_app.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

// Measures laid-out widgets to catch button labels and field placeholders that do not fit. Both
// tests build a real window or page for each supported language, let Qt lay it out, then pass the
// widget under test to cutTexts, which returns one line per misfit, so an empty list means a pass.
// Widths mean something only once the widget is shown and pending events have run, since hidden
// widgets are skipped.
QScrollArea* scrollAreaAround(QWidget* widget) {
  // The walk starts at the parent, so a widget is never counted as its own container.
  for (QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(parent)) return area;
  }
  return nullptr;
}

// Every shown button and field under `root` that cannot show its whole text.
QStringList cutTexts(QWidget& root) {
  QStringList cut;
  for (QPushButton* button : root.findChildren<QPushButton*>()) {
    // isVisible() is also false when an ancestor is hidden, so pages not on display are left out.
    if (!button->isVisible() || button->text().isEmpty()) continue;
    // What a scroll area holds is reached by scrolling; elsewhere the whole button shows.
    const bool scrolled = scrollAreaAround(button) != nullptr;
    const int shown = scrolled ? button->width() : button->visibleRegion().boundingRect().width();
    // Two ways to fail: the layout gave less than the size hint, or an ancestor clips the button.
    // A button 80 wide with a hint of 95 reads "80 of 95 (80 shown)". Inside a scroll area shown
    // equals the width, so only the hint counts.
    if (button->width() < button->sizeHint().width() || shown < button->width())
      cut.append(QStringLiteral("button \"%1\" %2 of %3 (%4 shown)")
                     .arg(button->text())
                     .arg(button->width())
                     .arg(button->sizeHint().width())
                     .arg(shown));
  }
  for (QLineEdit* field : root.findChildren<QLineEdit*>()) {
    if (!field->isVisible() || field->placeholderText().isEmpty()) continue;
    // The placeholder is measured, not the typed text; a field without one is skipped above.
    const int needed = field->fontMetrics().horizontalAdvance(field->placeholderText());
    if (needed > fieldTextRoom(*field) || field->visibleRegion().boundingRect().width() < field->width())
      cut.append(QStringLiteral("field \"%1\" %2 of %3").arg(field->placeholderText()).arg(fieldTextRoom(*field)).arg(needed));
  }
  return cut;
}

ContactEntry someFriend() {
  ContactEntry entry;
  entry.friendId = "20002";
  entry.nickname = "Bob";
  entry.remark = "Boss";
  entry.initial = "B";
  entry.pinyin = "boss";
  entry.tags = {"work"};
  return entry;
}

TEST(TextFit, ContactCardButtonsShowTheirWholeTextInEveryLanguage) {
  qtApp();
  const ThemeScope theme(false);
  for (const QString& language : supportedLanguages()) {
    SCOPED_TRACE(language.toStdString());
    I18n i18n;
    // ASSERT ends the whole test here, so later languages are not tried after a failed load.
    ASSERT_TRUE(i18n.load(language, QStringLiteral(":/i18n")));
    MainWindow window(&i18n);
    auto* detail = new ContactDetail(i18n, nullptr);
    window.setContactsPages(nullptr, detail, nullptr);
    detail->setFriend(someFriend());
    detail->setCallVisible(true);
    detail->setVideoCallVisible(true);
    window.showContactsTab();
    window.contactsStack()->setCurrentWidget(detail);
    window.show();
    // Both sizes are read before the first resize, so the default is the size the window had when
    // shown.
    for (const QSize size : {window.size(), window.minimumSize()}) {
      window.resize(size);
      QCoreApplication::processEvents();
      if (!detail->isVisible()) continue;  // the narrowest window shows the list alone
      EXPECT_EQ(cutTexts(*detail).join(u'\n').toStdString(), "") << size.width() << "x" << size.height();
    }
  }
}

TEST(TextFit, LoginFormShowsWholeTextsInEveryLanguage) {
  qtApp();
  const ThemeScope theme(false);
  ApiClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
  for (const QString& language : supportedLanguages()) {
    SCOPED_TRACE(language.toStdString());
    I18n i18n;
    ASSERT_TRUE(i18n.load(language, QStringLiteral(":/i18n")));
    // The page is given pointers to these objects, so they are declared before it and destroyed
    // after it.
    QrLogin qr(api, "{}");
    PasswordLogin password(api, "{}");
    RegisterFlow registration(api, "{}");
    LoginPage page(&qr, i18n, nullptr, &password, &registration, &api);
    page.show();
    for (const bool code : {false, true}) {
      page.showFormPage(true);
      page.showAccountForm(code);
      QCoreApplication::processEvents();
      // Run after the form switch has settled, as the hint depends on the form shown. expandedTo
      // takes the larger of each dimension: 400x500 and 420x480 give 420x500.
      page.resize(page.sizeHint().expandedTo(page.minimumSizeHint()));
      QCoreApplication::processEvents();
      EXPECT_EQ(cutTexts(page).join(u'\n').toStdString(), "") << (code ? "code" : "password");
    }
    qr.cancel();
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
