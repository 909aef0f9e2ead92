/*
 * Builds all fixed widgets once in the constructor and afterwards only fills, shows and hides
 * them. The ChannelManager's `changed` signal leads to refresh(), which redraws from the manager's
 * current Channel and from the panel's own mute and pin flags. User actions leave as signals or go
 * through the panel's action methods, and failures come back on the status button above the
 * scrolled body. The `updating_` flag keeps refresh() from being mistaken for the user when it
 * sets a switch.
 */
#include "desktop/channels/channel_info_panel.h"

#include <QBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include "desktop/channels/channel.h"
#include "desktop/channels/channel_manager.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/toggle_switch.h"

namespace pellumo::desktop {

namespace {

constexpr int kPanelWidth = 300;
// The panel width less the body's left and right margins of 16: 300 - 32 = 268. A change to either
// needs a new value here.
constexpr int kValueMaxWidth = 268;
constexpr int kDiscussionElideWidth = 140;
constexpr int kCloseIcon = 41;

QLabel* keyLabel(const QString& text, bool wrap, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("groupInfoKey"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

// A key label and a right-hand widget on one line.
QWidget* keyRow(QLabel* key, QWidget* value, QWidget* parent) {
  auto* row = new QWidget(parent);
  // Too narrow for the key beside its value, the value goes under it.
  auto* layout = new FoldRowLayout(row, 8, 4);
  layout->setFoldToTrailingSide(true);
  layout->setContentsMargins(0, 4, 0, 4);
  // Callers create both widgets under another parent. Moved into the row, they are hidden and
  // shown with it, which is how refresh() treats the discussion row.
  key->setParent(row);
  value->setParent(row);
  layout->addWidget(key, 1);
  layout->addWidget(value);
  return row;
}

QLabel* valueLabel(const char* objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(objectName));
  // By default a QLabel renders text that looks like HTML; a channel's name or description has to
  // appear exactly as it was typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setMaximumWidth(kValueMaxWidth);
  // A value from outside (a Latin name in an Arabic panel) stands under its key, at the panel's
  // leading edge, and still reads in its own direction.
  alignToLeadingEdge(label);
  return label;
}

QPushButton* editButton(const I18n& i18n, QWidget* parent) {
  auto* button = new QPushButton(i18n.tr(QStringLiteral("group.edit")), parent);
  button->setObjectName(QStringLiteral("groupEditButton"));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("groupInfoDivider"));
  line->setFixedHeight(1);
  return line;
}

// Push payloads name channels by string or by number.
QString payloadId(const QJsonObject& payload, const char* key) {
  return channelJsonId(payload.value(QLatin1String(key)));
}

}  // namespace

ChannelInfoPanel::ChannelInfoPanel(ChannelManager* service, const I18n& i18n, QWidget* parent)
    : QFrame(parent), service_(service), i18n_(i18n) {
  setObjectName(QStringLiteral("groupInfoPanel"));
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(kPanelWidth);
  // Lets the panel itself take the keyboard focus, so that Escape reaches keyPressEvent() also
  // when no child has it.
  setFocusPolicy(Qt::StrongFocus);
  // The service now lives as long as the panel, so `service_` can be used without null tests.
  service_->setParent(this);

  // Header.
  auto* header = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(16, 12, 8, 12);
  auto* title = new QLabel(i18n.tr(QStringLiteral("channel.info_title")), header);
  title->setObjectName(QStringLiteral("groupInfoTitle"));
  headerLayout->addWidget(title, 1);
  auto* close = new QPushButton(header);
  close->setObjectName(QStringLiteral("groupInfoClose"));
  close->setFlat(true);
  close->setToolTip(i18n.tr(QStringLiteral("group.close")));
  setButtonLineIcon(close, kCloseIcon, 14);
  headerLayout->addWidget(close);
  connect(close, &QPushButton::clicked, this, &ChannelInfoPanel::closeRequested);

  statusButton_ = new QPushButton(this);
  statusButton_->setObjectName(QStringLiteral("groupInfoStatus"));
  statusButton_->setFlat(true);
  statusButton_->hide();
  connect(statusButton_, &QPushButton::clicked, this, &ChannelInfoPanel::onStatusClicked);

  // Body.
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("groupInfoBody"));
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(16, 0, 16, 16);
  layout->setSpacing(8);

