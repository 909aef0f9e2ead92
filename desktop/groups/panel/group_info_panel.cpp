/*
 * Draws a group's details and turns clicks into writes on the GroupManager or into signals for the
 * outside. The widgets are built once in the constructor; after that refresh() copies the
 * manager's current state into them whenever the manager, the avatars or the names change. While
 * it runs, `refreshing_` is set, so that switches moved by code are not taken for the user's
 * clicks. The member grid is the one costly part, and it is rebuilt only when it would look
 * different. Menus and pickers that run their own event loop start from a zero timer, after the
 * click has returned.
 */
#include "desktop/groups/panel/group_info_panel.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "core/models/contact_text.h"
#include "desktop/host/text_bounds.h"
#include "desktop/settings/local_preferences.h"
#include "desktop/ui/avatar_video_view.h"
#include "desktop/channels/invite/section/channel_invite_section.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/groups/group_manager.h"
#include "desktop/groups/panel/group_info_rows.h"
#include "desktop/groups/panel/group_members_dialog.h"
#include "desktop/groups/panel/group_qrcode_dialog.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/lines_from_leading_edge.h"
#include "desktop/ui/load_retry_button.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/toggle_switch.h"

namespace pellumo::desktop {

namespace {

QPushButton* editButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("groupEditButton"));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* valueLabel(const char* objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(objectName));
  // Names, intros and notices are typed by people; plain text shows any markup in them as typed
  // instead of rendering it.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // 268 is the panel's fixed 300 px less the body's 16 px margin on each side; longer values wrap.
  label->setMaximumWidth(268);
  // A value from outside (a Latin name in an Arabic panel) stands under its key, at the panel's
  // leading edge, and still reads in its own direction.
  alignToLeadingEdge(label);
  return label;
}

QLabel* keyLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("groupInfoKey"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// Removes every item; widgets are hidden and deleted later, since one of them may be running the
// click that led here.
void clearLayoutLater(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      // A nested layout is its own layout item, so it is emptied here first and then freed by the
      // delete below.
      clearLayoutLater(inner);
    }
    // takeAt() hands over ownership of the item. Deleting it does not delete the widget it held,
    // which is why the widget gets its own deleteLater().
    delete item;
  }
}

}  // namespace

GroupInfoPanel::GroupInfoPanel(GroupManager* manager, const I18n& i18n, QWidget* parent)
    : QFrame(parent), manager_(manager), i18n_(i18n) {
  setObjectName(QStringLiteral("groupInfoPanel"));
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(300);
  // Lets the panel itself take keyboard focus, so that Escape reaches keyPressEvent() even when no
  // field inside is focused.
  setFocusPolicy(Qt::StrongFocus);
  // The panel owns the manager from here on; the caller must not delete it or use it after the
  // panel is gone.
  manager_->setParent(this);
  connect(AvatarImages::instance(), &AvatarImages::changed, this, &GroupInfoPanel::refresh);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 12, 8, 12);
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName(QStringLiteral("groupInfoTitle"));
  titleLabel_->setTextFormat(Qt::PlainText);
  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("groupInfoClose"));
  close->setFlat(true);
  setButtonLineIcon(close, 41, 14);
  close->setToolTip(plainToRichText(t(QStringLiteral("group.close"))));
  connect(close, &QPushButton::clicked, this, &GroupInfoPanel::closeRequested);
  header->addWidget(titleLabel_, 1);
  header->addWidget(close);

  statusButton_ = new QPushButton(this);
  statusButton_->setObjectName(QStringLiteral("groupInfoStatus"));
  statusButton_->setFlat(true);
  statusButton_->hide();
  // The same button shows plain messages and failures that can be retried. Only a true "retry"
  // property makes a click reload; a property never set reads as false, so a click on a plain
  // message does nothing.
  connect(statusButton_, &QPushButton::clicked, this, [this] {
    if (!statusButton_->property("retry").toBool()) return;
    statusButton_->hide();
    manager_->load();
  });

  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("groupInfoBody"));
  auto* layout = new QVBoxLayout(body);
  // Keeps the body at least as tall as its contents need, so that a long notice or many rows
  // scroll instead of being squeezed into the view.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  layout->setContentsMargins(16, 0, 16, 16);
  layout->setSpacing(8);
  buildBody(body, layout);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("groupInfoScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With no horizontal bar, whatever is wider than the view is cut off and cannot be reached.
  // Fixed widths in the body have to stay within it.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(body);
  if (OverlayScrollBar* bar = installOverlayScrollBar(scroll, 64)) bar->setAutoHide(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 0, 0, 0);
  outer->setSpacing(0);
  outer->addLayout(header);
  outer->addWidget(statusButton_);
  outer->addWidget(scroll, 1);

  connect(manager_, &GroupManager::changed, this, &GroupInfoPanel::refresh);
  connect(manager_, &GroupManager::loadFailed, this, &GroupInfoPanel::onLoadFailed);
  connect(manager_, &GroupManager::gone, this, &GroupInfoPanel::onGone);
  // The first refresh must come after every widget exists, since it reads and writes nearly all of
  // them. It also gives the title and the leave button their first texts.
  refresh();
}

