// The panel's writes of group information and personal settings, the status line and the QR code.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include "desktop/ui/avatar_video_view.h"
#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/ui/info_text_dialog.h"
#include "desktop/groups/group_manager.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_member_rules.h"
#include "desktop/groups/panel/group_qrcode_dialog.h"
#include "desktop/host/api_client.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

// Puts text on the status line and drops the marks a former message left: avatarDenied_ and the
// "retry" property both go back to false here. A caller that wants either one must therefore set
// it after this call, as onLoadFailed and showAvatarResult do.
void GroupInfoPanel::showStatus(const QString& text, bool error) {
  avatarDenied_ = false;
  statusButton_->setText(text);
  statusButton_->setProperty("error", error);
  statusButton_->setProperty("retry", false);
  // A style sheet doesn't re-evaluate selectors on dynamic properties by itself, so without
  // unpolish and polish the button would keep the look of the former "error" and "retry" values.
  statusButton_->style()->unpolish(statusButton_);
  statusButton_->style()->polish(statusButton_);
  statusButton_->show();
}

// isHidden() tells only whether the button itself was hidden, so the text can still be read while
// the whole panel is off screen.
QString GroupInfoPanel::statusText() const { return statusButton_->isHidden() ? QString() : statusButton_->text(); }

// The owner's "transfer first" text belongs to the leave answer alone: every other write shows the
// text of the code it got.
void GroupInfoPanel::showWriteResult(int code, const QString& successKey) {
  // An empty successKey makes success silent: the status line keeps what it showed.
  if (code == 0) {
    if (!successKey.isEmpty()) showStatus(t(successKey), false);
    return;
  }
  if (code == -1) {
    showStatus(t(QStringLiteral("common.network_error")), true);
    return;
  }
  showStatus(i18n_.errorText(code), true);
  // This code also makes the manager load the group again, after the error text is up.
  if (code == 4003) manager_->load();
}

void GroupInfoPanel::onLoadFailed(int code) {
  // -1 stands for a failed connection and has its own text; other codes go through the error
  // table.
  const QString error = code == -1 ? t(QStringLiteral("common.network_error")) : i18n_.errorText(code);
  showStatus(error + QStringLiteral(" \u00B7 ") + t(QStringLiteral("group.load_failed")), true);
  statusButton_->setProperty("retry", true);
}

void GroupInfoPanel::onGone() {
  // After a leave or dissolve that already reported itself, a late reload has nothing to add.
  if (left_) return;
  // Set before the signal goes out, so a second call, even one made from a slot of leftGroup,
  // returns early and the group is reported gone once.
  left_ = true;
  showStatus(t(QStringLiteral("group.gone")), true);
  emit leftGroup(manager_->convId());
}

// Opens the edit dialog and returns at once; the write starts later, when acceptHandler calls
// submitInfo. Does nothing for a user who isn't a manager. A field other than "name" or "intro" is
// treated as the notice.
void GroupInfoPanel::editInfo(const QString& field) {
  if (!isManager()) return;
  const GroupInfo& info = manager_->info();
  QString current;
  if (field == QLatin1String("name")) {
    // An automatic name isn't offered for editing: the dialog starts empty.
    current = info.nameAuto ? QString() : info.name;
  } else if (field == QLatin1String("intro")) {
    current = info.intro;
  } else {
    current = info.notice;
  }
  auto* dialog = new InfoTextDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("groupInfoTextDialog"));
  dialog->setWindowTitle(t(QStringLiteral("group.") + field));
  dialog->setLabelText(t(QStringLiteral("group.") + field));
  if (field != QLatin1String("name")) dialog->setOption(QInputDialog::UsePlainTextEditForTextInput);
  dialog->setTextValue(current);
  dialog->setOkButtonText(t(QStringLiteral("common.ok")));
  dialog->setCancelButtonText(t(QStringLiteral("common.cancel")));
  QPointer<InfoTextDialog> guard(dialog);
  // current is captured by value, so submitInfo compares with the text the dialog opened with,
  // even if the group's information is reloaded meanwhile. The guard keeps the dialog's own
  // handler from using a dead pointer.
  dialog->acceptHandler = [this, field, current, guard] {
    if (guard) submitInfo(field, current, guard->textValue(), guard.data());
  };
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

