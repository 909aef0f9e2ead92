/*
 * Assembles the login window's pages in one stack and moves between them through setPage, which
 * also starts and stops the flows behind them. Entering the QR page starts a QR login and leaving
 * it cancels that login; leaving the account form resets the password login and wipes its secrets.
 * Which pages exist depends on the pointers given to the constructor, so the later ones are found
 * by stored indexes. A draft of the entries can be read out and applied again after a relaunch in
 * another language.
 */
#include "desktop/auth/pages/login_page.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "desktop/ui/logo_mark.h"
#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/pages/forgot_password_page.h"
#include "desktop/auth/pages/page_widgets.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/auth/pages/register_page.h"
#include "desktop/auth/pages/set_password_page.h"
#include "desktop/auth/flows/password_login.h"
#include "desktop/auth/flows/password_reset.h"
#include "desktop/auth/flows/qr_login.h"
#include "desktop/auth/flows/register_flow.h"
#include "desktop/capture/qr_code_view.h"
#include "desktop/host/api_client.h"
#include "desktop/host/text_utilities.h"
#include "desktop/settings/legal_links.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"

namespace pellumo::desktop {

namespace {

// These two must match the order in which the constructor fills the stack: the QR page first, then
// the account form.
constexpr int kQrPage = 0;
constexpr int kFormPage = 1;
constexpr int kQrSide = 220;
constexpr int kLanguageButtonTop = 12;
constexpr int kLanguageButtonSide = 16;
const QString kMenuName = QStringLiteral("loginLanguageMenu");

}  // namespace

// The pointers may be null. Without password the page offers QR login alone; registration needs
// password as well, and the set-password and forgot pages need both password and api.
LoginPage::LoginPage(QrLogin* qr, const I18n& i18n, QWidget* parent, PasswordLogin* password,
                     RegisterFlow* registration, ApiClient* api)
    : QWidget(parent), qr_(qr), password_(password), registration_(registration), i18n_(&i18n) {
  // A null api counts as not production, which leaves the register and forgot pages without their
  // production limits.
  isProduction_ = api != nullptr && !isTestServerUrl(api->baseUrl());
  setObjectName(QStringLiteral("loginPage"));
  setAttribute(Qt::WA_StyledBackground);

  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("loginNotice"));
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->hide();
  auto* logo = new LogoMark(this);
  QWidget* qrPage = buildQrPage();
  stack_ = new QStackedWidget(this);
  // The first widget added becomes the current one, so the page opens on the QR code.
  stack_->addWidget(qrPage);

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(24, 24, 24, 24);
  frame->setSpacing(16);
  frame->addStretch(1);
  frame->addWidget(logo, 0, Qt::AlignHCenter);
  frame->addWidget(notice_);
  frame->addWidget(stack_);
  auto* bottom = new QHBoxLayout();
  bottom->setSpacing(24);
  bottom->addStretch(1);
  frame->addLayout(bottom);