GroupInfoPanel::~GroupInfoPanel() = default;

// Creates the rows from top to bottom, once. Texts that never change are set here, while values,
// visibility and switch states are left to refresh(). Edit buttons meant for owners and admins are
// collected in `adminButtons_`, so that refresh() can show or hide them together when the role
// changes.
void GroupInfoPanel::buildBody(QWidget* body, QVBoxLayout* layout) {
  memberGrid_ = new QWidget(body);
  memberGridLayout_ = new QGridLayout(memberGrid_);
  memberGridLayout_->setContentsMargins(0, 0, 0, 0);
  // Four cells of 62 px with 6 px between them fit the 268 px the body leaves; 68 px cells would
  // push the whole body past the panel's width.
  memberGridLayout_->setHorizontalSpacing(6);
  memberGridLayout_->setVerticalSpacing(8);
  layout->addWidget(memberGrid_);
  // A long member list shows its first members in the grid; the whole list is a click away.
  moreMembersButton_ = new QPushButton(t(QStringLiteral("group.members_more")), body);
  moreMembersButton_->setObjectName(QStringLiteral("groupEditButton"));
  moreMembersButton_->setCursor(Qt::PointingHandCursor);
  moreMembersButton_->hide();
  connect(moreMembersButton_, &QPushButton::clicked, this, &GroupInfoPanel::showAllMembers);
  layout->addWidget(moreMembersButton_, 0, Qt::AlignHCenter);
  layout->addWidget(groupInfoDivider(body));

  auto* avatarEdit = editButton(t(QStringLiteral("group.edit")), body);
  connect(avatarEdit, &QPushButton::clicked, this, [this] { emit avatarChangeRequested(manager_->convId()); });
  adminButtons_.append(avatarEdit);
  layout->addWidget(groupInfoHeadRow(t(QStringLiteral("group.avatar")), avatarEdit, body));

  auto* avatarRow = new QHBoxLayout;
  avatarRow->setSpacing(12);
  avatarLabel_ = new QLabel(body);
  avatarLabel_->setObjectName(QStringLiteral("contactAvatar"));
  avatarLabel_->setFixedSize(44, 44);
  avatarLabel_->setAlignment(Qt::AlignCenter);
  removeAvatarButton_ = editButton(t(QStringLiteral("group.remove_avatar")), body);
  // Removal takes the same path as a new picture, with "0" as the argument.
  connect(removeAvatarButton_, &QPushButton::clicked, this, [this] { setGroupAvatar(QStringLiteral("0")); });
  avatarRow->addWidget(avatarLabel_);
  avatarRow->addWidget(removeAvatarButton_, 0, Qt::AlignVCenter);
  avatarRow->addStretch(1);
  layout->addLayout(avatarRow);
  avatarVideoView_ = new AvatarVideoView(avatarLabel_, 6);

  auto* videoColumn = new QVBoxLayout;
  videoColumn->setSpacing(4);
  setAvatarVideoButton_ = editButton(t(QStringLiteral("group.avatar_video_set")), body);
  connect(setAvatarVideoButton_, &QPushButton::clicked, this,
          [this] { emit avatarVideoChangeRequested(manager_->convId()); });
  removeAvatarVideoButton_ = editButton(t(QStringLiteral("group.avatar_video_remove")), body);
  connect(removeAvatarVideoButton_, &QPushButton::clicked, this,
          [this] { setGroupAvatarVideo(QStringLiteral("0"), QString()); });
  avatarVideoHint_ = new QLabel(t(QStringLiteral("group.avatar_video_hint")), body);
  avatarVideoHint_->setObjectName(QStringLiteral("contactSub"));
  avatarVideoHint_->setWordWrap(true);
  videoColumn->addWidget(setAvatarVideoButton_, 0, Qt::AlignLeft);
  videoColumn->addWidget(removeAvatarVideoButton_, 0, Qt::AlignLeft);
  videoColumn->addWidget(avatarVideoHint_);
  layout->addLayout(videoColumn);

  // One pass builds the heading, edit button and value label of a field. The field name is also
  // the end of the text key, so "intro" is headed by "group.intro", and it is copied into the
  // click handler because the loop variable does not outlive the loop.
  for (const QString& field : {QStringLiteral("name"), QStringLiteral("intro"), QStringLiteral("notice")}) {
    auto* edit = editButton(t(QStringLiteral("group.edit")), body);
    connect(edit, &QPushButton::clicked, this, [this, field] { editInfo(field); });
    adminButtons_.append(edit);
    layout->addWidget(groupInfoHeadRow(t(QStringLiteral("group.") + field), edit, body));
    QLabel* value = valueLabel(field == QLatin1String("notice") ? "groupInfoNotice" : "groupInfoValue", body);
    if (field == QLatin1String("name")) nameLabel_ = value;
    if (field == QLatin1String("intro")) introLabel_ = value;
    if (field == QLatin1String("notice")) noticeLabel_ = value;
    layout->addWidget(value);
  }

  noticeScrollSwitch_ = new ToggleSwitch(body);
  noticeScrollSwitch_->setObjectName(QStringLiteral("groupNoticeScroll"));
  // refresh() calls setChecked() with the stored value, which emits toggled() as a click would.
  // Without the guard, merely showing a changed value would send it back as a new write.
  connect(noticeScrollSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    if (!refreshing_) toggleNoticeScroll(on);
  });
  noticeScrollRow_ = groupInfoRow(t(QStringLiteral("group.notice_scroll")), noticeScrollSwitch_, body);
  layout->addWidget(noticeScrollRow_);

  qrcodeButton_ = new QPushButton(body);
  qrcodeButton_->setObjectName(QStringLiteral("groupQrcodeButton"));
  qrcodeButton_->setFlat(true);
  qrcodeButton_->setCursor(Qt::PointingHandCursor);
  setButtonLineIcon(qrcodeButton_, 48, 16);
  setChevronText(qrcodeButton_, Chevron::Forward);  // the icon setter clears the text
  // Room for the 16 px icon as well, or the "›" is cut off.
  qrcodeButton_->setFixedWidth(QFontMetrics(qrcodeButton_->font()).horizontalAdvance(u' ' + qrcodeButton_->text()) + 24 +
                               16);
  connect(qrcodeButton_, &QPushButton::clicked, this, &GroupInfoPanel::showQrcode);
  layout->addWidget(groupInfoButtonRow(t(QStringLiteral("group.qrcode")), qrcodeButton_, body));

  layout->addWidget(keyLabel(t(QStringLiteral("group.my_nickname")), body));
  nicknameEdit_ = new QLineEdit(body);
  nicknameEdit_->setPlaceholderText(t(QStringLiteral("group.nickname_hint")));
  // QLineEdit applies the limit to text set by code as well, so a longer stored nickname is shown
  // cut to 64 characters.
  nicknameEdit_->setMaxLength(64);
  // Return saves the text; leaving the field does not. Once the field has lost focus, the next
  // refresh puts the stored nickname back over unsaved typing, provided the user is in the member
  // list.
  connect(nicknameEdit_, &QLineEdit::returnPressed, this, [this] { saveNickname(nicknameEdit_->text()); });
  layout->addWidget(nicknameEdit_);
  layout->addWidget(keyLabel(t(QStringLiteral("group.remark")), body));
  remarkEdit_ = new QLineEdit(body);
  remarkEdit_->setPlaceholderText(t(QStringLiteral("group.remark_hint")));
  remarkEdit_->setMaxLength(64);
  connect(remarkEdit_, &QLineEdit::returnPressed, this, [this] { saveRemark(remarkEdit_->text()); });
  layout->addWidget(remarkEdit_);
  layout->addWidget(groupInfoDivider(body));

  auto* search = new QPushButton(body);
  setChevronText(search, Chevron::Forward);
  search->setObjectName(QStringLiteral("groupQrcodeButton"));
  search->setFlat(true);
  search->setCursor(Qt::PointingHandCursor);
  // The width is fixed from the chevron's own width plus 8 px; no icon is added here, so it needs
  // less room than the QR code button.
  search->setFixedWidth(QFontMetrics(search->font()).horizontalAdvance(search->text()) + 8);
  connect(search, &QPushButton::clicked, this, [this] { emit historySearchRequested(manager_->convId()); });
  layout->addWidget(groupInfoButtonRow(t(QStringLiteral("chatinfo.search")), search, body));
  layout->addWidget(groupInfoDivider(body));

  muteSwitch_ = new ToggleSwitch(body);
  connect(muteSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    if (refreshing_) return;
    // The new state is kept before the signal goes out, because refresh() sets the switch from
    // `muted_`. Otherwise the next redraw would turn the switch back to the old value. The pin
    // switch works the same way.
    muted_ = on;
    emit conversationPatchRequested(manager_->convId(), QStringLiteral("muted"), on);
  });
  pinSwitch_ = new ToggleSwitch(body);
  connect(pinSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    if (refreshing_) return;
    pinned_ = on;
    emit conversationPatchRequested(manager_->convId(), QStringLiteral("pinned"), on);
  });
  layout->addWidget(groupInfoRow(t(QStringLiteral("group.mute")), muteSwitch_, body));
  layout->addWidget(groupInfoRow(t(QStringLiteral("group.pin")), pinSwitch_, body));

  memberNamesSwitch_ = new ToggleSwitch(body);
  memberNamesSwitch_->setObjectName(QStringLiteral("groupShowMemberNames"));
  // Set before toggled() is connected, so the stored preference is not written again on opening.
  // refresh() does not touch this switch, which is why its handler needs no `refreshing_` check.
  memberNamesSwitch_->setChecked(showGroupMemberNames(manager_->myUserId(), manager_->convId()));
  connect(memberNamesSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    setShowGroupMemberNames(manager_->myUserId(), manager_->convId(), on);
    emit memberNamesShownChanged(manager_->convId(), on);
  });
  layout->addWidget(groupInfoRow(t(QStringLiteral("group.show_member_names")), memberNamesSwitch_, body));

  // This creates `manageSection_`, so it has to run before the section is added to the layout.
  buildManageSection(body);
  layout->addWidget(manageSection_);
  layout->addWidget(groupInfoDivider(body));

  auto* clear = new QPushButton(t(QStringLiteral("chat.clear_history")), body);
  clear->setObjectName(QStringLiteral("dangerButton"));
  connect(clear, &QPushButton::clicked, this, &GroupInfoPanel::clearHistory);
  layout->addWidget(clear);
  auto* report = new QPushButton(t(QStringLiteral("report.entry")), body);
  report->setObjectName(QStringLiteral("groupReport"));
  connect(report, &QPushButton::clicked, this, [this] {
    if (!manager_->groupId().isEmpty()) emit reportRequested(manager_->groupId());
  });
  layout->addWidget(report);
  leaveButton_ = new QPushButton(body);
  leaveButton_->setObjectName(QStringLiteral("dangerButton"));
  connect(leaveButton_, &QPushButton::clicked, this, &GroupInfoPanel::leaveOrDissolve);
  layout->addWidget(leaveButton_);
  layout->addStretch(0);
}