  auto* photoEdit = editButton(i18n, body);
  layout->addWidget(keyRow(keyLabel(i18n.tr(QStringLiteral("channel.avatar")), false, body), photoEdit, body));
  connect(photoEdit, &QPushButton::clicked, this, [this] { emit avatarChangeRequested(service_->channel().convId); });

  auto* avatarRow = new QHBoxLayout;
  avatarRow->setSpacing(12);
  avatarLabel_ = new QLabel(body);
  avatarLabel_->setObjectName(QStringLiteral("contactAvatar"));
  avatarLabel_->setFixedSize(44, 44);
  avatarLabel_->setAlignment(Qt::AlignCenter);
  removeAvatarButton_ = new QPushButton(i18n.tr(QStringLiteral("group.remove_avatar")), body);
  removeAvatarButton_->setObjectName(QStringLiteral("groupEditButton"));
  removeAvatarButton_->setCursor(Qt::PointingHandCursor);
  // Removal takes the same path as a change of photo, with "0" in place of a file id.
  connect(removeAvatarButton_, &QPushButton::clicked, this, [this] { setChannelAvatar(QStringLiteral("0")); });
  avatarRow->addWidget(avatarLabel_);
  avatarRow->addWidget(removeAvatarButton_, 0, Qt::AlignVCenter);
  avatarRow->addStretch(1);
  layout->addLayout(avatarRow);

  auto* nameEdit = editButton(i18n, body);
  layout->addWidget(keyRow(keyLabel(i18n.tr(QStringLiteral("channel.name")), false, body), nameEdit, body));
  connect(nameEdit, &QPushButton::clicked, this, [this] { editInfo(QStringLiteral("name")); });
  nameLabel_ = valueLabel("groupInfoValue", body);
  infoLabel_ = valueLabel("groupInfoValue", body);
  layout->addWidget(nameLabel_);
  layout->addWidget(infoLabel_);

  buildSubscriberWidgets(body, layout);

  auto* introEdit = editButton(i18n, body);
  layout->addWidget(keyRow(keyLabel(i18n.tr(QStringLiteral("channel.intro")), false, body), introEdit, body));
  connect(introEdit, &QPushButton::clicked, this, [this] { editInfo(QStringLiteral("intro")); });
  introLabel_ = valueLabel("groupInfoNotice", body);
  layout->addWidget(introLabel_);
  // Only the edit buttons are bound to the manager role; the values beside them stay visible to
  // everyone. The remove-photo button is left out because refresh() also needs a photo to be set
  // before showing it.
  managerOnlyWidgets_ = {photoEdit, nameEdit, introEdit};

  layout->addWidget(divider(body));
  muteSwitch_ = new ToggleSwitch(body);
  pinSwitch_ = new ToggleSwitch(body);
  layout->addWidget(keyRow(keyLabel(i18n.tr(QStringLiteral("group.mute")), true, body), muteSwitch_, body));
  layout->addWidget(keyRow(keyLabel(i18n.tr(QStringLiteral("group.pin")), true, body), pinSwitch_, body));
  connect(muteSwitch_, &ToggleSwitch::toggled, this, [this](bool on) {
    // refresh() also sets this switch. Without the test, a toggled signal raised by that would be
    // sent out as a change made by the user.
    if (updating_) return;
    // Recorded before the request goes out, so a refresh() in the meantime shows the user's choice
    // and not the old state.
    muted_ = on;
    emit conversationPatchRequested(service_->convId(), QStringLiteral("muted"), on);
  });
  connect(pinSwitch_, &ToggleSwitch::toggled, this, [this](bool on) {
    if (updating_) return;
    pinned_ = on;
    emit conversationPatchRequested(service_->convId(), QStringLiteral("pinned"), on);
  });

