// What the user does in the channel information panel: edits, photo, settings, delete, unsubscribe
// and the discussion group.
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "desktop/channels/channel.h"
#include "desktop/channels/channel_info_panel.h"
#include "desktop/channels/channel_manager.h"
#include "desktop/channels/discussion_outcome.h"
#include "desktop/ui/info_text_dialog.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Menu texts read "&" as a mnemonic.
QString menuText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

}  // namespace

// Opens a window-modal dialog without blocking; pressing OK calls acceptHandler, and submitInfo
// then decides whether the dialog may close. The field string picks the record's text ("name", or
// the intro for anything else) and also ends the title's key, so "name" gives "channel.name".
void ChannelInfoPanel::editInfo(const QString& field) {
  const Channel& c = service_->channel();
  if (!isChannelManagerRole(c.myRole)) return;
  const QString current = field == QLatin1String("name") ? c.name : c.intro;
  auto* dialog = new InfoTextDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = i18n_.tr(QStringLiteral("channel.") + field);
  dialog->setWindowTitle(title);
  dialog->setLabelText(title);
  // Only the intro gets the multi-line editor; a name is edited on one line.
  if (field == QLatin1String("intro")) dialog->setOption(QInputDialog::UsePlainTextEditForTextInput);
  dialog->setTextValue(current);
  dialog->setOkButtonText(i18n_.tr(QStringLiteral("common.ok")));
  dialog->setCancelButtonText(i18n_.tr(QStringLiteral("common.cancel")));
  QPointer<InfoTextDialog> weak(dialog);
  // The handler is stored in the dialog, which is a child of the panel, so the plain this cannot
  // outlive the panel. The dialog deletes itself on close and is therefore reached through a
  // QPointer.
  dialog->acceptHandler = [this, field, weak] {
    if (weak) submitInfo(field, weak->textValue(), weak);
  };
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

// Takes the edited text through three steps: unchanged text closes the dialog, text that breaks a
// rule stays in it with the reason, and the rest goes to the service. The dialog may be null;
// messages then go to the panel's status alone.
void ChannelInfoPanel::submitInfo(const QString& field, const QString& text, QInputDialog* dialog) {
  const Channel& c = service_->channel();
  const QString value = text.trimmed();
  const QString current = (field == QLatin1String("name") ? c.name : c.intro).trimmed();
  // Both sides are trimmed, so "  News " against a stored "News" counts as no change and sends no
  // request.
  if (value == current) {
    if (dialog) dialog->done(QDialog::Accepted);
    return;
  }
  // The check returns the text key of the broken rule, or an empty string when the value may be
  // sent.
  const QString ruleKey = validateChannelFields(field, value);
  if (!ruleKey.isEmpty()) {
    const QString message = i18n_.tr(ruleKey);
    showStatus(message, true);
    if (dialog) dialog->setLabelText(message);
    return;
  }
  QPointer<QInputDialog> weakDialog(dialog);
  // Disabled before the call, not after it: updateInfo can answer at once, before it returns, and
  // the callback's setEnabled(true) would otherwise be undone here. While the request runs the
  // same text cannot be submitted twice.
  if (dialog) dialog->setEnabled(false);
  QPointer<ChannelInfoPanel> self(this);
  // Panel and dialog are tracked apart, since either may be gone when the reply comes. The panel
  // shows the result even when the dialog was closed meanwhile.
  service_->updateInfo(field, value, [self, weakDialog](int code) {
    if (!self) return;
    self->showResult(code, QStringLiteral("group.saved"));
    if (!weakDialog) return;
    if (code == 0) {
      weakDialog->done(QDialog::Accepted);
      return;
    }
    // showResult has just run, so the status button's text is repeated inside the dialog, whose
    // window modality keeps the user there. isHidden() reads the button's own flag and does not
    // depend on the panel being on screen.
    weakDialog->setLabelText(self->statusButton_->isHidden() ? QString() : self->statusButton_->text());
    weakDialog->setEnabled(true);
  });
}

// An empty id stands for an upload that gave no file and is reported as an error. The caller's "0"
// is the one value that becomes an empty id in the request.
void ChannelInfoPanel::setChannelAvatar(const QString& fileId) {
  if (fileId.isEmpty()) {
    showStatus(i18n_.tr(QStringLiteral("moment.upload_failed")), true);
    return;
  }
  const QString sent = fileId == QLatin1String("0") ? QString() : fileId;
  QPointer<ChannelInfoPanel> self(this);
  service_->setAvatarFileId(sent, [self](int code) {
    if (!self) return;
    self->showResult(code, QStringLiteral("group.saved"));
    // mutate() applies a record from the reply before it calls back, so the conversation id is
    // read from the record as it stands after the write.
    if (code == 0) emit self->avatarSaved(self->service_->channel().convId);
  });
}

void ChannelInfoPanel::toggleSetting(const QString& key, bool value) {
  QPointer<ChannelInfoPanel> self(this);
  service_->setSetting(key, value, [self](int code) {
    if (!self) return;
    // A failed write leaves the service's record as it was, so the refresh works from the old
    // value. The message comes after it and is the last thing set.
    if (code != 0) self->refresh();
    self->showResult(code, QStringLiteral("group.saved"));
  });
}

// The delete button's enabled state doubles as the guard against a second box or request. It goes
// off before the box opens and comes back on when the user backs out or the request fails; after a
// success it stays off.
void ChannelInfoPanel::deleteChannel() {
  if (service_->channel().myRole != kChannelRoleOwner || !deleteButton_->isEnabled()) return;
  deleteButton_->setEnabled(false);
  auto* box = new QMessageBox(QMessageBox::Warning, i18n_.tr(QStringLiteral("channel.delete")),
                              i18n_.tr(QStringLiteral("channel.delete_confirm")), QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("channelDeleteBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  QPushButton* cancel = box->addButton(i18n_.tr(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
  QPushButton* remove = box->addButton(i18n_.tr(QStringLiteral("channel.delete")), QMessageBox::DestructiveRole);
  // Cancel is both the default and the escape button, so neither Enter on the freshly opened box
  // nor Esc deletes anything.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  QPointer<ChannelInfoPanel> self(this);
  QPointer<QPushButton> removeButton(remove);
  // With buttons added by hand the number finished() carries does not name the button, so the
  // clicked one is compared with the delete button. Closing the box any other way counts as
  // backing out.
  connect(box, &QMessageBox::finished, this, [self, box, removeButton] {
    if (!self) return;
    if (!removeButton || box->clickedButton() != removeButton) {
      self->deleteButton_->setEnabled(true);
      return;
    }
    // The service checks the owner role once more, so a role that changed while the box was open
    // ends in the failure branch and no request is sent.
    self->service_->deleteChannel([self](int code) {
      if (!self) return;
      if (code == 0) {
        emit self->leftChannel(self->service_->convId());
        return;
      }
      self->deleteButton_->setEnabled(true);
      self->showResult(code, QString());
    });
  });
  box->setWindowModality(Qt::WindowModal);
  box->open();
}

void ChannelInfoPanel::unsubscribe() {
  if (!canUnsubscribeRole(service_->channel().myRole)) return;
  QPointer<ChannelInfoPanel> self(this);
  // confirm() may run an event loop of its own, in which the panel can be destroyed. So self is
  // tested after the answer and before service_ is touched.
  if (!confirm(i18n_.tr(QStringLiteral("channel.unsubscribe_confirm"))) || !self) return;
  service_->unsubscribe([self](int code) {
    if (!self) return;
    if (code == 0) {
      emit self->leftChannel(self->service_->convId());
      return;
    }
    self->showResult(code, QString());
  });
}

// A set hook answers in place of the message box. Without one the call blocks until the user
// chooses, so callers must check that the panel still exists.
bool ChannelInfoPanel::confirm(const QString& text) {
  if (confirmHook_) return confirmHook_(text);
  return QMessageBox::question(this, i18n_.tr(QStringLiteral("channel.info_title")), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ChannelInfoPanel::onDiscussionClicked() {
  if (isChannelManagerRole(service_->channel().myRole)) {
    openDiscussionMenu();
  } else {
    enterDiscussion();
  }
}

// Used directly by those who do not manage the channel and from the menu by those who do.
// discussionOutcome() turns code, status and group id into one of three kinds, each of which ends
// the callback.
void ChannelInfoPanel::enterDiscussion() {
  QPointer<ChannelInfoPanel> self(this);
  service_->joinDiscussion([self](int code, const QString& status, const QString& groupId) {
    if (!self) return;
    const DiscussionOutcome outcome = discussionOutcome(code, status, groupId);
    switch (outcome.kind) {
      case DiscussionOutcome::Kind::Open:
        emit self->openConversationRequested(outcome.convId);
        return;
      // Waiting is not an error, so the status is shown without the error flag.
      case DiscussionOutcome::Kind::Pending:
        self->showStatus(discussionOutcomeText(self->i18n_, outcome), false);
        return;
      case DiscussionOutcome::Kind::Failed:
        self->showResult(outcome.code, QString());
        return;
    }
  });
}

// Asks for the user's own groups first and builds the menu only in the reply. When the request
// fails no menu appears, only the message.
void ChannelInfoPanel::openDiscussionMenu() {
  QPointer<ChannelInfoPanel> self(this);
  service_->loadOwnedGroups([self](int code, const QList<OwnedGroup>& groups) {
    if (!self) return;
    if (code != 0) {
      self->showResult(code, QString());
      return;
    }
    const Channel& c = self->service_->channel();
    const I18n& i18n = self->i18n_;
    auto* menu = new QMenu(self);
    menu->setObjectName(QStringLiteral("channelDiscussionMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Entering needs both the id and the name of the group, while the removal entry further down
    // needs the id alone. A link whose name is unknown can thus still be removed.
    if (!c.discussionGroupId.isEmpty() && !c.discussionGroupName.isEmpty()) {
      menu->addAction(menuText(i18n.tr(QStringLiteral("channel.discussion"))), self, [self] {
        if (self) self->enterDiscussion();
      });
      menu->addSeparator();
    }
    // A disabled entry serves as the heading of the choices below it.
    menu->addAction(menuText(i18n.tr(QStringLiteral("channel.discussion_choose"))))->setEnabled(false);
    for (const OwnedGroup& group : groups) {
      QAction* action = menu->addAction(menuText(group.name));
      action->setCheckable(true);
      action->setChecked(group.id == c.discussionGroupId);
      // Copied because popup() returns at once: the list and its references are gone by the time
      // an entry is clicked.
      const QString id = group.id;
      connect(action, &QAction::triggered, self, [self, id] {
        if (self) self->chooseDiscussion(id);
      });
    }
    if (groups.isEmpty()) menu->addAction(menuText(i18n.tr(QStringLiteral("channel.discussion_no_owned"))))->setEnabled(false);
    if (!c.discussionGroupId.isEmpty()) {
      menu->addSeparator();
      menu->addAction(menuText(i18n.tr(QStringLiteral("channel.discussion_remove"))), self, [self] {
        if (self) self->chooseDiscussion(QString());
      });
    }
    // The menu opens at the button's lower left corner, the point (0, height) in the button's own
    // coordinates.
    menu->popup(self->discussionButton_->mapToGlobal(QPoint(0, self->discussionButton_->height())));
  });
}

// An empty id removes the link, any other sets it. Choosing the group already checked in the menu
// ends here without a request.
void ChannelInfoPanel::chooseDiscussion(const QString& groupId) {
  if (groupId == service_->channel().discussionGroupId) return;
  QString okKey = QStringLiteral("channel.discussion_set_done");
  // Only removal asks first, and it has its own success text. The panel may be gone once the
  // question is answered, hence the check of self.
  if (groupId.isEmpty()) {
    QPointer<ChannelInfoPanel> self(this);
    if (!confirm(i18n_.tr(QStringLiteral("channel.discussion_remove_confirm"))) || !self) return;
    okKey = QStringLiteral("channel.discussion_removed");
  }
  QPointer<ChannelInfoPanel> self(this);
  service_->setDiscussionGroup(groupId, [self, okKey](int code) {
    if (self) self->showResult(code, okKey);
  });
}

}  // namespace pellumo::desktop