// Builds the part for owners and admins: the join requests on top, then one switch per group
// setting. The section is filled whatever the role, and refreshSettings() decides whether it is
// visible. The invite section is added at the end later, when the user is first seen to be a
// manager.
void GroupInfoPanel::buildManageSection(QWidget* body) {
  manageSection_ = new QWidget(body);
  manageLayout_ = new QVBoxLayout(manageSection_);
  manageLayout_->setSizeConstraint(QLayout::SetMinimumSize);
  manageLayout_->setContentsMargins(0, 0, 0, 0);
  manageLayout_->setSpacing(0);
  manageLayout_->addWidget(groupInfoDivider(manageSection_));

  joinRequestsBox_ = new QWidget(manageSection_);
  auto* box = new QVBoxLayout(joinRequestsBox_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(4);
  joinRequestsTitle_ = new QLabel(joinRequestsBox_);
  joinRequestsTitle_->setObjectName(QStringLiteral("groupInfoSection"));
  joinRequestsTitle_->setTextFormat(Qt::PlainText);
  box->addWidget(joinRequestsTitle_);
  joinRequestsLayout_ = new QVBoxLayout;
  joinRequestsLayout_->setSpacing(8);
  box->addLayout(joinRequestsLayout_);
  manageLayout_->addWidget(joinRequestsBox_);

  auto* manageTitle = new QLabel(t(QStringLiteral("group.manage")), manageSection_);
  manageTitle->setObjectName(QStringLiteral("groupInfoSection"));
  manageLayout_->addWidget(manageTitle);
  // The key ties everything together: a key "mute_all" gives the object name
  // "groupSetting_mute_all", the label "group.setting.mute_all" and the entry through which
  // refreshSettings() finds the switch. A new key therefore also needs a label text.
  for (const QString& key : groupSettingKeys()) {
    auto* toggle = new ToggleSwitch(manageSection_);
    toggle->setObjectName(QStringLiteral("groupSetting_") + key);
    settingSwitches_.insert(key, toggle);
    connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) {
      if (!refreshing_) toggleSetting(key, on);
    });
    manageLayout_->addWidget(groupInfoRow(t(QStringLiteral("group.setting.") + key), toggle, manageSection_));
  }
}

