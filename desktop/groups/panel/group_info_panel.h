// The side panel beside an open group conversation: members, photo, name, introduction and notice,
// the QR code entry, the user's own nickname and remark, personal switches, the management section
// for the owner and admins, and clear / report / leave. Every answer shows in the status line.
#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "desktop/groups/picker_entry.h"

class QAction;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QVBoxLayout;

namespace pellumo::desktop {

class AvatarVideoView;
class ChannelInviteSection;
class GroupManager;
class GroupMembersDialog;
struct GroupJoinRequest;
struct GroupMember;
class GroupQrcodeDialog;
class I18n;
class InfoTextDialog;
class MemberPickerDialog;
class ToggleSwitch;

class GroupInfoPanel : public QFrame {
  Q_OBJECT

 public:
  using NameResolver = std::function<QString(const QString& userId)>;
  using FriendsProvider = std::function<QList<PickerEntry>()>;
  // The yes/no question; null asks with a modal message box.
  using Confirm = std::function<bool(const QString& text)>;
  // Runs the member menu at a screen point and returns the chosen entry; null runs QMenu::exec.
  using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& at)>;
  // Runs the add-member picker; null runs QDialog::exec.
  using PickerRunner = std::function<int(MemberPickerDialog& picker)>;

  // Members the grid shows before "show more members" leads to the whole list.
  static constexpr int kGridMemberLimit = 15;

  GroupInfoPanel(GroupManager* manager, const I18n& i18n, QWidget* parent);
  ~GroupInfoPanel() override;

  void setNameResolver(NameResolver resolver);
  // The name the rest of the window shows for the group (its list row, its chat's title): the
  // panel shows it until the group's information has come.
  void setKnownName(std::function<QString()> knownName);
  void setConversationState(bool muted, bool pinned);
  void setFriendsProvider(FriendsProvider provider);
  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  void setMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
  void setPickerRunner(PickerRunner runner) { pickerRunner_ = std::move(runner); }

  // Status line.
  void setStatus(const QString& text, bool error) { showStatus(text, error); }
  void showStatus(const QString& text, bool error);
  [[nodiscard]] QString statusText() const;
  void showWriteResult(int code, const QString& successKey);

  // Photos: the controller uploads and hands the file id back ("0" removes, empty = upload failed).
  void setGroupAvatar(const QString& fileId);
  void setGroupAvatarVideo(const QString& fileId, const QString& errorText);
  void showAvatarVideoProgress(int percent);
  void setAvatarVideo(const QString& fileId, const QString& localPath);

  void refresh();
  [[nodiscard]] bool confirm(const QString& text);
  [[nodiscard]] QString memberDisplayName(const QString& userId) const;

  void editInfo(const QString& field);
  void saveNickname(const QString& text);
  void saveRemark(const QString& text);
  void muteFor(const QString& userId, qint64 durationMs, bool retry);
  void toggleNoticeScroll(bool on);
  void toggleSetting(const QString& key, bool on);
  void clearHistory();
  void showQrcode();
  // Asks for the own invite link again and shows it in the open QR code dialog.
  void loadQrcode();

  // The member menu's entries ("send_message" first when offered); empty = no menu.
  [[nodiscard]] QStringList memberMenuEntries(const QString& userId) const;
  void showMemberMenu(const QString& userId, QWidget* anchor);
  void showMemberMenuAt(const QString& userId, const QPoint& at);
  // Every member in a list of its own, made once and raised after.
  void showAllMembers();
  // The members in the grid, then applicants and inviters, each once: the names the panel shows.
  [[nodiscard]] QStringList shownNameIds() const;
  void runMemberAction(const QString& userId, const QString& action);
  void addMembers();
  void handleJoinRequest(const QString& requestId, bool accept);
  void leaveOrDissolve();

  [[nodiscard]] GroupManager* manager() const { return manager_; }
  [[nodiscard]] QString titleText() const;
  [[nodiscard]] QGridLayout* memberGridLayout() const { return memberGridLayout_; }
  [[nodiscard]] QPushButton* moreMembersButton() const { return moreMembersButton_; }
  [[nodiscard]] GroupMembersDialog* membersDialog() const;
  [[nodiscard]] ToggleSwitch* settingSwitch(const QString& key) const { return settingSwitches_.value(key); }
  [[nodiscard]] ToggleSwitch* noticeScrollSwitch() const { return noticeScrollSwitch_; }
  [[nodiscard]] ToggleSwitch* muteSwitch() const { return muteSwitch_; }
  [[nodiscard]] ToggleSwitch* pinSwitch() const { return pinSwitch_; }
  [[nodiscard]] QWidget* manageSection() const { return manageSection_; }
  [[nodiscard]] QWidget* joinRequestsBox() const { return joinRequestsBox_; }
  [[nodiscard]] QPushButton* leaveButton() const { return leaveButton_; }
  [[nodiscard]] QPushButton* qrcodeButton() const { return qrcodeButton_; }
  [[nodiscard]] QPushButton* statusButton() const { return statusButton_; }
  [[nodiscard]] QLineEdit* nicknameEdit() const { return nicknameEdit_; }
  [[nodiscard]] QLineEdit* remarkEdit() const { return remarkEdit_; }
  [[nodiscard]] const QList<QWidget*>& adminButtons() const { return adminButtons_; }
  [[nodiscard]] GroupQrcodeDialog* qrcodeDialog() const;
  [[nodiscard]] ChannelInviteSection* inviteSection() const { return inviteSection_; }
  [[nodiscard]] QLabel* nameLabel() const { return nameLabel_; }