  if (password_ != nullptr) {
    stack_->addWidget(buildAccountForm());
    methodToggle_ = makeLinkButton(i18n_->tr(QStringLiteral("login.use_password")), this);
    bottom->addWidget(methodToggle_);
    connect(methodToggle_, &QPushButton::clicked, this, [this] { setPage(isFormPage() ? kQrPage : kFormPage); });
  }
  if (password_ != nullptr && registration_ != nullptr) {
    registerPage_ = new RegisterPage(registration_, i18n, this, isProduction_);
    // The index is kept because it depends on which optional pages were added before.
    registerIndex_ = stack_->addWidget(registerPage_);
    signUpLink_ = makeLinkButton(i18n_->tr(QStringLiteral("welcome.register")), this);
    bottom->addWidget(signUpLink_);
    connect(signUpLink_, &QPushButton::clicked, this, &LoginPage::openRegister);
    connect(registerPage_, &RegisterPage::backRequested, this,
            [this] { setPage(registerFromForm_ ? kFormPage : kQrPage); });
    connect(registerPage_, &RegisterPage::goLoginRequested, this, [this](const QString& account) {
      setCodeMode(false);
      accountField_->setText(account);
      passwordField_->setFocus(Qt::OtherFocusReason);
    });
    connect(registerPage_, &RegisterPage::finished, this, &LoginPage::registered);
  }
  if (password_ != nullptr && api != nullptr) {
    setPasswordPage_ = new SetPasswordPage(api, i18n, this);
    setPasswordIndex_ = stack_->addWidget(setPasswordPage_);
    connect(setPasswordPage_, &SetPasswordPage::finished, this, &LoginPage::passwordSet);
    connect(setPasswordPage_, &SetPasswordPage::logoutRequested, this, &LoginPage::setPasswordLogout);
    // The reset flow is a child of this page and lives as long as it does, even though the forgot
    // page merely borrows the pointer.
    forgotPage_ = new ForgotPasswordPage(new PasswordReset(*api, this), i18n, this, isProduction_);
    forgotIndex_ = stack_->addWidget(forgotPage_);
    connect(forgotPage_, &ForgotPasswordPage::backRequested, this, [this] { setPage(kFormPage); });
    connect(forgotPage_, &ForgotPasswordPage::finished, this, &LoginPage::onForgotFinished);
    updateFormTexts();
  }
  bottom->addStretch(1);
  frame->addStretch(1);
  legalLinks_ = new LegalLinks(i18n, true, this);
  frame->addWidget(legalLinks_);

  languageButton_ = new QPushButton(languageDisplayName(i18n_->language) + QStringLiteral(" \u25BE"), this);
  languageButton_->setObjectName(QStringLiteral("loginLanguageButton"));
  languageButton_->setFlat(true);
  languageButton_->setCursor(Qt::PointingHandCursor);
  languageButton_->setAccessibleName(i18n_->tr(QStringLiteral("me.language")));
  connect(languageButton_, &QPushButton::clicked, this, &LoginPage::showLanguageMenu);
  // The button is in no layout, so it needs a first placement here and another after each resize.
  placeLanguageButton();

  if (qr_ != nullptr) connect(qr_, &QrLogin::stateChanged, this, &LoginPage::showQrState);
  // Shows the state the flow is already in, since stateChanged reports later changes alone.
  // Nothing here starts the QR login: the stack already stands on its page, and setPage to the
  // current page does nothing.
  showQrState();
}

QWidget* LoginPage::buildQrPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  qrTitle_ = new QLabel(i18n_->tr(QStringLiteral("login.scan_to_login")), page);
  qrTitle_->setObjectName(QStringLiteral("loginTitle"));
  qrTitle_->setAlignment(Qt::AlignCenter);
  qrTitle_->setWordWrap(true);
  qrView_ = new QrCodeView(page);
  qrView_->setFixedSize(kQrSide, kQrSide);
  qrStatus_ = new QLabel(page);
  qrStatus_->setObjectName(QStringLiteral("loginStatus"));
  qrStatus_->setAlignment(Qt::AlignCenter);
  qrStatus_->setWordWrap(true);
  qrRefresh_ = new QPushButton(i18n_->tr(QStringLiteral("login.qr.refresh")), page);
  qrRefresh_->setObjectName(QStringLiteral("primaryButton"));
  connect(qrRefresh_, &QPushButton::clicked, this, [this] {
    if (qr_ != nullptr) qr_->start();
  });
  layout->addWidget(qrTitle_);
  layout->addWidget(qrView_, 0, Qt::AlignHCenter);
  layout->addWidget(qrStatus_);
  layout->addWidget(qrRefresh_, 0, Qt::AlignHCenter);
  // Keeps the code and its texts together when a taller page sizes the stack.
  layout->addStretch(1);
  return page;
}