QString GroupInfoPanel::t(const QString& key, const QHash<QString, QString>& args) const { return i18n_.tr(key, args); }

// Read from the manager each time and not stored, so a promotion or demotion takes effect at the
// next refresh.
bool GroupInfoPanel::isManager() const { return isManagerRole(manager_->info().myRole); }

void GroupInfoPanel::setNameResolver(NameResolver resolver) {
  nameResolver_ = std::move(resolver);
  refresh();
}

void GroupInfoPanel::setKnownName(std::function<QString()> knownName) {
  knownName_ = std::move(knownName);
  refresh();
}

// Muted and pinned belong to the conversation and are not part of the group's info, so the panel
// keeps its own copies and the caller supplies the starting values.
void GroupInfoPanel::setConversationState(bool muted, bool pinned) {
  muted_ = muted;
  pinned_ = pinned;
  refresh();
}

// Nothing on the panel is drawn from the provider, so unlike the setters above this one needs no
// refresh.
void GroupInfoPanel::setFriendsProvider(FriendsProvider provider) { friendsProvider_ = std::move(provider); }

QString GroupInfoPanel::titleText() const { return titleLabel_->text(); }

// Brings every widget in line with the manager's current state. It can run at any moment, also
// while the user is typing or before anything has loaded, so it leaves focused fields alone and
// copes with an empty info. Code that sets a switch belongs between the two assignments of
// `refreshing_`.
void GroupInfoPanel::refresh() {
  refreshing_ = true;
  const GroupInfo& info = manager_->info();
  const bool manager = isManager();
  // Before the first load the count is 0 and the title goes without a number; a group of 5 gets
  // the title text with "5" filled in.
  titleLabel_->setText(info.memberCount < 1
                           ? t(QStringLiteral("group.info_title_plain"))
                           : t(QStringLiteral("group.info_title"),
                               {{QStringLiteral("count"), QString::number(info.memberCount)}}));
  // Until the group has loaded its name is not known to be empty: the name shown elsewhere stands.
  const QString name = info.id.isEmpty() && knownName_ ? knownName_() : info.name;
  // Only a loaded group can count as unnamed. If its name was made automatically, the label shows
  // the "unnamed" text, while the avatar below is still bound with that automatic name.
  const bool unnamed = !info.id.isEmpty() && (info.nameAuto || info.name.isEmpty());
  nameLabel_->setText(unnamed ? t(QStringLiteral("group.name_unnamed")) : name);
  // The info has no conversation id until it is loaded, so the manager's own id serves until then.
  bindAvatar(avatarLabel_, info.convId.isEmpty() ? manager_->convId() : info.convId, name, 6);
  if (avatarDenied_ && !manager) showStatus(t(QStringLiteral("group.avatar_admin_only")), true);

  removeAvatarButton_->setVisible(manager && !info.avatarFileId.isEmpty());
  setAvatarVideoButton_->setVisible(manager);
  avatarVideoHint_->setVisible(manager);
  removeAvatarVideoButton_->setVisible(manager && !info.avatarVideoFileId.isEmpty());
  // The id last shown is remembered so that the many refreshes do not restart or request the same
  // video. On a change the old video is cleared first, and the new one is asked for once; going
  // from an id to none clears the view and emits nothing.
  if (info.avatarVideoFileId != shownAvatarVideoId_) {
    shownAvatarVideoId_ = info.avatarVideoFileId;
    avatarVideoView_->setVideo(QString());
    if (!shownAvatarVideoId_.isEmpty()) emit avatarVideoNeeded(shownAvatarVideoId_);
  }

  introLabel_->setText(info.intro.isEmpty() ? t(QStringLiteral("group.notice_empty")) : info.intro);
  noticeLabel_->setText(info.notice.isEmpty() ? t(QStringLiteral("group.notice_empty")) : info.notice);
  for (QWidget* button : adminButtons_) button->setVisible(manager);
  noticeScrollRow_->setVisible(manager);
  noticeScrollSwitch_->setChecked(info.noticeScroll);

  const GroupMember* self = manager_->member(manager_->myUserId());
  // The user's own entry is missing until the member list has it. A field with focus is skipped,
  // or a push arriving mid-word would wipe what is being typed.
  if (self && !nicknameEdit_->hasFocus()) nicknameEdit_->setText(self->groupNickname);
  if (!remarkEdit_->hasFocus()) remarkEdit_->setText(info.myGroupRemark);
  muteSwitch_->setChecked(muted_);
  pinSwitch_->setChecked(pinned_);

  fillMemberGrid();
  if (membersDialog_) membersDialog_->refreshRows();
  refreshSettings();
  refreshJoinRequests();

  leaveButton_->setText(info.myRole == GroupRoleOwner ? t(QStringLiteral("group.dissolve"))
                                                      : t(QStringLiteral("group.leave")));
  // Leaving or dissolving needs a loaded group: until then the role is unknown and the button
  // could carry the wrong text.
  leaveButton_->setEnabled(!info.id.isEmpty());
  refreshing_ = false;
}

