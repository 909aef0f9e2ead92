/*
 * Makes a signed-in account set a login password before it goes on, by changing it from the old
 * one over REST. begin installs the login and resets the form, submit checks the input and sends
 * one request, and onReply either shows an error or emits the renewed login with its need for a
 * password cleared. generation_ ties a reply to the run of the step that sent it: begin and the
 * logout link raise it, so answers from before are dropped. begin has to come before submit, since
 * it supplies the token and the identity.
 */
#include "desktop/auth/pages/set_password_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

#include "desktop/auth/pages/page_widgets.h"
#include "desktop/host/api_client.h"
#include "desktop/security/password_change.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kNetworkFailure = -1;
constexpr int kRefusedLocally = 1001;
constexpr int kWrongPassword = 2005;

}  // namespace

SetPasswordPage::SetPasswordPage(ApiClient* api, const I18n& i18n, QWidget* parent)
    : QWidget(parent), api_(api), i18n_(i18n) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("password.set_title")), "loginTitle", false, this));
  layout->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("password.security_note")), "loginStatus", true, this));
  currentField_ = makePasswordField(i18n_.tr(QStringLiteral("security.old_password")), this);
  newField_ = makePasswordField(i18n_.tr(QStringLiteral("password.new_placeholder")), this);
  confirmField_ = makePasswordField(i18n_.tr(QStringLiteral("password.confirm_placeholder")), this);
  layout->addWidget(currentField_, 0, Qt::AlignHCenter);
  layout->addWidget(newField_, 0, Qt::AlignHCenter);
  layout->addWidget(confirmField_, 0, Qt::AlignHCenter);
  layout->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("password.rule")), "loginStatus", true, this));
  auto* finish = new QPushButton(i18n_.tr(QStringLiteral("password.finish")), this);
  finish->setObjectName(QStringLiteral("primaryButton"));
  finish->setFixedWidth(kLoginFieldWidth);
  layout->addWidget(finish, 0, Qt::AlignHCenter);
  status_ = makeCentredLabel(QString(), "loginStatus", true, this);
  layout->addWidget(status_);
  layout->addWidget(makeCentredLabel(i18n_.tr(QStringLiteral("password.blocked_note")), "loginStatus", true, this));
  logoutLink_ = new QPushButton(i18n_.tr(QStringLiteral("settings.logout")), this);
  logoutLink_->setObjectName(QStringLiteral("linkButton"));
  logoutLink_->setFlat(true);
  logoutLink_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(logoutLink_, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  connect(finish, &QPushButton::clicked, this, &SetPasswordPage::submit);
  connect(confirmField_, &QLineEdit::returnPressed, this, &SetPasswordPage::submit);
  connect(logoutLink_, &QPushButton::clicked, this, [this] {
    // Raising the generation first makes a reply still on its way count as stale, so logging out
    // cannot be followed by finished().
    ++generation_;
    sent_.end();
    emit logoutRequested();
  });
}

void SetPasswordPage::begin(const LoginInfo& info, const QString& currentPassword) {
  ++generation_;
  // The reply to an earlier request is now stale and will not reach onReply, where the request is
  // normally marked as over; without this, submit would go on refusing to run.
  sent_.end();
  info_ = info;
  currentPassword_ = currentPassword;
  if (api_ != nullptr) api_->setBearerToken(info.access_token);
  currentField_->clear();
  newField_->clear();
  confirmField_->clear();
  status_->clear();
  // The field is shown when the old password is unknown, as after a login without one; a known one
  // is kept in currentPassword_ and used by submit unseen.
  currentField_->setVisible(currentPassword_.isEmpty());
  newField_->setFocus(Qt::OtherFocusReason);
}

void SetPasswordPage::submit() {
  if (sent_.running() || api_ == nullptr) return;
  const QString newPassword = newField_->text();
  if (!isAcceptablePassword(newPassword)) {
    status_->setText(i18n_.tr(QStringLiteral("password.rule_invalid")));
    newField_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (confirmField_->text() != newPassword) {
    status_->setText(i18n_.tr(QStringLiteral("password.not_match")));
    confirmField_->clear();
    confirmField_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // With currentPassword_ "abc" the hidden field is ignored and "abc" is sent; once showError has
  // cleared it, the text typed into the field is sent instead.
  const QString oldPassword = currentPassword_.isEmpty() ? currentField_->text() : currentPassword_;
  sent_.begin(*api_);
  status_->clear();
  const QPointer<SetPasswordPage> self(this);
  const quint64 generation = generation_;
  changePassword(*api_, oldPassword, newPassword, this, [self, generation](int code, const LoginInfo& renewed) {
    // The page may be gone or may have begun again by now; the null check has to come before
    // generation_ is read.
    if (self.isNull() || self->generation_ != generation) return;
    self->onReply(code, renewed);
  });
}

void SetPasswordPage::onReply(int code, const LoginInfo& renewed) {
  sent_.end();
  if (code != 0) {
    showError(code);
    return;
  }
  // A reply without a "user" object still belongs to the account that began the step: a session
  // without its user id could neither open its store nor be resumed.
  LoginInfo result = keepIdentityIfAbsent(renewed, info_.user_id, info_.nickname);
  result.need_set_password = false;
  emit finished(result);
}

void SetPasswordPage::showError(int code) {
  switch (code) {
    case kNetworkFailure:
      status_->setText(i18n_.tr(QStringLiteral("common.network_error")));
      return;
    case kWrongPassword:
      status_->setText(i18n_.tr(QStringLiteral("security.wrong_password")));
      // Dropping the remembered password makes the next submit read the field shown here;
      // otherwise the same refused password would go out again.
      currentPassword_.clear();
      currentField_->show();
      currentField_->clear();
      currentField_->setFocus(Qt::OtherFocusReason);
      return;
    case kRefusedLocally:
      status_->setText(i18n_.tr(QStringLiteral("password.rule_invalid")));
      return;
    default:
      status_->setText(i18n_.errorText(code));
      return;
  }
}

QString SetPasswordPage::statusText() const { return status_->text(); }

}  // namespace pellumo::desktop