// Works out code, status, placeholder and button afresh from the flow's state, so nothing from an
// earlier state is left on the page.
void LoginPage::showQrState() {
  if (qr_ == nullptr) return;
  const QrLogin::State state = qr_->state();
  const bool showsCode = state == QrLogin::Waiting || state == QrLogin::Scanned || state == QrLogin::Expired ||
                         state == QrLogin::Canceled;
  // An expired or cancelled code stays in the view together with a placeholder text; in the
  // remaining states the old code is removed.
  qrView_->setText(showsCode ? qr_->qrText() : QString());
  QString status;
  QString placeholder;
  bool refresh = false;
  switch (state) {
    case QrLogin::Idle:
      // No code asked for (a copy refused its account): one is a click away.
      refresh = true;
      break;
    case QrLogin::Requesting:
      status = i18n_->tr(QStringLiteral("login.qr.loading"));
      break;
    case QrLogin::Waiting:
      status = i18n_->tr(QStringLiteral("login.qr.waiting"));
      break;
    case QrLogin::Scanned:
      status = i18n_->tr(QStringLiteral("login.qr.scanned"));
      placeholder = i18n_->tr(QStringLiteral("login.qr.scanned_short"));
      break;
    case QrLogin::Confirmed:
      status = i18n_->tr(QStringLiteral("login.qr.success"));
      break;
    case QrLogin::Expired:
      status = i18n_->tr(QStringLiteral("login.qr.expired"));
      placeholder = status;
      refresh = true;
      break;
    case QrLogin::Canceled:
      status = i18n_->tr(QStringLiteral("login.qr.canceled"));
      placeholder = status;
      refresh = true;
      break;
    case QrLogin::Failed:
      status = i18n_->errorText(qr_->errorCode());
      refresh = true;
      break;
  }
  // Being offline replaces the status text of whatever state was found, but the placeholder and
  // the refresh button still follow the state.
  if (qr_->isOffline()) status = i18n_->tr(QStringLiteral("login.qr.network"));
  qrView_->setPlaceholder(placeholder);
  qrStatus_->setText(status);
  qrRefresh_->setVisible(refresh);
}

void LoginPage::setPage(int index) {
  const int previous = stack_->currentIndex();
  // Asking for the current page must change nothing, or it would cancel a running QR login or wipe
  // a half-typed password.
  if (index == previous) return;
  stack_->setCurrentIndex(index);
  // The language button is hidden on the set-password page. A negative index means that this page
  // was not built.
  languageButton_->setVisible(setPasswordIndex_ < 0 || index != setPasswordIndex_);
  // The links to the other login methods belong to the QR page and the account form; the remaining
  // pages have their own ways out.
  const bool chrome = index == kQrPage || index == kFormPage;
  if (methodToggle_ != nullptr) {
    methodToggle_->setVisible(chrome);
    methodToggle_->setText(i18n_->tr(index == kFormPage ? QStringLiteral("login.use_qr") : QStringLiteral("login.use_password")));
  }
  if (signUpLink_ != nullptr) signUpLink_->setVisible(chrome);
  // The password and the code are wiped on leaving the form, while the account and phone stay for
  // a return or for the draft.
  if (password_ != nullptr && previous == kFormPage) {
    password_->reset();
    passwordField_->clear();
    codeField_->clear();
  }
  if (password_ != nullptr && index == kFormPage) {
    // Clears the message of an earlier visit. A caller with something to say on the form must
    // therefore set it after setPage.
    setFormMessage(QString(), false);
    formSignUpLink_->hide();
    if (codeMode_) {
      phoneField_->setFocus(Qt::OtherFocusReason);
    } else {
      accountField_->setFocus(Qt::OtherFocusReason);
    }
  }
  if (password_ != nullptr) updatePasswordLock();
  if (qr_ == nullptr) return;
  // The two pages differ here, so a switch either cancels or starts the QR login, or does neither
  // between two other pages.
  if (previous == kQrPage) qr_->cancel();
  if (index == kQrPage) qr_->start();
}

void LoginPage::openRegister() {
  if (registerPage_ == nullptr) return;
  // When the register page is already open, the page it was opened from must be kept. Asking again
  // would find no form in front and send Back to the QR code.
  if (stack_->currentIndex() != registerIndex_) registerFromForm_ = isFormPage();
  registerPage_->reset();
  setPage(registerIndex_);
}

