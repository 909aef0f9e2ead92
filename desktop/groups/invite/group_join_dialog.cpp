/*
 * Shows one group invite link as a small dialog and turns it into a join request or an open
 * conversation. The constructor builds the widgets and asks for a preview with the token; a failed
 * reply leaves an error and the close button, a good one goes to showPreview(), which stores it in
 * preview_ and enables the join button. join() then opens the conversation of a member at once or
 * sends the request, whose reply onJoined() checks against the stored preview. preview_.groupId is
 * empty until a preview has arrived, and busy_ marks a running join request.
 */
#include "desktop/groups/invite/group_join_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

// api_ and i18n_ are kept as references, so both must outlive the dialog. The preview is requested
// last, because an invalid token is answered at once and that callback already uses the labels and
// buttons.
GroupJoinDialog::GroupJoinDialog(ApiClient& api, QString linkToken, const I18n& i18n, QWidget* parent)
    : QDialog(parent), api_(api), token_(std::move(linkToken)), i18n_(i18n) {
  setObjectName(QStringLiteral("groupJoinDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("group.link_join_title")));
  setFixedWidth(340);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);

  title_ = new QLabel(i18n_.tr(QStringLiteral("common.loading")), this);
  title_->setObjectName(QStringLiteral("contactName"));
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  title_->setTextFormat(Qt::PlainText);

  memberCount_ = new QLabel(this);
  memberCount_->setObjectName(QStringLiteral("contactSub"));
  memberCount_->setAlignment(Qt::AlignHCenter);
  memberCount_->setTextFormat(Qt::PlainText);
  memberCount_->hide();

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("contactSub"));
  status_->setAlignment(Qt::AlignHCenter);
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->hide();

  joinButton_ = new QPushButton(i18n_.tr(QStringLiteral("group.link_join")), this);
  joinButton_->setObjectName(QStringLiteral("primaryButton"));
  joinButton_->setEnabled(false);

  layout->addWidget(title_);
  layout->addWidget(memberCount_);
  layout->addWidget(status_);
  layout->addWidget(joinButton_);

  // Where nothing is left to do here (a link that leads nowhere, a request waiting for approval),
  // the dialog says so and offers to close.
  closeButton_ = new QPushButton(i18n_.tr(QStringLiteral("common.close")), this);
  closeButton_->setObjectName(QStringLiteral("groupJoinClose"));
  closeButton_->hide();
  layout->addWidget(closeButton_);

  connect(joinButton_, &QPushButton::clicked, this, &GroupJoinDialog::join);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);

  previewGroupJoin(api_, token_, this, [this](int code, const GroupJoinPreview& preview) {
    // A failed preview cannot be retried here: the loading text gives way to the title, the join
    // button goes, and Enter now reaches the close button.
    if (code != 0) {
      title_->setText(i18n_.tr(QStringLiteral("group.link_join_title")));
      joinButton_->hide();
      showError(code);
      closeButton_->show();
      closeButton_->setDefault(true);
      return;
    }
    showPreview(preview);
  });
}

void GroupJoinDialog::showPreview(const GroupJoinPreview& preview) {
  preview_ = preview;
  title_->setText(preview.name.isEmpty() ? i18n_.tr(QStringLiteral("group.default_name")) : preview.name);
  // A count of 0, the default of GroupJoinPreview, leaves the label hidden.
  if (preview.memberCount > 0) {
    memberCount_->setText(i18n_.trCount(QStringLiteral("group.link_member_count"), preview.memberCount,
                                   {{QStringLiteral("count"), QString::number(preview.memberCount)}}));
    memberCount_->show();
  }
  // Membership is tested before approval, so a member of a group that needs approval is offered to
  // enter it.
  if (preview.isMember) {
    joinButton_->setText(i18n_.tr(QStringLiteral("group.link_enter")));
    setStatus(i18n_.tr(QStringLiteral("group.link_already_member")));
  } else if (preview.needApproval) {
    setStatus(i18n_.tr(QStringLiteral("group.link_need_approval")));
  }
  joinButton_->setEnabled(true);
}

void GroupJoinDialog::join() {
  // join() is public and cannot rely on the button being disabled: a running request or a preview
  // that has not arrived stops it here.
  if (busy_ || preview_.groupId.isEmpty()) return;
  if (preview_.isMember) {
    // The conversation id is "g_" followed by the group id, so group 42 gives "g_42". A member
    // needs no request.
    emit conversationRequested(QStringLiteral("g_") + preview_.groupId);
    accept();
    return;
  }
  busy_ = true;
  joinButton_->setEnabled(false);
  joinGroupByLink(api_, token_, this, [this](int code, const GroupJoinResult& result) { onJoined(code, result); });
}

void GroupJoinDialog::onJoined(int code, const GroupJoinResult& result) {
  busy_ = false;
  // A success that names no group, or another one than was previewed, is treated as 1003, a
  // malformed reply.
  if (code == 0 && result.groupId != preview_.groupId) code = 1003;
  if (code != 0) {
    // After an error the same token can be tried again.
    joinButton_->setEnabled(true);
    showError(code);
    return;
  }
  // Any status but "pending" counts as joined. While approval is pending the join button stays as
  // join() left it, disabled.
  if (result.status == QLatin1String("pending")) {
    setStatus(i18n_.tr(QStringLiteral("group.link_pending")));
    closeButton_->show();
    closeButton_->setDefault(true);
    return;
  }
  emit conversationRequested(QStringLiteral("g_") + result.groupId);
  accept();
}

// Codes without a text of their own here, such as the 1003 set by onJoined(), take the general
// text of errorText().
void GroupJoinDialog::showError(int code) {
  switch (code) {
    case -1:
      setStatus(i18n_.tr(QStringLiteral("common.network_error")));
      return;
    case 4001:
      setStatus(i18n_.tr(QStringLiteral("group.link_invalid")));
      return;
    case 1001:
      setStatus(i18n_.tr(QStringLiteral("group.link_full")));
      return;
    default:
      setStatus(i18n_.errorText(code));
  }
}

void GroupJoinDialog::setStatus(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

// These readers test isHidden() and not isVisible(), so they give the same answers before the
// dialog itself is shown.
QString GroupJoinDialog::titleText() const { return title_->text(); }
QString GroupJoinDialog::memberCountText() const { return memberCount_->isHidden() ? QString() : memberCount_->text(); }
QString GroupJoinDialog::statusText() const { return status_->isHidden() ? QString() : status_->text(); }
QString GroupJoinDialog::joinButtonText() const { return joinButton_->isHidden() ? QString() : joinButton_->text(); }
bool GroupJoinDialog::canJoin() const { return !joinButton_->isHidden() && joinButton_->isEnabled(); }
bool GroupJoinDialog::canClose() const { return !closeButton_->isHidden(); }
void GroupJoinDialog::clickClose() { closeButton_->click(); }

}  // namespace pellumo::desktop