  discussionButton_ = new QPushButton(body);
  discussionButton_->setObjectName(QStringLiteral("groupQrcodeButton"));
  discussionButton_->setFlat(true);
  discussionButton_->setCursor(Qt::PointingHandCursor);
  discussionKeyLabel_ = keyLabel(QString(), true, body);
  discussionRow_ = keyRow(discussionKeyLabel_, discussionButton_, body);
  discussionRow_->hide();
  layout->addWidget(discussionRow_);
  connect(discussionButton_, &QPushButton::clicked, this, &ChannelInfoPanel::onDiscussionClicked);

  manageSection_ = new QWidget(body);
  manageLayout_ = new QVBoxLayout(manageSection_);
  manageLayout_->setContentsMargins(0, 0, 0, 0);
  manageLayout_->setSpacing(0);
  manageLayout_->addWidget(divider(manageSection_));
  auto* section = new QLabel(i18n.tr(QStringLiteral("channel.manage")), manageSection_);
  section->setObjectName(QStringLiteral("groupInfoSection"));
  manageLayout_->addWidget(section);
  for (const QString& key : channelSettingKeys()) {
    auto* toggle = new ToggleSwitch(manageSection_);
    manageLayout_->addWidget(
        keyRow(keyLabel(i18n.tr(QStringLiteral("channel.setting.") + key), true, manageSection_), toggle, manageSection_));
    settingSwitches_.insert(key, toggle);
    // The key is captured by copy because the loop's reference does not outlast the loop. Unlike
    // mute and pin, the panel keeps no value of its own: the next refresh() sets the switch to
    // what the Channel says.
    connect(toggle, &ToggleSwitch::toggled, this, [this, key](bool on) {
      if (!updating_) toggleSetting(key, on);
    });
  }
  layout->addWidget(manageSection_);

  layout->addWidget(divider(body));
  reportButton_ = new QPushButton(i18n.tr(QStringLiteral("report.entry")), body);
  reportButton_->setObjectName(QStringLiteral("channelReport"));
  reportButton_->hide();
  connect(reportButton_, &QPushButton::clicked, this, [this] {
    if (!service_->channelId().isEmpty()) emit reportRequested(service_->channelId());
  });
  deleteButton_ = new QPushButton(i18n.tr(QStringLiteral("channel.delete")), body);
  deleteButton_->setObjectName(QStringLiteral("dangerButton"));
  connect(deleteButton_, &QPushButton::clicked, this, &ChannelInfoPanel::deleteChannel);
  unsubscribeButton_ = new QPushButton(i18n.tr(QStringLiteral("channel.unsubscribe")), body);
  unsubscribeButton_->setObjectName(QStringLiteral("dangerButton"));
  connect(unsubscribeButton_, &QPushButton::clicked, this, &ChannelInfoPanel::unsubscribe);
  layout->addWidget(reportButton_);
  layout->addWidget(deleteButton_);
  layout->addWidget(unsubscribeButton_);
  layout->addStretch(0);