void LoginPage::setNotice(const QString& text) {
  notice_->setText(text);
  notice_->setVisible(!text.isEmpty());
}

void LoginPage::showFormPage(bool form) {
  if (password_ == nullptr) return;
  setPage(form ? kFormPage : kQrPage);
}

void LoginPage::showAccountForm(bool code) {
  if (password_ != nullptr) setCodeMode(code);
}

void LoginPage::showRegister() { openRegister(); }

void LoginPage::showSetPassword(const LoginInfo& info, const QString& currentPassword) {
  if (setPasswordPage_ == nullptr) return;
  // The page is turned first, which stops the login flow of the page being left before the
  // set-password page begins.
  setPage(setPasswordIndex_);
  setPasswordPage_->begin(info, currentPassword);
}

bool LoginPage::isFormPage() const { return stack_->currentIndex() == kFormPage && password_ != nullptr; }

bool LoginPage::isSetPasswordPage() const {
  return setPasswordIndex_ >= 0 && stack_->currentIndex() == setPasswordIndex_;
}

int LoginPage::currentPageIndex() const { return stack_->currentIndex(); }

// isHidden asks whether the label itself was hidden, so the text can be read even before the
// window is shown.
QString LoginPage::noticeText() const { return notice_->isHidden() ? QString() : notice_->text(); }

QString LoginPage::qrStatusText() const { return qrStatus_->text(); }

bool LoginPage::isQrRefreshVisible() const { return !qrRefresh_->isHidden(); }

QString LoginPage::formMessage() const { return formMessage_ == nullptr ? QString() : formMessage_->text(); }

void LoginPage::setLegalBaseUrl(const QUrl& url) { legalLinks_->setBaseUrl(url); }

void LoginPage::onForgotFinished(const QString& account) {
  // This comes first because entering the form clears its message and puts the focus in a field;
  // the lines below then set the final message and focus.
  setPage(kFormPage);
  if (!isProduction_) {
    accountField_->setText(account);
  } else if (accountField_->text().contains(QLatin1Char('@'))) {
    // E-mail accounts cannot log in against production; the reset address is not copied in.
    accountField_->clear();
  }
  setFormMessage(i18n_->tr(QStringLiteral("forgot.done")), false);
  // The focus goes to the first thing still missing: the account when it is blank, otherwise the
  // password.
  if (accountField_->text().trimmed().isEmpty()) {
    accountField_->setFocus(Qt::OtherFocusReason);
  } else {
    passwordField_->setFocus(Qt::OtherFocusReason);
  }
}

// The language button and its menu.

void LoginPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLanguageButton();
}

void LoginPage::placeLanguageButton() {
  if (languageButton_ == nullptr) return;
  languageButton_->resize(languageButton_->sizeHint());
  // On the left in right-to-left layouts, otherwise on the right: a 400 px page with a 100 px
  // button gives 400 - 100 - 16 = 284. On a page too narrow for it the button starts at 0.
  const int x = layoutDirection() == Qt::RightToLeft
                    ? kLanguageButtonSide
                    : std::max(0, width() - languageButton_->width() - kLanguageButtonSide);
  languageButton_->move(x, kLanguageButtonTop);
  // Widgets added to the page earlier or later could otherwise cover it, as it floats over the
  // layout.
  languageButton_->raise();
}

