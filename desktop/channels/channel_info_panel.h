// The side panel of a channel conversation: photo, name, handle, subscribers, description, mute and
// pin, and what the user's role allows (editing, settings, invite links, discussion group, report,
// unsubscribe, delete). Everything it shows about the channel comes from its ChannelManager.
#pragma once

#include <QByteArray>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QInputDialog;
class QJsonObject;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;

namespace pellumo::desktop {

class ApiClient;
class ChannelManager;
class I18n;
class TitleCache;
class ToggleSwitch;

class ChannelInfoPanel : public QFrame {
  Q_OBJECT

 public:
  // Builds the invite link section of a channel the user manages; null means no section.
  using InviteSectionFactory =
      std::function<QWidget*(ApiClient& api, const QString& channelId, const I18n& i18n, QWidget* parent)>;
  // Asks a yes/no question; null means the standard question box.
  using ConfirmHook = std::function<bool(const QString& text)>;

  // Takes the service as a Qt child; does not load.
  ChannelInfoPanel(ChannelManager* service, const I18n& i18n, QWidget* parent = nullptr);

  void reload();
  void setConversationFlags(bool muted, bool pinned);
  void setTitleCache(TitleCache* cache);
  void setChannelAvatar(const QString& fileId);
  void onPush(const QString& type, const QByteArray& payload);
  void refresh();
  void showStatus(const QString& text, bool error);
  void showResult(int code, const QString& okKey);

  // Set before the first load so that the section appears on the first render as a manager.
  void setInviteSectionFactory(InviteSectionFactory factory) { inviteFactory_ = std::move(factory); }
  void setConfirmHook(ConfirmHook hook) { confirmHook_ = std::move(hook); }

  // Subscriber list (shown by role and the "hide_member_list" setting).
  void updateSubscriberAccess();
  void resetSubscriberList();
  void loadSubscriberPage();
  // Redraws the rows in view (names and pictures) and asks for their names.
  void refreshSubscriberRows();

  // User actions.
  void editInfo(const QString& field);
  void submitInfo(const QString& field, const QString& text, QInputDialog* dialog);
  void toggleSetting(const QString& key, bool value);
  void deleteChannel();
  void unsubscribe();
  [[nodiscard]] bool confirm(const QString& text);
  void onDiscussionClicked();
  void enterDiscussion();
  void openDiscussionMenu();
  void chooseDiscussion(const QString& groupId);

  // Read access for the application and tests.
  [[nodiscard]] ChannelManager* service() const { return service_; }
  [[nodiscard]] QPushButton* statusButton() const { return statusButton_; }
  [[nodiscard]] QLabel* nameLabel() const { return nameLabel_; }
  [[nodiscard]] QLabel* infoLabel() const { return infoLabel_; }
  [[nodiscard]] QLabel* introLabel() const { return introLabel_; }
  [[nodiscard]] QLabel* avatarLabel() const { return avatarLabel_; }
  [[nodiscard]] QPushButton* removeAvatarButton() const { return removeAvatarButton_; }
  [[nodiscard]] const QList<QWidget*>& managerOnlyWidgets() const { return managerOnlyWidgets_; }
  [[nodiscard]] ToggleSwitch* muteSwitch() const { return muteSwitch_; }
  [[nodiscard]] ToggleSwitch* pinSwitch() const { return pinSwitch_; }
  [[nodiscard]] QWidget* manageSection() const { return manageSection_; }
  [[nodiscard]] QWidget* inviteSection() const { return inviteSection_; }
  [[nodiscard]] ToggleSwitch* settingSwitch(const QString& key) const { return settingSwitches_.value(key); }
  [[nodiscard]] QPushButton* deleteButton() const { return deleteButton_; }
  [[nodiscard]] QPushButton* unsubscribeButton() const { return unsubscribeButton_; }
  [[nodiscard]] QPushButton* reportButton() const { return reportButton_; }
  [[nodiscard]] QWidget* discussionRow() const { return discussionRow_; }
  [[nodiscard]] QLabel* discussionKeyLabel() const { return discussionKeyLabel_; }
  [[nodiscard]] QPushButton* discussionButton() const { return discussionButton_; }
  [[nodiscard]] QLabel* subscriberKeyLabel() const { return subscriberKeyLabel_; }
  [[nodiscard]] QListWidget* subscriberList() const { return subscriberList_; }
  [[nodiscard]] QPushButton* subscriberButton() const { return subscriberButton_; }
  [[nodiscard]] const QString& subscriberCursor() const { return subscriberCursor_; }
  [[nodiscard]] bool subscriberListEnabled() const { return subscriberListEnabled_; }
  [[nodiscard]] bool muted() const { return muted_; }
  [[nodiscard]] bool pinned() const { return pinned_; }

 signals:
  void conversationPatchRequested(QString convId, QString field, bool value);
  void closeRequested();
  void avatarChangeRequested(QString convId);
  void avatarSaved(QString convId);
  void leftChannel(QString convId);
  void reportRequested(QString channelId);
  void openConversationRequested(QString convId);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildSubscriberWidgets(QWidget* body, QVBoxLayout* layout);
  void onStatusClicked();
  void onLoadFailed(int code);
  void onGone();
  void onSubscriberPage(quint64 generation, bool networkError, int code, const QJsonObject& data);
  void resetForReload();

  QLabel* subscriberKeyLabel_ = nullptr;
  [[nodiscard]] QList<QListWidgetItem*> shownSubscriberRows() const;
  QListWidget* subscriberList_ = nullptr;
  QPushButton* subscriberButton_ = nullptr;
  QString subscriberCursor_;
  QPointer<TitleCache> titleCache_;
  quint64 subscriberGeneration_ = 0;
  bool subscriberListOpened_ = false;
  bool subscriberListEnabled_ = false;
  bool statusFromSubscribers_ = false;
  ChannelManager* service_ = nullptr;
  const I18n& i18n_;
  bool muted_ = false;
  bool pinned_ = false;
  bool updating_ = false;
  QPushButton* statusButton_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* infoLabel_ = nullptr;
  QLabel* introLabel_ = nullptr;
  QLabel* avatarLabel_ = nullptr;
  QPushButton* removeAvatarButton_ = nullptr;
  QList<QWidget*> managerOnlyWidgets_;
  ToggleSwitch* muteSwitch_ = nullptr;
  ToggleSwitch* pinSwitch_ = nullptr;
  QVBoxLayout* manageLayout_ = nullptr;
  QWidget* inviteSection_ = nullptr;
  QWidget* manageSection_ = nullptr;
  QHash<QString, ToggleSwitch*> settingSwitches_;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* unsubscribeButton_ = nullptr;
  QPushButton* reportButton_ = nullptr;
  QWidget* discussionRow_ = nullptr;
  QLabel* discussionKeyLabel_ = nullptr;
  QPushButton* discussionButton_ = nullptr;
  InviteSectionFactory inviteFactory_;
  ConfirmHook confirmHook_;
};

}  // namespace pellumo::desktop
