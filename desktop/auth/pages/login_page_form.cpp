// The account form of the login page: password or code login and the two further steps.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "desktop/auth/calling_region.h"
#include "desktop/auth/pages/agreement_box.h"
#include "desktop/auth/pages/forgot_password_page.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/pages/page_widgets.h"
#include "desktop/auth/pages/region_button.h"
#include "desktop/auth/pages/register_page.h"
#include "desktop/auth/flows/password_login.h"
#include "desktop/auth/flows/six_digit_code.h"
#include "desktop/security/code_cooldowns.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/readable_placeholders.h"

namespace pellumo::desktop {

namespace {

// Runs the account form. The widgets are built once, then shown or hidden according to codeMode_
// and the step held by PasswordLogin. Input goes from submitForm or requestLoginCode into that
// flow, and its signals come back to the handlers below, which set the message, the fields and the
// buttons. Cooldowns and account locks are kept outside the form and looked up again for whatever
// number or account is typed, with two one-second timers refreshing the display. buildAccountForm
// has to run before the handlers, since most of them use its widgets unchecked.
constexpr int kFormPage = 1;
constexpr int kNetworkFailure = -1;
// Gets its own text only in the two further steps; in the Credentials step it goes through
// errorText like other codes.
constexpr int kRefusedLocally = 1001;
constexpr int kTokenRejected = 2001;
constexpr int kNotRegistered = 2016;

}  // namespace

// Needs a non-null password_, whose signals are connected here. The returned widget is parented to
// the page, and updateFormTexts runs last because it touches nearly every widget created above it.
QWidget* LoginPage::buildAccountForm() {
  auto* form = new QWidget(this);
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  formTitle_ = new QLabel(form);
  formTitle_->setObjectName(QStringLiteral("loginTitle"));
  formTitle_->setAlignment(Qt::AlignCenter);
  formTitle_->setWordWrap(true);
  formDescription_ = new QLabel(form);
  formDescription_->setObjectName(QStringLiteral("loginStatus"));
  formDescription_->setAlignment(Qt::AlignCenter);
  formDescription_->setWordWrap(true);

  accountField_ = new QLineEdit(form);
  accountField_->setFixedWidth(kLoginFieldWidth);
  // With isProduction_ set, submitForm shows this same placeholder again as the error for an
  // account it refuses.
  accountField_->setPlaceholderText(
      i18n_->tr(isProduction_ ? QStringLiteral("contacts.find_hint") : QStringLiteral("login.account_placeholder")));
  makeLeftToRight(accountField_);

  passwordField_ = new QLineEdit(form);
  passwordField_->setFixedWidth(kLoginFieldWidth);
  passwordField_->setPlaceholderText(i18n_->tr(QStringLiteral("login.password_placeholder")));
  passwordField_->setEchoMode(QLineEdit::Password);
  // QLineEdit stops at 32767 characters by default and silently cuts longer pasted text, which
  // would turn a long password into a different one.
  passwordField_->setMaxLength(std::numeric_limits<int>::max());

  QHBoxLayout* row = nullptr;
  phoneRow_ = makeFixedRow(form, &row);
  regionButton_ = new RegionButton(*i18n_, phoneRow_);
  phoneField_ = new QLineEdit(phoneRow_);
  phoneField_->setPlaceholderText(i18n_->tr(QStringLiteral("login.phone_placeholder")));
  makeLeftToRight(phoneField_);
  row->addWidget(regionButton_);
  row->addWidget(phoneField_, 1);

  codeField_ = new QLineEdit(form);
  codeField_->setPlaceholderText(i18n_->tr(QStringLiteral("login.code_placeholder")));
  getCodeButton_ = makeLinkButton(i18n_->tr(QStringLiteral("login.get_code")), form);
  // The two texts are the ones updateResendButton switches between, with 60 seconds as the sample
  // count.
  codeRow_ = makeCodeRow(codeField_, getCodeButton_,
                         {getCodeButton_->text(), i18n_->trCount(QStringLiteral("login.resend_after"), 60,
                                                            {{QStringLiteral("seconds"), QStringLiteral("60")}})},
                         form);

  stepField_ = new QLineEdit(form);
  stepField_->setFixedWidth(kLoginFieldWidth);
  deviceCodeButton_ = makeLinkButton(i18n_->tr(QStringLiteral("login.get_code")), form);
  // Long translations widen the form rather than cut their texts.
  constexpr int kRowSpacing = 8;
  // One width has to suit every text a field may show later. stepField_ is therefore measured with
  // both of its placeholders, which updateFormTexts sets only when a step begins. The phone field
  // shares its row with the region button, so that button and the gap are added: a 90 pixel button
  // and a 180 pixel field ask for 90 + 8 + 180 = 278.
  const int width = widthForCodeRow(
      codeRow_, formWidthFor({fieldWidthFor(accountField_, ReadablePlaceholders::wholePlaceholder(accountField_)),
                              fieldWidthFor(accountField_, i18n_->tr(QStringLiteral("contacts.find_hint"))),
                              fieldWidthFor(passwordField_, ReadablePlaceholders::wholePlaceholder(passwordField_)),
                              fieldWidthFor(stepField_, i18n_->tr(QStringLiteral("twofa.placeholder"))),
                              fieldWidthFor(stepField_, i18n_->tr(QStringLiteral("login.code_placeholder"))),
                              regionButton_->width() + kRowSpacing + fieldWidthFor(phoneField_, ReadablePlaceholders::wholePlaceholder(phoneField_)),
                              codeField_->minimumWidth()}));
  // Replaces the provisional kLoginFieldWidth, so that the stacked fields line up at the measured
  // width.
  for (QWidget* widget : {static_cast<QWidget*>(accountField_), static_cast<QWidget*>(passwordField_), phoneRow_,
                          static_cast<QWidget*>(stepField_)})
    widget->setFixedWidth(width);
  fitCodeRow(codeRow_, width);
  agreementBox_ = new AgreementBox(i18n_->tr(QStringLiteral("login.agree_terms")), width, form);

  submitButton_ = new QPushButton(form);
  submitButton_->setObjectName(QStringLiteral("primaryButton"));
  submitButton_->setFixedWidth(width);
  submitButton_->setDefault(true);
  // A locked account's button must look unavailable.
  submitButton_->setStyleSheet(
      QStringLiteral("#primaryButton:disabled { background: palette(mid); color: palette(button-text); }"));

  formMessage_ = new QLabel(form);
  formMessage_->setObjectName(QStringLiteral("loginStatus"));
  formMessage_->setAlignment(Qt::AlignCenter);
  formMessage_->setWordWrap(true);
  formSignUpLink_ = makeLinkButton(i18n_->tr(QStringLiteral("login.go_register")), form);
  formSignUpLink_->hide();
  modeToggle_ = makeLinkButton(QString(), form);
  forgotLink_ = makeLinkButton(i18n_->tr(QStringLiteral("login.forgot_password")), form);

  layout->addWidget(formTitle_);
  layout->addWidget(formDescription_);
  for (QWidget* widget : {static_cast<QWidget*>(accountField_), static_cast<QWidget*>(passwordField_), phoneRow_,
                          codeRow_, static_cast<QWidget*>(stepField_), static_cast<QWidget*>(deviceCodeButton_),
                          static_cast<QWidget*>(agreementBox_), static_cast<QWidget*>(submitButton_)})
    layout->addWidget(widget, 0, Qt::AlignHCenter);
  layout->addWidget(formMessage_);
  layout->addWidget(formSignUpLink_, 0, Qt::AlignHCenter);
  auto* links = new QHBoxLayout();
  links->setSpacing(16);
  links->addStretch(1);
  links->addWidget(modeToggle_);
  links->addWidget(forgotLink_);
  links->addStretch(1);
  layout->addLayout(links);
  layout->addStretch(1);

  // Neither timer starts here. updatePasswordLock and updateResendButton start them when there is
  // something to count down and stop them afterwards.
  lockTimer_ = new QTimer(this);
  lockTimer_->setObjectName(QStringLiteral("lockTimer"));
  lockTimer_->setInterval(1000);
  resendTimer_ = new QTimer(this);
  resendTimer_->setObjectName(QStringLiteral("resendTimer"));
  resendTimer_->setInterval(1000);

  connect(submitButton_, &QPushButton::clicked, this, &LoginPage::submitForm);
  for (QLineEdit* field : {accountField_, passwordField_, stepField_, codeField_})
    connect(field, &QLineEdit::returnPressed, this, &LoginPage::submitForm);
  connect(getCodeButton_, &QPushButton::clicked, this, &LoginPage::requestLoginCode);
  connect(deviceCodeButton_, &QPushButton::clicked, password_, &PasswordLogin::sendDeviceCode);
  connect(modeToggle_, &QPushButton::clicked, this, [this] { setCodeMode(!codeMode_); });
  connect(forgotLink_, &QPushButton::clicked, this, [this] {
    if (forgotPage_ == nullptr) return;
    // The account already typed is handed over before the page is shown, so the user need not
    // enter it again.
    forgotPage_->begin(accountField_->text());
    setPage(forgotIndex_);
  });
  connect(resendTimer_, &QTimer::timeout, this, &LoginPage::updateResendButton);
  // onLoginCodeSent starts a cooldown without touching the button; the refresh reaches it through
  // this signal.
  connect(&CodeCooldowns::instance(), &CodeCooldowns::changed, this, &LoginPage::updateResendButton);
  // A cooldown belongs to a number, not to the button, so editing the number or choosing another
  // region has to look it up again.
  connect(phoneField_, &QLineEdit::textChanged, this, &LoginPage::updateResendButton);
  connect(regionButton_, &RegionButton::regionChanged, this, &LoginPage::updateResendButton);
  connect(lockTimer_, &QTimer::timeout, this, &LoginPage::updatePasswordLock);
  // Locks are kept per account, so the button may change state with each edit of the name.
  connect(accountField_, &QLineEdit::textChanged, this, &LoginPage::updatePasswordLock);
  // A message from the previous step would mislead in the next one. Code that wants its message to
  // survive a step change must set it after the change, as onLoginFailed does.
  connect(password_, &PasswordLogin::stepChanged, this, [this] {
    formMessage_->clear();
    updateFormTexts();
  });
  connect(password_, &PasswordLogin::passwordLocked, this, &LoginPage::onPasswordLocked);
  connect(password_, &PasswordLogin::failed, this, &LoginPage::onLoginFailed);
  connect(password_, &PasswordLogin::deviceCodeSent, this, &LoginPage::onDeviceCodeSent);
  connect(password_, &PasswordLogin::loginCodeSent, this, &LoginPage::onLoginCodeSent);
  connect(formSignUpLink_, &QPushButton::clicked, this, [this] {
    // The registration page opens first and then receives the region and number, so a user whose
    // number is not registered can go on with it.
    openRegister();
    if (registerPage_ != nullptr) registerPage_->prefillPhone(regionButton_->region(), phoneField_->text().trimmed());
  });

  updateFormTexts();
  return form;
}

// Callers take an empty result as an invalid number.
QString LoginPage::phoneTarget() const { return normalizeAccount(regionButton_->region(), phoneField_->text()); }

void LoginPage::setFormMessage(const QString& text, bool error) {
  if (formMessage_ == nullptr) return;
  // The object name selects the style sheet rule. Qt does not restyle a widget when its name
  // changes, hence the unpolish and polish; without them an error would keep the look of a plain
  // status.
  formMessage_->setObjectName(error ? QStringLiteral("loginNotice") : QStringLiteral("loginStatus"));
  formMessage_->style()->unpolish(formMessage_);
  formMessage_->style()->polish(formMessage_);
  formMessage_->setText(text);
  // One error at a time: a new one replaces the notice that brought the user here.
  if (error && !text.isEmpty()) setNotice(QString());
}

// Derives the whole visible state from the step and codeMode_, so it must run after either
// changes. It also empties stepField_, so calling it in the middle of a step would discard a
// half-typed code.
void LoginPage::updateFormTexts() {
  if (password_ == nullptr) return;
  const PasswordLogin::Step step = password_->step();
  const bool credentials = step == PasswordLogin::Credentials;
  const bool twoFactor = step == PasswordLogin::TwoFactor;
  const bool device = step == PasswordLogin::DeviceVerify;
  QString title;
  if (twoFactor) {
    title = QStringLiteral("twofa.title");
  } else if (device) {
    title = QStringLiteral("login.device_verify_title");
  } else {
    title = codeMode_ ? QStringLiteral("login.by_code") : QStringLiteral("login.use_password");
  }
  formTitle_->setText(i18n_->tr(title));
  formDescription_->setVisible(device);
  if (device) updateDeviceVerifyText();
  accountField_->setVisible(credentials && !codeMode_);
  passwordField_->setVisible(credentials && !codeMode_);
  phoneRow_->setVisible(credentials && codeMode_);
  codeRow_->setVisible(credentials && codeMode_);
  agreementBox_->setVisible(credentials);
  stepField_->setVisible(!credentials);
  if (twoFactor) stepField_->setPlaceholderText(i18n_->tr(QStringLiteral("twofa.placeholder")));
  if (device) stepField_->setPlaceholderText(i18n_->tr(QStringLiteral("login.code_placeholder")));
  deviceCodeButton_->setVisible(device);
  submitButton_->setText(i18n_->tr(credentials ? QStringLiteral("login.do_login") : QStringLiteral("twofa.submit")));
  // Hidden in production because setCodeMode refuses code mode there.
  modeToggle_->setVisible(credentials && !isProduction_);
  // The toggle names the mode it leads to, the opposite of the title: under "login.by_code" it
  // offers "login.use_password".
  modeToggle_->setText(i18n_->tr(codeMode_ ? QStringLiteral("login.use_password") : QStringLiteral("login.use_code")));
  forgotLink_->setVisible(credentials && !codeMode_ && forgotPage_ != nullptr);
  formSignUpLink_->hide();
  // Both further steps share this field, so a two-factor code must not remain in it when device
  // verification follows.
  stepField_->clear();
  if (!credentials) stepField_->setFocus(Qt::OtherFocusReason);
}

void LoginPage::updateDeviceVerifyText() {
  formDescription_->setText(
      i18n_->tr(QStringLiteral("login.device_verify_desc"), {{QStringLiteral("target"), password_->verifyTarget()}}));
}

// Restarts the form in the given mode, even if that mode is already active: the flow is reset and
// the secrets are cleared, while the typed account and phone number stay.
void LoginPage::setCodeMode(bool code) {
  if (password_ == nullptr) return;
  // The page is switched first because updatePasswordLock below ignores locks while the form is
  // not showing.
  if (!isFormPage()) setPage(kFormPage);
  // Set before reset(), so that a step change raised by the reset already finds the new mode.
  codeMode_ = code && !isProduction_;
  password_->reset();
  passwordField_->clear();
  codeField_->clear();
  setFormMessage(QString(), false);
  // The flow knows nothing of codeMode_, so a mode change alone would not refresh the form through
  // stepChanged.
  updateFormTexts();
  // Comes after the message is cleared: for a locked account it puts the waiting text back, and in
  // code mode it enables the button again.
  updatePasswordLock();
  if (codeMode_) {
    phoneField_->setFocus(Qt::OtherFocusReason);
  } else {
    accountField_->setFocus(Qt::OtherFocusReason);
  }
}

void LoginPage::submitForm() {
  // The Enter key reaches this slot without passing through the button, so a disabled button has
  // to be checked here or Enter would get around the account lock.
  if (password_ == nullptr || !isFormPage() || !submitButton_->isEnabled()) return;
  setFormMessage(QString(), false);
  formSignUpLink_->hide();
  // The further steps return before the agreement check, since the agreement box is hidden in
  // them.
  switch (password_->step()) {
    case PasswordLogin::TwoFactor:
      password_->submitTwoFactor(stepField_->text());
      return;
    case PasswordLogin::DeviceVerify:
      password_->submitDeviceCode(stepField_->text());
      return;
    case PasswordLogin::Credentials:
      break;
  }
  if (!agreementBox_->isChecked()) {
    setFormMessage(i18n_->tr(QStringLiteral("login.agree_required")), true);
    return;
  }
  if (!codeMode_) {
    const QString account = accountField_->text();
    // A blank account is caught here too, so the next check only matters outside production.
    if (isProduction_ && (account.trimmed().isEmpty() || account.contains(QLatin1Char('@')))) {
      // E-mail accounts are not accepted by the production server.
      setFormMessage(ReadablePlaceholders::wholePlaceholder(accountField_), true);
      accountField_->setFocus(Qt::OtherFocusReason);
      return;
    }
    if (account.trimmed().isEmpty()) {
      setFormMessage(i18n_->tr(QStringLiteral("desktop.login_account_required")), true);
      accountField_->setFocus(Qt::OtherFocusReason);
      return;
    }
    // The password is not trimmed: spaces may be part of it, and one made only of spaces is passed
    // on.
    if (passwordField_->text().isEmpty()) {
      setFormMessage(i18n_->tr(QStringLiteral("login.password_empty")), true);
      passwordField_->setFocus(Qt::OtherFocusReason);
      return;
    }
    password_->submit(account, passwordField_->text());
    return;
  }
  const QString target = phoneTarget();
  if (target.isEmpty()) {
    setFormMessage(i18n_->tr(QStringLiteral("login.phone_invalid")), true);
    phoneField_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // An empty result means that the input is not a usable code. The normalized form is submitted,
  // not the typed text.
  const QString code = normalizeSixDigitCode(codeField_->text());
  if (code.isEmpty()) {
    setFormMessage(i18n_->tr(QStringLiteral("login.code_invalid")), true);
    codeField_->setFocus(Qt::OtherFocusReason);
    return;
  }
  password_->submitCode(target, code);
}

// The button is not disabled here. Only a cooldown does that, and it starts in onLoginCodeSent, so
// a failed request can be repeated at once.
void LoginPage::requestLoginCode() {
  if (password_ == nullptr || isProduction_) return;
  formSignUpLink_->hide();
  const QString target = phoneTarget();
  if (target.isEmpty()) {
    setFormMessage(i18n_->tr(QStringLiteral("login.phone_invalid")), true);
    phoneField_->setFocus(Qt::OtherFocusReason);
    return;
  }
  setFormMessage(QString(), false);
  password_->sendLoginCode(target);
}

void LoginPage::onLoginCodeSent(const QString& target, int resendSeconds) {
  // The cooldown is recorded for the number the code went to, even if the user has typed another
  // one since. In that case the form shows no message and the focus stays where it is.
  CodeCooldowns::instance().start(target, resendSeconds, monotonicMs());
  if (CodeCooldowns::normalizeTarget(target) != CodeCooldowns::normalizeTarget(phoneTarget())) return;
  setFormMessage(i18n_->tr(QStringLiteral("login.code_sent")), false);
  codeField_->setFocus(Qt::OtherFocusReason);
}

// Shows the cooldown of the number now in the form. With 42 seconds left the button is disabled,
// reads 42 and the timer runs; after switching to a number without a cooldown, the timer stops and
// the button is usable at once.
void LoginPage::updateResendButton() {
  const int seconds = CodeCooldowns::instance().remainingSeconds(phoneTarget(), monotonicMs());
  if (seconds <= 0) {
    resendTimer_->stop();
    getCodeButton_->setEnabled(true);
    getCodeButton_->setText(i18n_->tr(QStringLiteral("login.get_code")));
    return;
  }
  getCodeButton_->setEnabled(false);
  getCodeButton_->setText(
      i18n_->trCount(QStringLiteral("login.resend_after"), seconds,
                     {{QStringLiteral("seconds"), QString::number(seconds)}}));
  // Calling start() on a running timer begins its interval anew, so without this check steady
  // typing would keep postponing the next tick.
  if (!resendTimer_->isActive()) resendTimer_->start();
}

// Applies the lock of the typed account, which matters only for password login in the Credentials
// step. With 3 minutes left, the button is disabled, the waiting text shows 3 and the timer asks
// again every second; once lockedMinutes returns 0, the button is enabled and the text is removed.
void LoginPage::updatePasswordLock() {
  if (password_ == nullptr) return;
  if (!isFormPage() || codeMode_ || password_->step() != PasswordLogin::Credentials) {
    submitButton_->setEnabled(true);
  } else {
    const int minutes = password_->lockedMinutes(accountField_->text());
    submitButton_->setEnabled(minutes == 0);
    if (minutes > 0) {
      setFormMessage(i18n_->trCount(QStringLiteral("error.2010_wait"), minutes,
                                    {{QStringLiteral("minutes"), QString::number(minutes)}}),
                     true);
      if (!lockTimer_->isActive()) lockTimer_->start();
      return;
    }
  }
  // A running timer also marks the current message as the waiting text. If it is idle, the message
  // comes from elsewhere, such as a failed login, and must survive edits of the account.
  if (!lockTimer_->isActive()) return;
  // The lock has ended or no longer applies to what is typed.
  lockTimer_->stop();
  setFormMessage(QString(), false);
}

void LoginPage::onPasswordLocked(const QString& account) {
  // The answer may arrive after the user has typed a different account, whose password must not be
  // wiped.
  if (accountField_->text().trimmed() == account) passwordField_->clear();
  updatePasswordLock();
}

// The text is chosen from the step in which the failure happened, so that step is read before any
// reset.
void LoginPage::onLoginFailed(int code) {
  const PasswordLogin::Step step = password_->step();
  QString message;
  if (code == kNetworkFailure) {
    message = i18n_->tr(QStringLiteral("common.network_error"));
  } else if (code == kRefusedLocally && step == PasswordLogin::TwoFactor) {
    message = i18n_->tr(QStringLiteral("twofa.code_invalid"));
  } else if (code == kRefusedLocally && step == PasswordLogin::DeviceVerify) {
    message = i18n_->tr(QStringLiteral("login.code_invalid"));
  } else {
    message = i18n_->errorText(code);
  }
  // A rejected token ends a further step and the flow is reset. The step is then read again below,
  // because the password or code field is cleared only in the Credentials step.
  if (code == kTokenRejected && step != PasswordLogin::Credentials) password_->reset();
  if (password_->step() == PasswordLogin::Credentials) {
    if (codeMode_) {
      codeField_->clear();
    } else {
      passwordField_->clear();
    }
  }
  // The message and the sign-up link are set last: a step change caused by the reset would clear
  // the one and hide the other.
  setFormMessage(message, true);
  formSignUpLink_->setVisible(code == kNotRegistered && registerPage_ != nullptr);
}

void LoginPage::onDeviceCodeSent() {
  // The target is read from the flow again, so the description names the one that applies after
  // this sending.
  updateDeviceVerifyText();
  setFormMessage(i18n_->tr(QStringLiteral("login.code_sent")), false);
}

}  // namespace pellumo::desktop