void LoginPage::showLanguageMenu() {
  // A menu left from an earlier click is removed first, so that one menu exists at a time;
  // deleting a null result is harmless.
  delete findChild<QMenu*>(kMenuName);
  auto* menu = new QMenu(this);
  menu->setObjectName(kMenuName);
  // The menu deletes itself when it closes, so no pointer to it is kept.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  const QString current = i18n_->language;
  for (const QString& code : supportedLanguages()) {
    QAction* action = menu->addAction(languageDisplayName(code));
    action->setData(code);
    action->setCheckable(true);
    action->setChecked(code == current);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, code, current] {
      // Picking the language already in use sends no signal. The code and the current language are
      // captured by value, because both locals end before the choice is made.
      if (code != current) emit languageChosen(code);
    });
  }
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QPoint anchor = languageButton_->mapToGlobal(
      rtl ? QPoint(0, languageButton_->height()) : QPoint(languageButton_->width(), languageButton_->height()));
  // The menu lines up with the button's outer edge. Left to right, an anchor at 500 and a menu 180
  // wide give 320, so both end at 500; right to left, both start at the same x.
  const int x = rtl ? anchor.x() : anchor.x() - menu->sizeHint().width();
  menu->popup(QPoint(x, anchor.y() + 2));
}

// The draft kept across a restart in another language.

LoginDraft LoginPage::draft() const {
  // The page name keeps its default "qr" unless one of the branches below matches, so the
  // set-password page is also saved as "qr". The password and code fields are not copied.
  LoginDraft d;
  const int index = stack_->currentIndex();
  if (isFormPage()) {
    d.page = codeMode_ ? QStringLiteral("code") : QStringLiteral("password");
  } else if (registerIndex_ >= 0 && index == registerIndex_) {
    d.page = QStringLiteral("register");
  } else if (forgotIndex_ >= 0 && index == forgotIndex_) {
    d.page = QStringLiteral("forgot");
  }
  if (password_ != nullptr) {
    d.account = accountField_->text().trimmed();
    d.region = regionButton_->region();
    d.phone = phoneField_->text().trimmed();
    d.agree = agreementBox_->isChecked();
  }
  if (registerPage_ != nullptr) {
    d.reg_region = registerPage_->regionButton()->region();
    d.reg_target = registerPage_->phoneField()->text().trimmed();
    d.reg_nickname = registerPage_->nicknameField()->text().trimmed();
  }
  d.reg_from_password = registerFromForm_;
  // A position is recorded for a visible page alone; otherwise the draft carries none and
  // applyDraft doesn't move the window.
  if (isVisible()) d.window_pos = pos();
  if (forgotPage_ != nullptr) d.forgot_target = forgotPage_->targetField()->text().trimmed();
  return d;
}

void LoginPage::applyDraft(const LoginDraft& d) {
  // Back where it stood, when that place is still on a screen.
  if (d.window_pos && QGuiApplication::screenAt(*d.window_pos) != nullptr) move(*d.window_pos);
  if ((d.page == QLatin1String("password") || d.page == QLatin1String("code")) && password_ != nullptr) {
    // The form is opened before its mode and texts are restored.
    setPage(kFormPage);
    setCodeMode(d.page == QLatin1String("code"));
    accountField_->setText(d.account);
    // An empty region means none was saved, so the button keeps the region it already has.
    if (!d.region.isEmpty()) regionButton_->setRegion(d.region);
    phoneField_->setText(d.phone);
    agreementBox_->setChecked(d.agree);
    return;
  }
  if (d.page == QLatin1String("register") && registerPage_ != nullptr) {
    // Opening resets the register page and notes the page it was opened from, so the draft's
    // values have to be written after this call.
    openRegister();
    registerFromForm_ = d.reg_from_password;
    if (!d.reg_region.isEmpty()) registerPage_->regionButton()->setRegion(d.reg_region);
    registerPage_->phoneField()->setText(d.reg_target);
    registerPage_->nicknameField()->setText(d.reg_nickname);
    // The account field can be used without a check, because the register page exists only
    // together with the account form.
    accountField_->setText(d.account);
    return;
  }
  if (d.page == QLatin1String("forgot") && forgotPage_ != nullptr) {
    accountField_->setText(d.account);
    // The draft has no field for the mode, so begin derives it from the target: a text with "@"
    // brings e-mail mode back.
    forgotPage_->begin(d.forgot_target);
    setPage(forgotIndex_);
    return;
  }
  // A draft for "qr", an unknown name or a page that was not built ends on the QR code.
  if (password_ != nullptr) setPage(kQrPage);
}

}  // namespace pellumo::desktop