// Lays out the first members, four to a row, followed by the add button. It builds a list of
// strings describing the finished grid and compares it with the last one, so most refreshes end
// without touching a widget.
void GroupInfoPanel::fillMemberGrid() {
  const QList<GroupMember>& members = manager_->members();
  // Without any member list, a failed load says so in the list's place; the add button stays.
  const bool failed = members.isEmpty() && manager_->membersLoadFailure() != 0;
  const qsizetype shown = std::min<qsizetype>(members.size(), kGridMemberLimit);
  const bool more = members.size() > shown;
  const double ratio = devicePixelRatioF();
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  // The grid as it would look: each cell's member, name, tag and picture.
  QStringList look{QString::number(failed), QString::number(ratio), QString::number(dark)};
  // Whatever changes how a cell is drawn must be part of `look`, or the change will not appear. A
  // picture counts through its cache key: a missing one has key 0, so when the avatar arrives the
  // key differs and the grid is rebuilt.
  for (qsizetype i = 0; i < shown; ++i) {
    const GroupMember& member = members.at(i);
    look << member.userId << memberDisplayName(member.userId) << memberTag(member.role, member.muteUntilMs)
         << QString::number(AvatarImages::instance()->avatar(member.userId, 44, ratio, 6).cacheKey());
  }
  // Set before the early return because it is not part of `look`: when the list grows from exactly
  // the limit to one more, the grid stays the same but the button has to appear.
  moreMembersButton_->setVisible(more);
  // Names, pictures and pushes redraw the panel often: a grid that would look the same stays.
  if (look == gridLook_) return;
  gridLook_ = look;

  clearLayoutLater(memberGridLayout_);
  const Qt::Alignment align = Qt::AlignHCenter | Qt::AlignTop;
  if (failed) {
    QPushButton* retry = makeLoadRetryButton(i18n_, memberGrid_);
    connect(retry, &QPushButton::clicked, manager_, &GroupManager::loadMembers);
    memberGridLayout_->addWidget(retry, 0, 0, 1, 4);
  }
  for (qsizetype i = 0; i < shown; ++i)
    memberGridLayout_->addWidget(makeMemberCell(members.at(i)), int(i / 4), int(i % 4), align);
  // The add button takes the next free cell. With 5 members it lands in row 1, column 1, and with
  // 8 in row 2, column 0. The retry button fills all four columns of row 0, so counting it as 4
  // puts the add button at the start of row 1.
  const int n = failed ? 4 : int(shown);
  auto* add = new QToolButton(memberGrid_);
  add->setObjectName(QStringLiteral("groupAddButton"));
  add->setText(QStringLiteral("+"));
  add->setFixedSize(44, 44);
  add->setToolTip(plainToRichText(t(QStringLiteral("group.add_members"))));
  // The picker runs a nested loop; start it after the click so a redraw may drop this cell.
  connect(add, &QToolButton::clicked, this, [this] { QTimer::singleShot(0, this, &GroupInfoPanel::addMembers); });
  memberGridLayout_->addWidget(add, n / 4, n % 4, align);
}

