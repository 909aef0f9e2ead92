/*
 * Carries out what the contact detail pane and the user card ask for, through the API client and
 * the friend requests, and brings the answers back to the widgets. Replies arrive later, when the
 * pane, the card or this object may be gone, so the pane is asked for anew through its hook and
 * callbacks hold a guarded pointer. A profile load also carries a generation number that a later
 * load outdates. A clicked avatar goes through openAvatarProfile and cardStep to showUserCard,
 * which makes the card when first needed.
 */
#include "desktop/contacts/contact_actions.h"

#include <QCursor>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/models/contact_book.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/friend_edits.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// The id may come as a JSON number or as a string. 0, "0" and any other type all give an empty
// string, which callers read as no video; the number 42 gives "42".
QString videoIdOf(const QJsonValue& value) {
  QString id;
  if (value.isDouble()) {
    id = QString::number(value.toInteger(0));
  } else if (value.isString()) {
    id = value.toString();
  }
  return id == QLatin1String("0") ? QString() : id;
}

}  // namespace

// `api` and `i18n` are kept as references and must outlive this object. `requests` is watched
// instead: once it is gone, avatar clicks and card lookups do nothing.
ContactActions::ContactActions(ApiClient& api, FriendRequests* requests, const I18n& i18n, Hooks hooks,
                               QObject* parent)
    : QObject(parent), api_(api), requests_(requests), i18n_(i18n), hooks_(std::move(hooks)) {}

ContactActions::~ContactActions() {
  // A card without a window to own it goes with these actions.
  if (card_ != nullptr && card_->parent() == nullptr) delete card_.data();
}

ContactDetail* ContactActions::detail() const { return hooks_.detail ? hooks_.detail() : nullptr; }

// Call it once for a pane: a second call would connect the signals again and send each request
// twice.
void ContactActions::connectDetail(ContactDetail* pane) {
  if (pane == nullptr) return;
  connect(pane, &ContactDetail::remarkSaveRequested, this, &ContactActions::setRemark);
  connect(pane, &ContactDetail::tagsSaveRequested, this, &ContactActions::setTags);
  connect(pane, &ContactDetail::starRequested, this, &ContactActions::setStar);
  connect(pane, &ContactDetail::deleteRequested, this, &ContactActions::removeFriend);
  connect(pane, &ContactDetail::blockRequested, this, &ContactActions::block);
  connect(pane, &ContactDetail::reportRequested, this, [this](const QString& userId) {
    if (hooks_.reportUser) hooks_.reportUser(userId);
  });
}

// Raising the generation comes before the check for an empty id, so an empty id still cancels
// replies under way. If A is loaded as 1 and then B as 2, A's reply compares 1 with 2 and is
// dropped.
void ContactActions::loadContactProfile(const QString& userId) {
  const int generation = ++profileGeneration_;
  if (userId.isEmpty()) return;
  if (hooks_.loadAlbumPreview) hooks_.loadAlbumPreview(userId);
  QPointer<ContactActions> self(this);
  api_.request("GET", QStringLiteral("/v1/users/") + restPathSegment(userId), QByteArray(),
               [self, userId, generation](const ApiResult& result) {
                 if (self == nullptr || generation != self->profileGeneration_ || !result.ok()) return;
                 ContactDetail* pane = self->detail();
                 if (pane == nullptr) return;
                 pane->applyProfile(userId, result.data);
                 const QString videoId = videoIdOf(
                     QJsonDocument::fromJson(result.data).object().value(QLatin1String("avatar_video_file_id")));
                 // The stored id must be compared before it is overwritten below. A changed video
                 // is taken off the avatar at once, because the new one still has to be fetched
                 // and that may never call back.
                 if (self->knownVideo_.value(userId) != videoId) pane->setAvatarVideo(userId, QString());
                 self->knownVideo_.insert(userId, videoId);
                 if (self->hooks_.trackAvatarVideo) self->hooks_.trackAvatarVideo(userId, videoId);
                 if (videoId.isEmpty() || !self->hooks_.fetchAvatarVideo) return;
                 self->hooks_.fetchAvatarVideo(videoId, [self, userId, generation](const QString& path) {
                   // The fetch is a second wait, so the generation is checked again: another
                   // contact may have been opened since the profile came.
                   if (self == nullptr || generation != self->profileGeneration_) return;
                   if (ContactDetail* current = self->detail()) current->setAvatarVideo(userId, path);
                 });
               });
}

void ContactActions::friendEditAnswered(int code) {
  if (ContactDetail* pane = detail()) pane->showError(code);
  // Titles are reloaded only after an accepted edit, since a refused one changed nothing.
  if (code == 0 && hooks_.refreshTitles) hooks_.refreshTitles();
}

