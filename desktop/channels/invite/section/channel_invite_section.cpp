/*
 * Builds the invite link panel of a channel or group and keeps it in step with the server. The
 * kind picks the request function and most captions, and replies come back in lambdas that check
 * through a QPointer that the section still exists. A successful load fills links_, from which
 * renderLinks rebuilds the rows. showLink alone sets the current token, the link label, the copy
 * button and the QR code, so these agree. Generating and revoking both update the shown link first
 * and reload afterwards, because a group's reload picks a link by itself when none is shown.
 */
#include "desktop/channels/invite/section/channel_invite_section.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

#include "desktop/capture/qr_code_view.h"
#include "desktop/channels/invite/channel_invite_requests.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "desktop/host/api_client.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/fitted_row_list.h"
#include "desktop/ui/flow_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/load_retry_button.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/time_format.h"
#include "desktop/ui/wrapping_button.h"

namespace pellumo::desktop {

namespace {

// 7 × 24 × 60 × 60 × 1000 ms, the lifetime given to each generated link.
constexpr qint64 kSevenDaysMs = 604800000;

}  // namespace

// A maxUses below 1 means no limit and an expireMs below 1 no expiry. The expired flag is tested
// first, so a link that carries both the flag and a date reads as expired and its date is not
// shown.
QString inviteLinkRowText(const ChannelInviteLink& link, const I18n& i18n) {
  const QString used = QString::number(link.usedCount);
  const QString usePart =
      link.maxUses < 1
          ? i18n.trCount(QStringLiteral("channel.invite_used"), link.usedCount, {{QStringLiteral("used"), used}})
          // "Used 3/10 times": the times are the limit's.
          : i18n.trCount(QStringLiteral("channel.invite_used_of"), link.maxUses,
                    {{QStringLiteral("used"), used}, {QStringLiteral("max"), QString::number(link.maxUses)}});
  QString expiryPart;
  if (link.expired) {
    expiryPart = i18n.tr(QStringLiteral("channel.invite_expired"));
  } else if (link.expireMs < 1) {
    expiryPart = i18n.tr(QStringLiteral("channel.invite_no_expiry"));
  } else {
    // The date follows the program's language rather than the system locale, and the time is shown
    // in the local time zone.
    const QString time = localeForLanguage(i18n.language)
                             .toString(QDateTime::fromMSecsSinceEpoch(link.expireMs).toLocalTime(), QLocale::ShortFormat);
    expiryPart = i18n.tr(QStringLiteral("channel.invite_expire_at"), {{QStringLiteral("time"), time}});
  }
  return usePart + QStringLiteral(" · ") + expiryPart;
}

QString inviteErrorText(const I18n& i18n, int code) {
  return code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code);
}

// `api` and `i18n` are kept as references and used by later clicks and replies, so both must
// outlive the section.
ChannelInviteSection::ChannelInviteSection(ApiClient& api, QString targetId, const I18n& i18n, QWidget* parent,
                                           int kind)
    : QWidget(parent), api_(api), targetId_(std::move(targetId)), i18n_(i18n), kind_(kind) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  auto* title = new QLabel(i18n_.tr(inviteKey("title")), this);
  title->setObjectName(QStringLiteral("groupInfoSection"));
  auto* hint = new QLabel(i18n_.tr(inviteKey("hint")), this);
  hint->setObjectName(QStringLiteral("groupInfoValue"));
  hint->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(hint);

  // The buttons wrap onto a second line where the side panel is too narrow for both (German, say),
  // rather than widening the panel past its edge; a caption longer than the line wraps within it.
  auto* buttons = new FlowLayout(nullptr, layout->spacing() + 2, layout->spacing());
  auto* generateButton = new WrappingButton(i18n_.tr(inviteKey("generate")), this);
  copyButton_ = new WrappingButton(i18n_.tr(QStringLiteral("channel.invite_copy")), this);
  // Nothing can be copied until showLink has been given a link with a token.
  copyButton_->hide();
  buttons->addWidget(generateButton);
  buttons->addWidget(copyButton_);
  layout->addLayout(buttons);

  // Only a group gets a QR view. For a channel qrView_ stays null, which showLink and shownQrLink
  // test before using it.
  if (isGroup()) {
    qrView_ = new QrCodeView(this);
    qrView_->setFixedSize(160, 160);
    qrView_->hide();
    layout->addWidget(qrView_, 0, Qt::AlignHCenter);
  }

  linkLabel_ = new QLabel(this);
  linkLabel_->setObjectName(QStringLiteral("groupInfoValue"));
  linkLabel_->setWordWrap(true);
  linkLabel_->setTextFormat(Qt::PlainText);
  linkLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  linkLabel_->hide();
  layout->addWidget(linkLabel_);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("groupInfoStatus"));
  statusLabel_->setWordWrap(true);
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->hide();
  layout->addWidget(statusLabel_);

  // The local pointer keeps the derived type for setHugsRows; linkList_ holds the same widget as a
  // plain QListWidget, and renderLinks casts it back.
  auto* links = new FittedRowList(this);
  // The section is as high as its links.
  links->setHugsRows(true);
  linkList_ = links;
  linkList_->setObjectName(QStringLiteral("cardList"));
  linkList_->setSelectionMode(QAbstractItemView::NoSelection);
  linkList_->setResizeMode(QListView::Adjust);
  // However many links there are, the list grows no higher than 180 pixels.
  linkList_->setMaximumHeight(180);
  linkList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  linkList_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  linkList_->hide();
  layout->addWidget(linkList_);

  // A list that could not be read is no empty list: it says so and asks again on a click.
  retryButton_ = makeLoadRetryButton(i18n_, this);
  retryButton_->hide();
  layout->addWidget(retryButton_);
  // Hidden before the request goes out, so that a second click cannot start another load
  // meanwhile; a failed reply shows the button again.
  connect(retryButton_, &QPushButton::clicked, this, [this] {
    retryButton_->hide();
    reload();
  });

  connect(generateButton, &QPushButton::clicked, this, &ChannelInviteSection::generate);
  connect(copyButton_, &QPushButton::clicked, this, &ChannelInviteSection::copyLink);
  // Comes last because the reply uses the list, the labels and the retry button, which must all
  // exist by then.
  reload();
}