// Owner and admin come before muted, so a muted admin is still tagged as admin. The mute end is
// compared with the server's clock at the time of the call, so an expired tag disappears at the
// next refresh and not by itself.
QString GroupInfoPanel::memberTag(int role, qint64 muteUntilMs) const {
  if (role == GroupRoleOwner) return t(QStringLiteral("group.role.owner"));
  if (role == GroupRoleAdmin) return t(QStringLiteral("group.role.admin"));
  if (muteUntilMs > serverNowMs()) return t(QStringLiteral("group.muted"));
  return {};
}

QWidget* GroupInfoPanel::makeMemberCell(const GroupMember& member) {
  // Copied because the handlers below run later, when the manager may have replaced its member
  // list and `member` would no longer be valid.
  const QString userId = member.userId;
  const QString name = memberDisplayName(userId);
  const QString tag = memberTag(member.role, member.muteUntilMs);
  auto* cell = new QToolButton(memberGrid_);
  cell->setObjectName(QStringLiteral("groupMemberCell"));
  cell->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  cell->setAutoRaise(true);
  cell->setFixedWidth(62);
  const double ratio = devicePixelRatioF();
  const QPixmap avatar = AvatarImages::instance()->avatar(userId, 44, ratio, 6);
  // Until a picture is there, the cell shows the first character of the name on a coloured tile,
  // so it changes along with the name.
  if (avatar.isNull()) {
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const QString letter = QString::fromStdString(firstCharacter(name.toStdString()));
    cell->setIcon(letterTileIcon(letter, themeColor(dark).brand, ratio));
  } else {
    cell->setIcon(QIcon(avatar));
  }
  cell->setIconSize(QSize(44, 44));
  // Tool button texts take "&" as a mnemonic marker; a name shows it as typed, in its own direction
  // (its "…" at its own end in a page of the other direction).
  QString text = ownDirectionRun(elidedPreview(cell->fontMetrics(), name, 56)).replace(u'&', QStringLiteral("&&"));
  // A tag longer than the cell (some languages' words for owner) is shortened like the name.
  if (!tag.isEmpty()) text += QLatin1Char('\n') + elidedPreview(cell->fontMetrics(), tag, 56).replace(u'&', QStringLiteral("&&"));
  // Both lines are shortened to 56 px, inside the 62 px cell, before "&" is doubled. Doubling
  // first would measure the extra characters and could cut a pair in half.
  cell->setText(text);
  // The tooltip carries the whole name, escaped because Qt would otherwise render a name that
  // looks like HTML.
  cell->setToolTip(plainToRichText(name));
  // A refresh between the click and the timer can delete the cell. The guarded pointer then gives
  // null instead of a dangling address, while the user id still says whose menu to open.
  QPointer<QToolButton> anchor(cell);
  // The menu runs a nested loop; start it after the click so a redraw may drop this cell.
  connect(cell, &QToolButton::clicked, this, [this, userId, anchor] {
    QTimer::singleShot(0, this, [this, userId, anchor] { showMemberMenu(userId, anchor.data()); });
  });
  return cell;
}