void ContactActions::setRemark(const QString& userId, const QString& remark) {
  setFriendRemark(api_, userId, remark, this, [this](int code) { friendEditAnswered(code); });
}

void ContactActions::setTags(const QString& userId, const QStringList& tags) {
  setFriendTags(api_, userId, tags, this, [this](int code) { friendEditAnswered(code); });
}

void ContactActions::setStar(const QString& userId, bool star) {
  setFriendStar(api_, userId, star, this, [this](int code) { friendEditAnswered(code); });
}

void ContactActions::removeFriend(const QString& userId) {
  deleteFriend(api_, userId, this, [this](int code) { friendEditAnswered(code); });
}

void ContactActions::block(const QString& userId) {
  blockUser(api_, userId, this, [this](int code) {
    ContactDetail* pane = detail();
    if (pane == nullptr) return;
    // Code 0 hides the result line, so the notice has to come after this call or it would be
    // hidden at once.
    pane->showError(code);
    if (code == 0) pane->showNotice(i18n_.tr(QStringLiteral("contacts.blocked")));
  });
}

void ContactActions::openAvatarProfile(const QString& convId, const QString& userId) {
  if (requests_ == nullptr || userId.isEmpty()) return;
  if (hooks_.ownUserId && hooks_.ownUserId() == userId) {
    if (hooks_.showMyProfileCard) hooks_.showMyProfileCard();
    return;
  }
  // The position is taken now, because the pointer may have moved by the time the lookups answer.
  const QPoint pos = hooks_.cursorPos ? hooks_.cursorPos() : QCursor::pos();
  const bool isFriend = hooks_.findContact && hooks_.findContact(userId) != nullptr;
  // Only a stranger met in a group ("g_" prefix) needs the group's permission first. A friend,
  // another kind of conversation or a null hook goes straight to the lookup with adding allowed.
  if (!isFriend && convId.startsWith(QLatin1String("g_")) && hooks_.groupAllowsAdd) {
    QPointer<ContactActions> self(this);
    hooks_.groupAllowsAdd(convId, [self, userId, pos](bool loaded, bool canAdd) {
      if (self == nullptr || !loaded) return;
      self->cardStep(userId, pos, false, canAdd);
    });
    return;
  }
  cardStep(userId, pos, isFriend, true);
}

void ContactActions::cardStep(const QString& userId, const QPoint& pos, bool isFriend, bool canAdd) {
  if (requests_ == nullptr) return;
  QPointer<ContactActions> self(this);
  requests_->lookup(userId, [self, userId, pos, isFriend, canAdd](int code, const FoundUser& user) {
    // A failed lookup ends here for a stranger, but a friend's card is still shown, with the
    // remark and nickname from the contact book filling in below.
    if (self == nullptr || (code != 0 && !isFriend)) return;
    UserCardInfo info;
    info.userId = userId;
    info.nickname = user.nickname;
    info.username = user.username;
    info.region = user.region;
    info.gender = user.gender;
    info.isFriend = isFriend || user.isFriend;
    info.canAdd = canAdd;
    if (self->hooks_.findContact) {
      if (const ContactEntry* entry = self->hooks_.findContact(userId)) {
        info.remark = QString::fromStdString(entry->remark);
        if (info.nickname.isEmpty()) info.nickname = QString::fromStdString(entry->nickname);
      }
    }
    self->showUserCard(info, pos);
  });
}

void ContactActions::showUserCard(const UserCardInfo& info, const QPoint& pos) {
  // The guarded pointer turns null when the parent window destroys the card, so this branch then
  // builds a new card and connects it again.
  if (card_ == nullptr) {
    QWidget* parent = hooks_.cardParent ? hooks_.cardParent() : nullptr;
    card_ = new UserProfileCard(i18n_, parent);
    connect(card_, &UserProfileCard::messageRequested, this, [this](const QString& userId) {
      if (hooks_.openChatWithUser) hooks_.openChatWithUser(userId);
    });
    connect(card_, &UserProfileCard::addRequested, this, [this](const QString& userId) {
      if (requests_ == nullptr) return;
      QPointer<ContactActions> self(this);
      requests_->lookup(userId, [self](int code, const FoundUser& user) {
        if (self == nullptr || code != 0 || !self->hooks_.showNewFriends) return;
        self->hooks_.showNewFriends(user);
      });
    });
  }
  card_->setUser(info);
  card_->popupAt(pos);
}

}  // namespace pellumo::desktop