  // Only the body scrolls; the header and the status button sit outside it, so a message is seen
  // at any scroll position.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("groupInfoScroll"));
  // The body follows the width of the view, which is why the horizontal scroll bar can be switched
  // off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(body);
  installOverlayScrollBar(scroll, 64)->setAutoHide(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(header);
  outer->addWidget(statusButton_);
  outer->addWidget(scroll, 1);

  // Qt runs slots in the order they were connected, so the labels and switches are up to date
  // before the subscriber list is looked at.
  connect(service_, &ChannelManager::changed, this, &ChannelInfoPanel::refresh);
  connect(service_, &ChannelManager::changed, this, &ChannelInfoPanel::updateSubscriberAccess);
  connect(service_, &ChannelManager::loadFailed, this, &ChannelInfoPanel::onLoadFailed);
  connect(service_, &ChannelManager::gone, this, &ChannelInfoPanel::onGone);

  // Nothing has been loaded by this constructor; this pass gives widgets that would otherwise show
  // by default, such as the edit buttons, their first state.
  refresh();
}

// Redraws from the service's current Channel and can be called at any time and repeatedly. While
// the channel's id is empty, the info line stays blank and the report button hidden.
void ChannelInfoPanel::refresh() {
  const Channel& c = service_->channel();
  // Has to be cleared again on every way out: a return added between here and the last line would
  // leave all switches without effect.
  updating_ = true;
  nameLabel_->setText(c.name);
  introLabel_->setText(c.intro.isEmpty() ? i18n_.tr(QStringLiteral("group.notice_empty")) : c.intro);

  if (c.id.isEmpty()) {
    infoLabel_->clear();
  } else {
    QStringList parts;
    if (!c.username.isEmpty()) parts << QStringLiteral("@") + c.username;
    parts << i18n_.tr(c.isPrivate ? QStringLiteral("channel.private") : QStringLiteral("channel.public"));
    // A public channel "news" with 12 subscribers gives "@news", the public label and the count,
    // joined by middle dots. With a count of 0 that last part is left out.
    if (c.subscriberCount > 0) {
      parts << i18n_.trCount(QStringLiteral("discover.subscribers"), c.subscriberCount,
                        {{QStringLiteral("count"), QString::number(c.subscriberCount)}});
    }
    infoLabel_->setText(parts.join(QStringLiteral(" \u00B7 ")));
  }

  const bool manager = isChannelManagerRole(c.myRole);
  for (QWidget* w : managerOnlyWidgets_) w->setVisible(manager);
  bindAvatar(avatarLabel_, c.convId, c.name, 6);
  removeAvatarButton_->setVisible(manager && !c.avatarFileId.isEmpty());
  muteSwitch_->setChecked(muted_);
  pinSwitch_->setChecked(pinned_);

  manageSection_->setVisible(manager);
  // Built on the first refresh that finds a manager role and a factory, then kept: a later loss of
  // the role only hides it together with the manage section. A factory that returned null is asked
  // again on the next refresh.
  if (manager && !inviteSection_ && inviteFactory_) {
    inviteSection_ = inviteFactory_(service_->api(), service_->channelId(), i18n_, manageSection_);
    if (inviteSection_) {
      manageLayout_->addSpacing(8);
      manageLayout_->addWidget(inviteSection_);
    }
  }
  for (auto it = settingSwitches_.cbegin(); it != settingSwitches_.cend(); ++it) it.value()->setChecked(c.setting(it.key()));

  deleteButton_->setVisible(c.myRole == kChannelRoleOwner);
  unsubscribeButton_->setVisible(canUnsubscribeRole(c.myRole));
  // An owner gets the delete button and no report button. The id test keeps the button away until
  // there is a channel to report, the same condition its click handler checks.
  reportButton_->setVisible(c.myRole != kChannelRoleOwner && !c.id.isEmpty());

  // A manager sees the row even without a group, with the "unset" text, so that one can be chosen.
  // Others need both a group name and a role of 0 or more: role 0 with a named group shows the
  // row, role -1 does not.
  discussionRow_->setVisible(manager || (!c.discussionGroupName.isEmpty() && c.myRole >= 0));
  discussionKeyLabel_->setText(
      i18n_.tr(manager ? QStringLiteral("channel.discussion_group") : QStringLiteral("channel.discussion")));
  // Carries the full name, since the button text is shortened to 140 pixels. Tooltips render text
  // that looks like HTML, so the plain name is converted first.
  discussionButton_->setToolTip(c.discussionGroupName.isEmpty() ? QString() : plainToRichText(c.discussionGroupName));
  const QString shown =
      c.discussionGroupName.isEmpty() ? i18n_.tr(QStringLiteral("channel.discussion_unset")) : c.discussionGroupName;
  const QString elided = elidedPreview(discussionButton_->fontMetrics(), shown, kDiscussionElideWidth);
  setTextWithChevron(discussionButton_, elided, Chevron::Forward);
  updating_ = false;
}

// Clears the subscriber list before asking the service again, so rows fetched under the earlier
// role or setting do not stay on screen meanwhile.
void ChannelInfoPanel::reload() {
  resetForReload();
  service_->reload();
}

// Leaves the list switched off until the next `changed` signal runs updateSubscriberAccess(),
// which decides anew whether this user may see it.
void ChannelInfoPanel::resetForReload() {
  resetSubscriberList();
  subscriberListEnabled_ = false;
  subscriberButton_->hide();
}

// Takes flags that come from outside. No patch request results, because refresh() sets the
// switches under `updating_`.
void ChannelInfoPanel::setConversationFlags(bool muted, bool pinned) {
  muted_ = muted;
  pinned_ = pinned;
  refresh();
}

void ChannelInfoPanel::onPush(const QString& type, const QByteArray& payload) {
  // Every push comes here: only the two it answers are read (another may list thousands).
  const bool conversation = type == QLatin1String("conv_changed");
  if (!conversation && type != QLatin1String("channel_role_changed")) return;
  const QJsonDocument doc = QJsonDocument::fromJson(payload);
  // A payload that is not a JSON object becomes an empty one, which matches neither case below.
  const QJsonObject o = doc.isObject() ? doc.object() : QJsonObject();
  bool matches = false;
  if (conversation) {
    // A conv_changed push with another reason is ignored, even when it names this conversation.
    matches = o.value(QLatin1String("conv_id")).toString() == service_->convId() &&
              o.value(QLatin1String("reason")).toString() == QLatin1String("member_list_visibility");
  } else {
    // Without the emptiness test, a payload that lacks the id could equal a channel id that is
    // empty as well.
    matches = !service_->channelId().isEmpty() && payloadId(o, "channel_id") == service_->channelId();
  }
  if (matches) reload();
}

void ChannelInfoPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Returning without the base call leaves the event accepted, so Escape does not travel on to
    // the parent widget.
    emit closeRequested();
    return;
  }
  QFrame::keyPressEvent(event);
}