// The ids whose names are on show: the grid's members, then the people in join requests and those
// who invited them. Each id appears once, in the order first met, and empty ids, such as a request
// without an inviter, are left out. The member limit has to match the one in fillMemberGrid(), or
// some cells would go without a fetched name.
QStringList GroupInfoPanel::shownNameIds() const {
  QStringList ids;
  QSet<QString> seen;
  auto add = [&ids, &seen](const QString& id) {
    if (id.isEmpty() || seen.contains(id)) return;
    seen.insert(id);
    ids.append(id);
  };
  const QList<GroupMember>& members = manager_->members();
  const qsizetype shown = std::min<qsizetype>(members.size(), kGridMemberLimit);
  for (qsizetype i = 0; i < shown; ++i) add(members.at(i).userId);
  for (const GroupJoinRequest& request : manager_->joinRequests()) {
    add(request.userId);
    add(request.inviterId);
  }
  return ids;
}

// Null until showAllMembers() has created the dialog, and null again once it has been deleted.
GroupMembersDialog* GroupInfoPanel::membersDialog() const { return membersDialog_.data(); }

// Opens the full member list, reusing the dialog if it still exists. Names go through
// memberDisplayName(), so grid and dialog agree, and the dialog's requests for names are passed on
// as the panel's own signal.
void GroupInfoPanel::showAllMembers() {
  if (!membersDialog_) {
    membersDialog_ = new GroupMembersDialog(
        *manager_, [this](const QString& userId) { return memberDisplayName(userId); }, i18n_, this);
    connect(membersDialog_, &GroupMembersDialog::namesWanted, this, &GroupInfoPanel::namesWanted);
    // The menu runs a nested loop; start it after the click so a redraw may drop the row.
    connect(membersDialog_, &GroupMembersDialog::memberClicked, this, [this](const QString& userId, const QPoint& at) {
      QTimer::singleShot(0, this, [this, userId, at] { showMemberMenuAt(userId, at); });
    });
  }
  membersDialog_->show();
  membersDialog_->raise();
  membersDialog_->activateWindow();
}