// "title" becomes "group.link_title" for a group and "channel.invite_title" for a channel, so a
// suffix passed here needs a text in both families. Captions without a group wording use their
// "channel.invite_" key directly for both kinds.
QString ChannelInviteSection::inviteKey(const char* suffix) const {
  return (isGroup() ? QStringLiteral("group.link_") : QStringLiteral("channel.invite_")) + QLatin1String(suffix);
}

// The expiry is an absolute time counted from serverNowMs(). The 0 passed as the number of uses is
// what inviteLinkRowText shows as unlimited.
void ChannelInviteSection::generate() {
  const qint64 expireMs = serverNowMs() + kSevenDaysMs;
  QPointer<ChannelInviteSection> self(this);
  auto done = [self](int code, const ChannelInviteLink& link) {
    // The reply comes after this call has returned, when the section may already be deleted;
    // `self` is null then.
    if (self.isNull()) return;
    if (code != 0) {
      self->setStatus(inviteErrorText(self->i18n_, code), true);
      return;
    }
    // Must precede reload(): it sets currentToken_, and with a token set a group's reload leaves
    // the new link on show instead of choosing the first usable one. The empty status then clears
    // an error left by an earlier attempt.
    self->showLink(link);
    self->setStatus(QString());
    self->reload();
  };
  if (isGroup()) {
    createGroupInvite(api_, targetId_, 0, expireMs, this, done);
  } else {
    createChannelInvite(api_, targetId_, 0, expireMs, this, done);
  }
}

// A failed load leaves links_ and the rows as they were and adds the retry button, with the reason
// in its tooltip. A successful one replaces both.
void ChannelInviteSection::reload() {
  QPointer<ChannelInviteSection> self(this);
  auto done = [self](int code, const QList<ChannelInviteLink>& links) {
    if (self.isNull()) return;
    if (code != 0) {
      self->retryButton_->setToolTip(plainToRichText(inviteErrorText(self->i18n_, code)));
      self->retryButton_->show();
      return;
    }
    self->retryButton_->hide();
    self->links_ = links;
    self->renderLinks();
    // A channel shows a link only after generating one. A group with no link on show takes the
    // first that has not expired, in the order of the answer: of A (expired), B and C it shows B.
    // If all have expired, nothing is shown.
    if (!self->isGroup() || !self->currentToken_.isEmpty()) return;
    for (const ChannelInviteLink& link : self->links_) {
      if (link.expired) continue;
      self->showLink(link);
      return;
    }
  };
  if (isGroup()) {
    loadGroupInvites(api_, targetId_, this, done);
  } else {
    loadChannelInvites(api_, targetId_, this, done);
  }
}

bool ChannelInviteSection::confirmRevoke() {
  const QString title = i18n_.tr(inviteKey("title"));
  const QString text = i18n_.tr(inviteKey("revoke_confirm"));
  if (confirm_) return confirm_(title, text);
  // Cancel is the default button, so pressing Enter straight away does not revoke the link.
  return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) ==
         QMessageBox::Yes;
}

void ChannelInviteSection::revoke(const QString& token) {
  QPointer<ChannelInviteSection> self(this);
  const bool confirmed = confirmRevoke();
  // The question runs a nested event loop; the panel may have closed meanwhile.
  if (self.isNull() || !confirmed) return;
  // The token is captured by value, since the reply arrives after the caller's string may be gone.
  auto done = [self, token](int code) {
    if (self.isNull()) return;
    if (code != 0) {
      self->setStatus(inviteErrorText(self->i18n_, code), true);
      return;
    }
    // Revoking another row leaves the shown link alone. When it is the shown one, an empty link
    // clears the token and hides label, button and QR code; this has to happen before reload() so
    // that a group can move on to another link.
    if (token == self->currentToken_) self->showLink(ChannelInviteLink{});
    self->setStatus(self->i18n_.tr(QStringLiteral("channel.invite_revoked")));
    self->reload();
  };
  if (isGroup()) {
    revokeGroupInvite(api_, targetId_, token, this, done);
  } else {
    revokeChannelInvite(api_, targetId_, token, this, done);
  }
}