void GroupInfoPanel::submitInfo(const QString& field, const QString& current, const QString& value,
                                InfoTextDialog* dialog) {
  const QString text = value.trimmed();
  // Both sides are trimmed: "Team" changed to " Team " counts as unchanged and closes the dialog
  // without a request.
  if (text == current.trimmed()) {
    dialog->done(QDialog::Accepted);
    dialog->deleteLater();
    return;
  }
  // The result is a text key, empty when the value is fine. On failure the dialog stays open with
  // the typed text, and its label carries the message.
  const QString failure = validateGroupField(field, text);
  if (!failure.isEmpty()) {
    const QString message = t(failure);
    showStatus(message, true);
    dialog->setLabelText(message);
    return;
  }
  // Blocks a second submit while the answer is pending; a failed answer enables the dialog again.
  dialog->setEnabled(false);
  QPointer<GroupInfoPanel> self(this);
  QPointer<InfoTextDialog> guard(dialog);
  // Panel and dialog may each be gone when the answer comes. Without the dialog the result still
  // reaches the status line; without the panel nothing is done.
  auto answer = [self, guard](int code) {
    if (!self) return;
    self->showWriteResult(code, QStringLiteral("group.saved"));
    if (!guard) return;
    if (code == 0) {
      guard->done(QDialog::Accepted);
      guard->deleteLater();
      return;
    }
    // Relies on showWriteResult having just written the error for this nonzero code to the status
    // line.
    guard->setLabelText(self->statusText());
    guard->setEnabled(true);
  };
  if (field == QLatin1String("notice")) {
    manager_->setNotice(text, answer);
  } else {
    manager_->setField(field, text, answer);
  }
}

void GroupInfoPanel::saveNickname(const QString& text) {
  // Exactly kNicknameLimit passes; one more is refused before a request is made. Empty text goes
  // on to the manager.
  if (trimmedCodePoints(text) > GroupManager::kNicknameLimit) {
    showStatus(t(QStringLiteral("group.nickname_too_long")), true);
    return;
  }
  QPointer<GroupInfoPanel> self(this);
  manager_->setMyNickname(text.trimmed(), [self](int code) {
    if (self) self->showWriteResult(code, QStringLiteral("group.saved"));
  });
}

void GroupInfoPanel::saveRemark(const QString& text) {
  // The remark shares the nickname's limit but has its own message.
  if (trimmedCodePoints(text) > GroupManager::kNicknameLimit) {
    showStatus(t(QStringLiteral("group.remark_too_long")), true);
    return;
  }
  QPointer<GroupInfoPanel> self(this);
  manager_->setMyRemark(text.trimmed(), [self](int code) {
    if (self) self->showWriteResult(code, QStringLiteral("group.saved"));
  });
}

void GroupInfoPanel::setGroupAvatar(const QString& fileId) {
  // Checked before "0" is turned into an empty string below; afterwards a failed upload would look
  // like a removal.
  if (fileId.isEmpty()) {
    showStatus(t(QStringLiteral("moment.upload_failed")), true);
    return;
  }
  QPointer<GroupInfoPanel> self(this);
  manager_->setAvatar(fileId == QLatin1String("0") ? QString() : fileId, [self](int code) {
    if (self) self->showAvatarResult(code, false);
  });
}

void GroupInfoPanel::setGroupAvatarVideo(const QString& fileId, const QString& errorText) {
  if (fileId.isEmpty()) {
    showStatus(errorText.isEmpty() ? t(QStringLiteral("moment.upload_failed")) : errorText, true);
    return;
  }
  const bool remove = fileId == QLatin1String("0");
  if (!remove) showStatus(t(QStringLiteral("avatar_video.processing")), false);
  QPointer<GroupInfoPanel> self(this);
  manager_->setAvatarVideo(remove ? QString() : fileId, [self](int code) {
    if (self) self->showAvatarResult(code, true);
  });
}

