// What the application serves for the contacts tab and for avatars clicked in chats: the shown
// contact's profile and avatar video, the contact detail's friend edits with their results, and the
// user profile card with its message and add actions. Everything outside the contacts area comes
// in through hooks; a null hook means that the feature is absent.
#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

#include "desktop/contacts/user_profile_card.h"

namespace pellumo {
struct ContactEntry;
}

namespace pellumo::desktop {

class ApiClient;
class ContactDetail;
class FriendRequests;
class I18n;
struct FoundUser;

class ContactActions : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    // The main window's contact detail pane; null once it is gone.
    std::function<ContactDetail*()> detail;
    // Reloads friends, groups and channels of the title cache.
    std::function<void()> refreshTitles;
    // Starts the album preview of a user (the user's latest moment pictures).
    std::function<void(const QString& userId)> loadAlbumPreview;
    // Makes an avatar video local; calls back once with the local path, not at all on failure.
    std::function<void(const QString& videoId, std::function<void(const QString& localPath)> done)> fetchAvatarVideo;
    // Records the user's current avatar video (empty: none), so that a replaced one can go.
    std::function<void(const QString& userId, const QString& videoId)> trackAvatarVideo;
    // Opens the report flow for a user.
    std::function<void(const QString& userId)> reportUser;
    // The signed-in user's id.
    std::function<QString()> ownUserId;
    // Shows the signed-in user's own card.
    std::function<void()> showMyProfileCard;
    // The friend with this id in the title cache's contact book, or null.
    std::function<const ContactEntry*(const QString& userId)> findContact;
    // Whether the signed-in user may add friends from this group: (loaded, allowed). Null: allowed.
    std::function<void(const QString& convId, std::function<void(bool loaded, bool canAdd)> done)> groupAllowsAdd;
    // Raises the main window and opens the one-to-one chat.
    std::function<void(const QString& userId)> openChatWithUser;
    // Raises the main window and shows the user on the new-friends page.
    std::function<void(const FoundUser& user)> showNewFriends;
    // The parent of the user card (the main window); the card is made again when it was destroyed.
    std::function<QWidget*()> cardParent;
    // The pointer's global position; null: QCursor::pos().
    std::function<QPoint()> cursorPos;
  };

  ContactActions(ApiClient& api, FriendRequests* requests, const I18n& i18n, Hooks hooks, QObject* parent);
  ~ContactActions() override;

  // Connects the detail pane's requests to the friend edits, the block and the report.
  void connectDetail(ContactDetail* detail);

  // A contact was shown: album preview, profile and avatar video; older replies are dropped.
  void loadContactProfile(const QString& userId);

  void setRemark(const QString& userId, const QString& remark);
  void setTags(const QString& userId, const QStringList& tags);
  void setStar(const QString& userId, bool star);
  void removeFriend(const QString& userId);
  void block(const QString& userId);

  // The card of a user whose avatar was clicked in conversation `convId`.
  void openAvatarProfile(const QString& convId, const QString& userId);
  void showUserCard(const UserCardInfo& info, const QPoint& pos);
  [[nodiscard]] UserProfileCard* userCard() const { return card_; }
  [[nodiscard]] int profileGeneration() const { return profileGeneration_; }

 private:
  void friendEditAnswered(int code);
  void cardStep(const QString& userId, const QPoint& pos, bool isFriend, bool canAdd);
  [[nodiscard]] ContactDetail* detail() const;

  ApiClient& api_;
  QPointer<FriendRequests> requests_;
  const I18n& i18n_;
  Hooks hooks_;
  int profileGeneration_ = 0;
  QHash<QString, QString> knownVideo_;
  QPointer<UserProfileCard> card_;
};

}  // namespace pellumo::desktop