void ChannelInviteSection::copyLink() {
  // The label holds the complete link, so its text is what gets copied.
  QGuiApplication::clipboard()->setText(linkLabel_->text(), QClipboard::Clipboard);
  setStatus(i18n_.tr(QStringLiteral("channel.invite_copied")));
}

void ChannelInviteSection::setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

// An empty token means no link: the texts are emptied and the widgets hidden, whatever the address
// built from it looks like. Otherwise label and QR code get the same text, which shownQrLink
// relies on when it answers with the label's.
void ChannelInviteSection::showLink(const ChannelInviteLink& link) {
  currentToken_ = link.token;
  const QString text = isGroup() ? groupShareUrl(link, api_.baseUrl()) : channelWebLink(targetId_, link.token);
  const bool shown = !link.token.isEmpty();
  linkLabel_->setText(shown ? text : QString());
  linkLabel_->setVisible(shown);
  copyButton_->setVisible(shown);
  if (qrView_ != nullptr) {
    qrView_->setText(shown ? text : QString());
    qrView_->setVisible(shown);
  }
}

void ChannelInviteSection::renderLinks() {
  linkList_->clear();
  for (const ChannelInviteLink& link : links_) {
    // A row names its link by the last four characters: "abcdefgh" is listed as "…efgh", while a
    // token of four or fewer appears whole.
    const QString tail = link.token.size() <= 4 ? link.token : link.token.right(4);
    const QString rowText = QStringLiteral("…") + tail + u'\n' + inviteLinkRowText(link, i18n_);

    auto* row = new QWidget(linkList_);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(8, 4, 8, 4);
    auto* label = new QLabel(rowText, row);
    label->setObjectName(QStringLiteral("groupInfoValue"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    auto* revokeButton = new QPushButton(i18n_.tr(QStringLiteral("channel.invite_revoke")), row);
    revokeButton->setObjectName(QStringLiteral("dangerButton"));
    rowLayout->addWidget(label, 1);
    rowLayout->addWidget(revokeButton, 0);
    // The button keeps its own copy, because `link` refers into links_, which the next successful
    // load replaces.
    const QString token = link.token;
    connect(revokeButton, &QPushButton::clicked, this, [this, token] { revoke(token); });

    auto* item = new QListWidgetItem(linkList_);
    // The visible text sits in the row's label, which is no part of the item. Storing it here
    // gives it to accessibility tools and to rowTexts.
    item->setData(Qt::AccessibleTextRole, rowText);
    // The style sheet's fonts and padding must be applied before the size hint is read, or the row
    // would be measured with the default look.
    row->ensurePolished();
    item->setSizeHint(row->sizeHint());
    linkList_->setItemWidget(item, row);
    // The cast holds because the constructor puts a FittedRowList into linkList_.
    static_cast<FittedRowList*>(linkList_)->fitRow(item);
  }
  linkList_->setVisible(!links_.isEmpty());
}

void ChannelInviteSection::setStatus(const QString& text, bool error) {
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
  // The style sheet colours a failure by this property; it applies once the label is polished again.
  if (statusLabel_->property("error").toBool() == error) return;
  statusLabel_->setProperty("error", error);
  statusLabel_->style()->unpolish(statusLabel_);
  statusLabel_->style()->polish(statusLabel_);
}

// isHidden() tells whether the widget itself was hidden, so this and the accessors below answer
// correctly even while the whole section is not on screen; isVisible() would be false then.
bool ChannelInviteSection::loadFailedShown() const { return !retryButton_->isHidden(); }

bool ChannelInviteSection::statusIsError() const { return statusLabel_->property("error").toBool(); }

QString ChannelInviteSection::shownLink() const { return linkLabel_->isHidden() ? QString() : linkLabel_->text(); }

QString ChannelInviteSection::shownQrLink() const {
  if (qrView_ == nullptr || qrView_->isHidden() || linkLabel_->isHidden()) return {};
  return linkLabel_->text();
}

QString ChannelInviteSection::statusText() const {
  return statusLabel_->isHidden() ? QString() : statusLabel_->text();
}

QStringList ChannelInviteSection::rowTexts() const {
  QStringList texts;
  for (int row = 0; row < linkList_->count(); ++row) texts << linkList_->item(row)->data(Qt::AccessibleTextRole).toString();
  return texts;
}

bool ChannelInviteSection::listShown() const { return !linkList_->isHidden(); }

}  // namespace pellumo::desktop
