/*
 * Runs one consent question, from looking up the application to handing back an address. The
 * constructor builds the widgets and starts the lookup at once; its answer lands in showApp or
 * showError, and Allow stays disabled until showApp. Both allow and deny can end in
 * openUrlRequested, after the address has passed isOpenableRedirect. Three flags keep the paths
 * apart: busy_ while a grant request is in flight, finished_ once an outcome is settled,
 * appConfirmed_ once the lookup has succeeded. Code that emits and then touches the dialog again
 * checks a QPointer first, since a receiver may delete the dialog.
 */
#include "desktop/settings/pages/oauth_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/models/contact_text.h"
#include "desktop/settings/oauth_client.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

QLabel* centredLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  // Application names end up in these labels; left on automatic detection, QLabel could render a
  // name containing tags as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

OAuthDialog::OAuthDialog(OAuthClient& client, OAuthRequest request, const I18n& i18n, QWidget* parent)
    : QDialog(parent), client_(client), request_(std::move(request)), i18n_(i18n) {
  setObjectName(QStringLiteral("oauthDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("oauth.title")));
  setFixedWidth(360);

  tile_ = new QLabel(this);
  tile_->setObjectName(QStringLiteral("oauthIcon"));
  tile_->setFixedSize(64, 64);
  tile_->setAlignment(Qt::AlignCenter);
  tile_->setTextFormat(Qt::PlainText);
  tile_->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: %2px; font-size: 26px;")
                           .arg(themeColor(false).brand.name(QColor::HexRgb))
                           .arg(8));
  name_ = centredLabel(QStringLiteral("contactName"), this);
  name_->setText(i18n_.tr(QStringLiteral("common.loading")));
  requestLine_ = centredLabel(QString(), this);
  requestLine_->hide();
  scope_ = centredLabel(QStringLiteral("contactSub"), this);
  scope_->setText(QStringLiteral("· ") + i18n_.tr(QStringLiteral("oauth.scope_profile")));
  scope_->hide();
  error_ = centredLabel(QStringLiteral("contactSub"), this);
  error_->hide();

  allowButton_ = new QPushButton(i18n_.tr(QStringLiteral("oauth.allow")), this);
  allowButton_->setObjectName(QStringLiteral("primaryButton"));
  // There is nothing to consent to until the lookup names the application; showApp enables the
  // button.
  allowButton_->setEnabled(false);
  // A stray Enter (from the chat the link came from) must not consent: Deny is the default.
  allowButton_->setAutoDefault(false);
  allowButton_->setDefault(false);
  connect(allowButton_, &QPushButton::clicked, this, &OAuthDialog::allow);
  denyButton_ = new QPushButton(i18n_.tr(QStringLiteral("oauth.deny")), this);
  denyButton_->setObjectName(QStringLiteral("linkButton"));
  denyButton_->setFlat(true);
  denyButton_->setCursor(Qt::PointingHandCursor);
  denyButton_->setDefault(true);
  connect(denyButton_, &QPushButton::clicked, this, &OAuthDialog::deny);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  layout->addWidget(tile_, 0, Qt::AlignHCenter);
  layout->addWidget(name_);
  layout->addSpacing(8);
  layout->addWidget(requestLine_);
  layout->addWidget(scope_);
  layout->addWidget(error_);
  layout->addSpacing(12);
  layout->addWidget(allowButton_);
  layout->addWidget(denyButton_, 0, Qt::AlignHCenter);

  QPointer<OAuthDialog> self(this);
  client_.loadApp(request_, this, [self](int code, const OAuthApp& app) {
    if (!self) return;
    if (code != 0)
      self->showError(code);
    else
      self->showApp(app);
  });
}

OAuthDialog::~OAuthDialog() = default;

// Success path of the lookup. An application without a name is shown by its client id, so the
// heading, the tile's first character and the request line all use the same text. Setting
// appConfirmed_ is also what lets a later refusal send the user back.
void OAuthDialog::showApp(const OAuthApp& app) {
  appConfirmed_ = true;
  const QString display = app.name.isEmpty() ? request_.client_id : app.name;
  name_->setText(display);
  tile_->setText(QString::fromStdString(firstCharacter(display.toStdString())));
  requestLine_->setText(i18n_.tr(QStringLiteral("oauth.request"), {{QStringLiteral("app"), display}}));
  requestLine_->show();
  scope_->show();
  error_->hide();
  allowButton_->setText(i18n_.tr(app.authorized ? QStringLiteral("oauth.continue") : QStringLiteral("oauth.allow")));
  allowButton_->setEnabled(true);
  // Grown to the lines that came with the answer, so that none is pressed into its neighbour.
  adjustSize();
}

// Serves failures of both the lookup and the grant. Only the loading placeholder is replaced by
// the title: when a grant fails after showApp, the application's name stays above the error. Code
// -1 stands for a network failure, other codes get their own text.
void OAuthDialog::showError(int code) {
  if (name_->text() == i18n_.tr(QStringLiteral("common.loading"))) name_->setText(i18n_.tr(QStringLiteral("oauth.title")));
  error_->setText(code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code));
  error_->show();
  adjustSize();
}

