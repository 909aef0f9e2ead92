// The account's animated profile photos: the preset picker the Me pane opens, uploading a clip for
// the signed-in user or a group, and turning a clip's file id into one local copy that every pane
// waiting for it shares. Downloaded copies of videos no user has any more are deleted; a file the
// user picked at upload is never touched. Made once the Me area exists.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "desktop/app/controller/keyed_upload.h"

class QWidget;

namespace pellumo::desktop {

class Account;
class AvatarPresetDialog;
class GroupInfoPanel;
class MeDetail;
class MeWiring;
class MediaUploader;
struct ControllerSeams;

class AvatarVideoWiring : public QObject {
  Q_OBJECT

 public:
  // Gets (file id, error text): a file id on success, else an empty id and a translated text; at
  // most once, never for a superseded upload.
  using UploadCallback = std::function<void(const QString& fileId, const QString& error)>;
  using Progress = std::function<void(int percent)>;

  // Without `me` the Me pane's buttons are not wired.
  AvatarVideoWiring(Account& account, const ControllerSeams& seams, MeWiring* me);
  ~AvatarVideoWiring() override;
  AvatarVideoWiring(const AvatarVideoWiring&) = delete;
  AvatarVideoWiring& operator=(const AvatarVideoWiring&) = delete;

  // The animated profile photo picker: at most one, over the main window. Null while none is open.
  void openAvatarPresets();
  [[nodiscard]] AvatarPresetDialog* avatarPresetDialog() const;

  // Uploads: one uploader for the user's own clip and one for groups', a new upload superseding
  // the running one of its kind (its callbacks never run). The main window as parent is the
  // user's own upload.
  void pickAndUploadAvatarVideo(QWidget* parent, UploadCallback done, Progress progress);
  void changeMyAvatarVideo();
  void removeMyAvatarVideo();
  void changeGroupAvatarVideo(GroupInfoPanel* panel);
  // The MIME type an accepted clip is sent with, by its suffix alone; empty when it is refused.
  [[nodiscard]] static QString avatarVideoMime(const QString& path);
  // The download name of an avatar video, whatever its format.
  [[nodiscard]] static QString avatarVideoFileName(const QString& fileId);
  // Calls back once with an existing local copy: at once when one is recorded, else when the one
  // download of that id (shared by every waiter) finishes; never after a failure or once the
  // context is gone.
  void fetchAvatarVideo(const QString& fileId, QObject* context, std::function<void(const QString& path)> callback);
  // Records a user's current avatar video; the one it replaces is released.
  void trackAvatarVideo(const QString& userId, const QString& fileId);
  // Deletes a downloaded copy that nothing waits for and no user still has; a picked file stays.
  void releaseAvatarVideoFile(const QString& fileId);
  void refreshMyAvatarVideo();
  // A group information panel's animated-photo change and playback.
  void setupGroupAvatarVideo(GroupInfoPanel* panel);
  [[nodiscard]] MediaUploader* avatarVideoUploader(bool own) const;
  [[nodiscard]] int avatarVideoWaiters(const QString& fileId) const;

 private:
  void saveAvatarPreset(const QString& presetId);
  void onAvatarVideoDownloaded(const QString& fileId, const QString& path);
  [[nodiscard]] MeDetail* meDetail() const;

  struct Waiter {
    QPointer<QObject> context;
    std::function<void(const QString& path)> callback;
  };

  Account& account_;
  const ControllerSeams& seams_;
  QPointer<MeWiring> me_;
  QPointer<AvatarPresetDialog> presetDialog_;
  KeyedUpload myAvatarVideoUpload_;
  KeyedUpload groupAvatarVideoUpload_;
  QHash<QString, QList<Waiter>> avatarVideoWaiters_;
  QHash<QString, QString> avatarVideoOwners_;
};

}  // namespace pellumo::desktop