// Each message starts afresh: it drops the retry mark and the subscriber mark of the one before,
// so a click on it does nothing unless the caller sets "retry" afterwards.
void ChannelInfoPanel::showStatus(const QString& text, bool error) {
  statusFromSubscribers_ = false;
  statusButton_->setText(text);
  statusButton_->setProperty("error", error);
  statusButton_->setProperty("retry", false);
  // Style sheet rules that select on a property are not evaluated again when it changes; taking
  // the style off and putting it back makes the new "error" value visible.
  statusButton_->style()->unpolish(statusButton_);
  statusButton_->style()->polish(statusButton_);
  statusButton_->show();
}

// Code 0 with an empty key shows nothing and leaves an earlier message standing; -1 is the network
// failure, and any other code is looked up as an error text.
void ChannelInfoPanel::showResult(int code, const QString& okKey) {
  if (code == -1) {
    showStatus(i18n_.tr(QStringLiteral("common.network_error")), true);
  } else if (code != 0) {
    showStatus(i18n_.errorText(code), true);
  } else if (!okKey.isEmpty()) {
    showStatus(i18n_.tr(okKey), false);
  }
}

void ChannelInfoPanel::onStatusClicked() {
  if (!statusButton_->property("retry").toBool()) return;
  // Hidden before the load starts, so that a failure reported at once would not have its message
  // hidden again.
  statusButton_->hide();
  service_->load();
}

void ChannelInfoPanel::onLoadFailed(int code) {
  const QString reason = code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code);
  showStatus(reason + QStringLiteral(" \u00B7 ") + i18n_.tr(QStringLiteral("group.load_failed")), true);
  // Has to follow showStatus(), which resets the mark; set earlier, it would be lost and the click
  // would not load again.
  statusButton_->setProperty("retry", true);
}

void ChannelInfoPanel::onGone() {
  showStatus(i18n_.tr(QStringLiteral("channel.gone")), true);
  // Emitted last because a receiver may close the panel in answer. The message before it carries
  // no retry mark, so clicking it does not load a channel that is gone.
  emit leftChannel(service_->convId());
}

}  // namespace pellumo::desktop