 signals:
  void conversationPatchRequested(QString convId, QString field, bool value);
  void memberNamesShownChanged(QString convId, bool shown);
  void closeRequested();
  void historySearchRequested(QString convId);
  void clearHistoryRequested(QString convId);
  void messageRequested(QString userId);
  void leftGroup(QString convId);
  void memberRemoved(QString convId, QString userId);
  void reportRequested(QString groupId);
  void avatarChangeRequested(QString convId);
  void avatarVideoChangeRequested(QString convId);
  void avatarVideoNeeded(QString fileId);
  // Members listed beyond the grid came into view: their names should be fetched.
  void namesWanted(QStringList userIds);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildBody(QWidget* body, QVBoxLayout* layout);
  void buildManageSection(QWidget* body);
  void fillMemberGrid();
  [[nodiscard]] QWidget* makeMemberCell(const GroupMember& member);
  [[nodiscard]] QString memberTag(int role, qint64 muteUntilMs) const;
  void refreshSettings();
  void refreshJoinRequests();
  // "Ann asks to join" or "Ben invited Ann", as the request's row says it.
  [[nodiscard]] QString joinRequestWho(const GroupJoinRequest& request) const;
  [[nodiscard]] QWidget* makeJoinRequestRow(const GroupJoinRequest& request);
  void submitInfo(const QString& field, const QString& current, const QString& value, InfoTextDialog* dialog);
  void showAvatarResult(int code, bool video);
  void onLoadFailed(int code);
  void onGone();
  void finishLeave(int code);
  [[nodiscard]] bool isManager() const;
  [[nodiscard]] QString t(const QString& key, const QHash<QString, QString>& args = {}) const;

  GroupManager* manager_;
  const I18n& i18n_;
  NameResolver nameResolver_;
  std::function<QString()> knownName_;
  FriendsProvider friendsProvider_;
  Confirm confirm_;
  MenuRunner menuRunner_;
  PickerRunner pickerRunner_;
  bool muted_ = false;
  bool pinned_ = false;
  bool avatarDenied_ = false;
  bool refreshing_ = false;
  bool left_ = false;
  QLabel* titleLabel_ = nullptr;
  QPushButton* statusButton_ = nullptr;
  QWidget* memberGrid_ = nullptr;
  QGridLayout* memberGridLayout_ = nullptr;
  QPushButton* moreMembersButton_ = nullptr;
  QStringList gridLook_;  // what the grid shows now; the same look is not made again
  QPointer<GroupMembersDialog> membersDialog_;
  QLabel* nameLabel_ = nullptr;
  QLabel* avatarLabel_ = nullptr;
  QPushButton* removeAvatarButton_ = nullptr;
  AvatarVideoView* avatarVideoView_ = nullptr;
  QPushButton* setAvatarVideoButton_ = nullptr;
  QPushButton* removeAvatarVideoButton_ = nullptr;
  QLabel* avatarVideoHint_ = nullptr;
  QString shownAvatarVideoId_;
  QLabel* introLabel_ = nullptr;
  QLabel* noticeLabel_ = nullptr;
  QWidget* noticeScrollRow_ = nullptr;
  ToggleSwitch* noticeScrollSwitch_ = nullptr;
  QList<QWidget*> adminButtons_;
  QPushButton* qrcodeButton_ = nullptr;
  QLineEdit* nicknameEdit_ = nullptr;
  QLineEdit* remarkEdit_ = nullptr;
  ToggleSwitch* muteSwitch_ = nullptr;
  ToggleSwitch* pinSwitch_ = nullptr;
  ToggleSwitch* memberNamesSwitch_ = nullptr;
  QWidget* manageSection_ = nullptr;
  QVBoxLayout* manageLayout_ = nullptr;
  QPointer<GroupQrcodeDialog> qrcodeDialog_;
  ChannelInviteSection* inviteSection_ = nullptr;
  QHash<QString, ToggleSwitch*> settingSwitches_;
  QWidget* joinRequestsBox_ = nullptr;
  QLabel* joinRequestsTitle_ = nullptr;
  QVBoxLayout* joinRequestsLayout_ = nullptr;
  QStringList joinRequestsLook_;  // what the join-request block shows now
  QPushButton* leaveButton_ = nullptr;
};

}  // namespace pellumo::desktop