void OAuthDialog::allow() {
  // The method is public, so it repeats the button's own condition: a direct call before the
  // lookup has answered, or a second one during a request, does nothing.
  if (busy_ || finished_ || !allowButton_->isEnabled()) return;
  busy_ = true;
  allowButton_->setEnabled(false);
  QPointer<OAuthDialog> self(this);
  client_.allow(request_, this, [self](int code, const QUrl& redirect) {
    if (!self) return;
    self->busy_ = false;
    // The server keeps the grant whatever address it sends the user to.
    if (code == 0) emit self->granted();
    // A receiver of granted() may have deleted the dialog, so the pointer is tested again before
    // any member is used.
    if (!self) return;
    if (code == 0 && !isOpenableRedirect(redirect)) code = 8002;  // never hand on a file: or app address
    if (code == 0) {
      // Set before the emit, so a deny or reject triggered by the receiver cannot send a refusal
      // after the grant.
      self->finished_ = true;
      emit self->openUrlRequested(redirect);
      if (self) self->accept();
      return;
    }
    // Only a network failure can be retried. Any other code, including the 8002 set above for an
    // unusable address, leaves Allow disabled.
    self->allowButton_->setEnabled(code == -1);
    self->showError(code);
  });
}

// Without a confirmed application the request's address is unverified, so a refusal then closes
// the dialog without opening anything.
void OAuthDialog::emitRefusal() {
  if (!appConfirmed_) return;
  const QUrl url = OAuthClient::deniedRedirect(request_);
  if (isOpenableRedirect(url)) emit openUrlRequested(url);
}

void OAuthDialog::deny() {
  if (busy_ || finished_) return;
  // Marked before emitting, for the same reason as in allow: a nested deny or reject finds the
  // outcome settled and emits nothing more.
  finished_ = true;
  QPointer<OAuthDialog> self(this);
  emitRefusal();
  if (self) QDialog::reject();
}

// Escape and the window's close button arrive here and count as a refusal. While a grant is in
// flight, or once an outcome is settled, the dialog closes without emitting one.
void OAuthDialog::reject() {
  QPointer<OAuthDialog> self(this);
  if (!finished_ && !busy_) {
    finished_ = true;
    emitRefusal();
  }
  if (self) QDialog::reject();
}

QString OAuthDialog::appName() const { return name_->text(); }
// isHidden() tells whether the label itself was hidden, so the text can be read even before the
// dialog is on screen, when isVisible() would still be false.
QString OAuthDialog::requestLineText() const { return requestLine_->isHidden() ? QString() : requestLine_->text(); }
QString OAuthDialog::errorLineText() const { return error_->isHidden() ? QString() : error_->text(); }
QString OAuthDialog::allowText() const { return allowButton_->text(); }
bool OAuthDialog::allowEnabled() const { return allowButton_->isEnabled(); }
QString OAuthDialog::tileText() const { return tile_->text(); }

}  // namespace pellumo::desktop