// Both photo kinds end here. Codes with a text of their own are handled first, and the rest fall
// through to showWriteResult.
void GroupInfoPanel::showAvatarResult(int code, bool video) {
  if (code == 1004 || code == 6003) {
    showStatus(t(QStringLiteral("avatar_video.expired")), true);
    return;
  }
  if (code == 4003) {
    showWriteResult(4003, QString());
    // Must follow showWriteResult, whose showStatus call clears the flag; the next status message
    // clears it again.
    avatarDenied_ = true;
    return;
  }
  if (video) {
    const QString key = avatarVideoErrorKey(code);
    if (!key.isEmpty()) {
      showStatus(t(key), true);
      return;
    }
  }
  showWriteResult(code, QStringLiteral("group.saved"));
}

void GroupInfoPanel::showAvatarVideoProgress(int percent) {
  showStatus(t(QStringLiteral("avatar_video.uploading"), {{QStringLiteral("percent"), QString::number(percent)}}),
             false);
}

void GroupInfoPanel::setAvatarVideo(const QString& fileId, const QString& localPath) {
  // Drops a file that arrives after the panel has moved on to another video or to none.
  if (fileId.isEmpty() || fileId != shownAvatarVideoId_) return;
  avatarVideoView_->setVideo(localPath);
}

// Sends the end of the mute as a moment in server time, not as a duration. If the answer is 1001
// and the clock offset has grown by more than 1000 ms since sending, the end is worked out anew
// and sent again: an offset of 200 then and 5200 now differs by 5000, so it retries. The second
// try passes retry as false, so there is at most one repeat.
void GroupInfoPanel::muteFor(const QString& userId, qint64 durationMs, bool retry) {
  const qint64 offset = serverClockOffsetMs();
  QPointer<GroupInfoPanel> self(this);
  manager_->setMemberMute(userId, durationMs + serverNowMs(), [self, userId, durationMs, retry, offset](int code) {
    if (!self) return;
    if (code == 1001) {
      if (retry && serverClockOffsetMs() - offset > 1000) {
        self->muteFor(userId, durationMs, false);
      } else {
        self->showStatus(self->t(QStringLiteral("group.mute_time_past")), true);
      }
      return;
    }
    self->showWriteResult(code, QStringLiteral("group.saved"));
  });
}

void GroupInfoPanel::toggleNoticeScroll(bool on) {
  QPointer<GroupInfoPanel> self(this);
  manager_->setNoticeScroll(on, [self](int code) {
    if (!self) return;
    // Refreshed before the result is shown, so the error text is the last thing written to the
    // status line.
    if (code != 0) self->refresh();
    self->showWriteResult(code, QStringLiteral("group.saved"));
  });
}

GroupQrcodeDialog* GroupInfoPanel::qrcodeDialog() const { return qrcodeDialog_.data(); }

void GroupInfoPanel::showQrcode() {
  // One dialog at a time. It deletes itself on close, which empties the QPointer, so the next call
  // builds a new one.
  if (qrcodeDialog_) {
    qrcodeDialog_->raise();
    qrcodeDialog_->activateWindow();
    return;
  }
  auto* dialog = new GroupQrcodeDialog(manager_->info().name, i18n_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Must be stored before loadQrcode, which finds the dialog through this member.
  qrcodeDialog_ = dialog;
  connect(dialog, &GroupQrcodeDialog::retryRequested, this, &GroupInfoPanel::loadQrcode);
  dialog->show();
  loadQrcode();
}

void GroupInfoPanel::loadQrcode() {
  GroupQrcodeDialog* dialog = qrcodeDialog_.data();
  if (dialog == nullptr) return;
  dialog->showLoading();
  QPointer<GroupInfoPanel> self(this);
  // Ties the answer to the dialog that asked: if it was closed and another opened meanwhile, the
  // late link isn't put into the new one.
  QPointer<GroupQrcodeDialog> guard(dialog);
  loadMyGroupQrcode(manager_->api(), manager_->groupId(), dialog,
                    [self, guard](int code, const ChannelInviteLink& link) {
                      if (!self || !guard) return;
                      if (code == 0) {
                        guard->showLink(link, self->manager_->api().baseUrl());
                      } else if (code == -1) {
                        guard->showError(self->t(QStringLiteral("common.network_error")));
                      } else {
                        guard->showError(self->i18n_.errorText(code));
                      }
                    });
}

}  // namespace pellumo::desktop
