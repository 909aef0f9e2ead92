/*
 * Builds a dialog that moves between loading, link and error states, driven by showLoading,
 * showLink and showError. The constructor creates the widgets once, in the loading state; the
 * three methods then change only texts, visibility and the copy button's enabled flag. The copy
 * and retry buttons take turns in the layout. Pressing retry just emits retryRequested, so
 * fetching a link is left to whoever listens. The I18n is kept by reference and must outlive the
 * dialog.
 */
#include "desktop/groups/panel/group_qrcode_dialog.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QUrl>

#include "desktop/capture/qr_code_view.h"
#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

GroupQrcodeDialog::GroupQrcodeDialog(const QString& groupName, const I18n& i18n, QWidget* parent)
    : QDialog(parent), i18n_(i18n) {
  setWindowTitle(i18n.tr(QStringLiteral("group.qrcode")));
  setObjectName(QStringLiteral("groupQrcodeDialog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);

  auto* name = new QLabel(groupName, this);
  name->setObjectName(QStringLiteral("groupQrcodeName"));
  // QLabel guesses the format by default, so a group name containing HTML tags would be rendered
  // as markup.
  name->setTextFormat(Qt::PlainText);
  name->setAlignment(Qt::AlignCenter);
  name->setWordWrap(true);
  layout->addWidget(name);

  codeView_ = new QrCodeView(this);
  codeView_->setFixedSize(220, 220);
  codeView_->setPlaceholder(i18n.tr(QStringLiteral("common.loading")));
  layout->addWidget(codeView_, 0, Qt::AlignHCenter);

  hintLabel_ = new QLabel(this);
  hintLabel_->setObjectName(QStringLiteral("groupQrcodeHint"));
  hintLabel_->setTextFormat(Qt::PlainText);
  hintLabel_->setAlignment(Qt::AlignCenter);
  hintLabel_->setWordWrap(true);
  hintLabel_->setFixedWidth(268);
  layout->addWidget(hintLabel_, 0, Qt::AlignHCenter);

  copyButton_ = new QPushButton(i18n.tr(QStringLiteral("group.qrcode_copy")), this);
  // Stays disabled until the first showLink, as link_ is still empty.
  copyButton_->setEnabled(false);
  connect(copyButton_, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(link_, QClipboard::Clipboard); });
  layout->addWidget(copyButton_, 0, Qt::AlignHCenter);

  retryButton_ = new QPushButton(i18n.tr(QStringLiteral("common.retry")), this);
  retryButton_->setObjectName(QStringLiteral("groupQrcodeRetry"));
  retryButton_->hide();
  connect(retryButton_, &QPushButton::clicked, this, &GroupQrcodeDialog::retryRequested);
  layout->addWidget(retryButton_, 0, Qt::AlignHCenter);
}

GroupQrcodeDialog::~GroupQrcodeDialog() = default;

void GroupQrcodeDialog::showLink(const ChannelInviteLink& link, const QUrl& apiBaseUrl) {
  link_ = groupShareUrl(link, apiBaseUrl);
  codeView_->setText(link_);
  codeView_->setPlaceholder(QString());
  copyButton_->setEnabled(true);
  retryButton_->hide();
  copyButton_->show();
  // Zero or a negative expiry means no date to show; clearing removes one left by an earlier link.
  if (link.expireMs <= 0) {
    hintLabel_->clear();
    return;
  }
  // The date is the viewer's local one: an expiry at 20:00 UTC on 1 March shows as 2 March at
  // UTC+8.
  const QDate date = QDateTime::fromMSecsSinceEpoch(link.expireMs).toLocalTime().date();
  const QString text = localeForLanguage(i18n_.language).toString(date, QLocale::ShortFormat);
  hintLabel_->setText(i18n_.tr(QStringLiteral("group.qrcode_valid"), {{QStringLiteral("date"), text}}));
}

void GroupQrcodeDialog::showError(const QString& text) {
  codeView_->setText(QString());
  codeView_->setPlaceholder(text);
  // Nothing to copy: the retry takes the copy button's place.
  copyButton_->hide();
  retryButton_->show();
}

void GroupQrcodeDialog::showLoading() {
  // With a link already set, placeholder and buttons stay as they are.
  if (!link_.isEmpty()) return;
  codeView_->setPlaceholder(i18n_.tr(QStringLiteral("common.loading")));
  retryButton_->hide();
  copyButton_->show();
}

}  // namespace pellumo::desktop
