// The signed-in account's contacts, discover and group and channel creation, wired to the account's
// other features and the main window; made after the main window and gone before it.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace pellumo::desktop {

class Account;
class AvatarVideoWiring;
class ChannelSearch;
class ChatWiring;
class ContactActions;
class ContactDetail;
class ContactList;
class ContactManagerWindow;
class DiscoverLinks;
class DiscoverTab;
class FriendBatch;
class FriendRequests;
class MainWindow;
class MemberPickerDialog;
class MomentsWiring;
class MyProfileCard;
class NewFriendsPanel;
struct FoundUser;
struct FriendRequestEntry;

class PeopleWiring : public QObject {
  Q_OBJECT
 public:
  // What the pages reach of the other features and the shell; an empty one is left out.
  struct Neighbours {
    ChatWiring* chats = nullptr;
    // Made after the contacts: looked up when a card asks for them.
    std::function<MomentsWiring*()> moments;
    std::function<AvatarVideoWiring*()> avatarVideos;
    // The controller's handler of authorisation links; false when it did not take the link.
    std::function<bool(const QUrl& url)> openOAuthLink;
    // The incoming friend requests after each change, with the user's seen marker.
    std::function<void(const QList<FriendRequestEntry>& requests, qint64 seenMs)> friendRequestsLoaded;
  };

  PeopleWiring(Account& account, Neighbours neighbours);
  ~PeopleWiring() override;
  PeopleWiring(const PeopleWiring&) = delete;
  PeopleWiring& operator=(const PeopleWiring&) = delete;

  // Runs the new group's friend picker and returns its result; null runs the dialog's own loop.
  std::function<int(MemberPickerDialog&)> runGroupPicker;

  // Reloads the incoming friend requests (the "friend_request" push).
  void loadFriendRequests();
  // The new group chat flow, with that friend already picked when not empty.
  void createGroupChat(const QString& presetPeerId = QString());
  void createChannel();
  // A group or channel link from outside: the discover tab joins it; an authorisation link goes to
  // the controller's authorisation handler. False when nothing took the link.
  bool openLink(const QUrl& url);
  // The card of a user whose avatar was clicked in a conversation.
  void openAvatarProfile(const QString& convId, const QString& userId);
  // The contacts tab at that friend; at the new-friends page with a found user's card.
  void showContact(const QString& userId);
  void showNewFriends(const FoundUser& user);
  void showMyProfileCard();

  [[nodiscard]] FriendRequests* friendRequests() const { return friendRequests_.get(); }
  [[nodiscard]] ContactActions* contactActions() const { return actions_; }
  [[nodiscard]] ContactList* contactList() const;
  [[nodiscard]] ContactDetail* contactDetail() const;
  [[nodiscard]] NewFriendsPanel* newFriendsPanel() const;
  [[nodiscard]] ContactManagerWindow* contactManager() const;
  [[nodiscard]] DiscoverTab* discoverTab() const;
  [[nodiscard]] MyProfileCard* myProfileCard() const;

 private:
  void buildContacts(MainWindow& window);
  void buildDiscover(MainWindow& window);
  void connectWindow(MainWindow& window);
  void onContactSelected(const QString& id);
  void onNewFriendsOpened();
  void onFriendRequestsChanged();
  void refreshContactList();
  void openContactManager();
  void openChatWithUser(const QString& userId);
  void openConversation(const QString& convId);
  void refreshListsAndTitles();
  void groupAllowsAdd(const QString& convId, std::function<void(bool loaded, bool canAdd)> done);
  [[nodiscard]] QString ownNickname() const;
  [[nodiscard]] AvatarVideoWiring* avatarVideos() const;

  Account& account_;
  Neighbours neighbours_;
  std::unique_ptr<FriendRequests> friendRequests_;
  std::unique_ptr<ChannelSearch> channelSearch_;
  std::unique_ptr<DiscoverLinks> discoverLinks_;
  FriendBatch* friendBatch_ = nullptr;  // child
  ContactActions* actions_ = nullptr;   // child
  // Widgets live in the main window; those that hold a service go before it.
  QPointer<ContactList> contactList_;
  QPointer<ContactDetail> detail_;
  QPointer<NewFriendsPanel> newFriends_;
  QPointer<ContactManagerWindow> manager_;
  // The title cache's friends revision the lists last took.
  quint64 shownContactsRevision_ = 0;
  quint64 shownListsRevision_ = 0;
  QPointer<MyProfileCard> myCard_;
  QPointer<DiscoverTab> discoverTab_;
  QPointer<QWidget> discoverSide_;
  QPointer<QWidget> discoverPage_;
};

}  // namespace pellumo::desktop
