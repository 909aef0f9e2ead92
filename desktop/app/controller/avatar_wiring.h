// The account's avatar pictures: new pictures for the user, a group or a channel through one picker
// and one upload pipeline, and the account's answers to the process-wide avatar cache (an owner's
// file id, a file's local picture, a group's grid members) with the coalesced redraw when files
// arrive. Made once the Me and contacts areas exist; the cache forgets the account when it goes.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

#include "desktop/app/controller/keyed_upload.h"

class QImage;
class QTimer;
class QWidget;

namespace pellumo::desktop {

class Account;
class ChannelInfoPanel;
class GroupInfoPanel;
class MeDetail;
class MeWiring;
class MediaUploader;
class PeopleWiring;
struct ControllerSeams;
struct GridMember;

class AvatarWiring : public QObject {
  Q_OBJECT

 public:
  // Gets (file id, error text): a file id on success, else an empty id and a translated text; at
  // most once, never for a superseded upload.
  using UploadCallback = std::function<void(const QString& fileId, const QString& error)>;

  // Either wiring may be null: then its avatar actions are not wired.
  AvatarWiring(Account& account, const ControllerSeams& seams, PeopleWiring* people, MeWiring* me);
  ~AvatarWiring() override;
  AvatarWiring(const AvatarWiring&) = delete;
  AvatarWiring& operator=(const AvatarWiring&) = delete;

  void changeMyAvatar();
  void changeGroupAvatar(GroupInfoPanel* panel);
  void changeChannelAvatar(ChannelInfoPanel* panel);
  // The picture chosen at registration becomes the new account's avatar.
  void applyRegisterAvatar(const QString& path);
  void pickAvatarImage(QWidget* parent, UploadCallback callback);
  void uploadAvatarImage(const QString& path, UploadCallback callback);
  // The picture as it is uploaded: a centred square of at most 640 pixels, opaque on white; null
  // when the file does not decode.
  [[nodiscard]] static QImage avatarSquare(const QString& path);
  [[nodiscard]] QString avatarImageFilter() const;
  [[nodiscard]] MediaUploader* avatarUploader() const { return avatarUpload_.uploader(); }
  // The account's answers to the avatar cache: an owner's file id, a file's local picture (it may
  // start a fetch) and a group's grid members.
  [[nodiscard]] QString resolveAvatarOwner(const QString& ownerId) const;
  [[nodiscard]] QString resolveAvatarPath(const QString& fileId);
  [[nodiscard]] QList<GridMember> resolveGridMembers(const QString& groupId) const;
  [[nodiscard]] QTimer* avatarRefreshTimer() const { return refreshTimer_; }

 private:
  void onAvatarFileArrived(const QString& fileId);
  [[nodiscard]] MeDetail* meDetail() const;

  Account& account_;
  const ControllerSeams& seams_;
  QPointer<MeWiring> me_;
  KeyedUpload avatarUpload_;
  QSet<QString> pendingAvatarFiles_;
  // Each friend request's sender as last handed to the title cache: name and avatar file id.
  QHash<QString, QString> requesterSummaries_;
  QTimer* refreshTimer_ = nullptr;  // child
};

}  // namespace pellumo::desktop