// The first name that is not empty wins: the resolver's, then the nickname in this group, then the
// member's general nickname. With no resolver and only a general nickname "Ann", the result is
// "Ann"; an id found nowhere gets the "unnamed" text, so the result does not depend on the member
// list being loaded.
QString GroupInfoPanel::memberDisplayName(const QString& userId) const {
  if (nameResolver_) {
    const QString name = nameResolver_(userId);
    if (!name.isEmpty()) return name;
  }
  if (const GroupMember* member = manager_->member(userId)) {
    if (!member->groupNickname.isEmpty()) return member->groupNickname;
    if (!member->nickname.isEmpty()) return member->nickname;
  }
  return t(QStringLiteral("contacts.unnamed"));
}

void GroupInfoPanel::refreshSettings() {
  const bool manager = isManager();
  manageSection_->setVisible(manager);
  // Created only when the user is first seen as a manager, when the role and group have been read.
  // It is then kept: if the role is lost, the whole section is hidden and the same widget returns
  // with the role.
  if (manager && !inviteSection_) {
    inviteSection_ = new ChannelInviteSection(manager_->api(), manager_->groupId(), i18n_, manageSection_, 1);
    manageLayout_->addSpacing(8);
    manageLayout_->addWidget(inviteSection_);
  }
  const QJsonObject& settings = manager_->info().settings;
  for (auto it = settingSwitches_.cbegin(); it != settingSwitches_.cend(); ++it) {
    // setChecked() emits toggled() when the value differs, so this must run inside refresh(), with
    // `refreshing_` set, or each changed setting would be sent as a write.
    it.value()->setChecked(groupSetting(settings, it.key()));
  }
}

// Sends one setting to the manager after the user has moved its switch. Muting everyone, or
// lifting that, asks first; a refusal sends nothing and refresh() moves the switch back to the
// stored value.
void GroupInfoPanel::toggleSetting(const QString& key, bool on) {
  if (key == QLatin1String("mute_all")) {
    const QString text = t(QStringLiteral("group.setting.mute_all")) + QLatin1Char('\n') +
                         t(on ? QStringLiteral("perm.notify_tip_action") : QStringLiteral("security.disable"));
    if (!confirm(text)) {
      refresh();
      return;
    }
  }
  // The answer may arrive after the panel has been closed and deleted, so the callback holds a
  // guarded pointer and not `this`.
  QPointer<GroupInfoPanel> self(this);
  manager_->setSetting(key, on, [self](int code) {
    if (!self) return;
    // The switch already stands where the user put it; after a failed write the refresh returns it
    // to the value the manager still holds.
    if (code != 0) self->refresh();
    self->showWriteResult(code, QStringLiteral("group.saved"));
  });
}

// Asks a yes-or-no question and waits for the answer. If `confirm_` is set, it answers in place of
// the message box.
bool GroupInfoPanel::confirm(const QString& text) {
  if (confirm_) return confirm_(text);
  QPointer<GroupInfoPanel> self(this);
  // A question with the member's name on the line under it: both lines start at the same edge.
  QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, t(QStringLiteral("group.info_title_plain")),
                                              linesFromLeadingEdge(text, layoutDirection()), QMessageBox::Yes | QMessageBox::No, this);
  box->setTextFormat(Qt::PlainText);
  box->button(QMessageBox::Yes)->setText(t(QStringLiteral("common.ok")));
  box->button(QMessageBox::No)->setText(t(QStringLiteral("common.cancel")));
  // Pressing Enter straight away cancels, so a destructive action needs a deliberate choice.
  box->setDefaultButton(QMessageBox::No);
  const int answer = box->exec();
  // exec() runs its own event loop, in which the panel can be deleted together with the box, its
  // child. That counts as a "no", and no member may be touched after it.
  if (!self) return false;
  if (box) box->deleteLater();
  return answer == QMessageBox::Yes;
}

// The panel only asks and signals; whoever handles the signal does the clearing and reports back
// through setStatus().
void GroupInfoPanel::clearHistory() {
  if (!confirm(t(QStringLiteral("chat.clear_confirm")))) return;
  emit clearHistoryRequested(manager_->convId());
}

void GroupInfoPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Closing may delete this panel, so after the signal only the event is touched and no member
    // is.
    emit closeRequested();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pellumo::desktop
