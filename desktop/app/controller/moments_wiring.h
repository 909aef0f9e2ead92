// The signed-in account's moments feed as the controller wires it: the feed service with its seen
// marks, checks and pushes, the look-ups of the pages, posting and the cover, the album and notices
// windows, moment media and reports, and the contact card's album strip. Made when the main window
// is entered and gone before it.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "desktop/moments/moment_cover.h"

class QDialog;
class QTimer;

namespace pellumo::desktop {

class Account;
class ChatWiring;
class MediaUploader;
class MomentComposeDialog;
class Moments;
struct MomentMedia;
class MomentsPage;
class PeopleWiring;
struct ApiResult;

class MomentsWiring : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCheckIntervalMs = 300000;
  static constexpr int kAlbumPreviewCount = 4;
  static constexpr int kAlbumPreviewPage = 10;

  // `chats` (reports) and `people` (the contact card's album) may be null.
  MomentsWiring(Account& account, ChatWiring* chats, PeopleWiring* people);
  ~MomentsWiring() override;
  MomentsWiring(const MomentsWiring&) = delete;
  MomentsWiring& operator=(const MomentsWiring&) = delete;

  // Pickers in place of the file dialogs and the friend picker; tests set them.
  std::function<QStringList()> mediaPicker;
  std::function<QString()> coverPicker;
  std::function<QStringList(int visibility, QWidget* parent)> audiencePicker;

  [[nodiscard]] Moments* moments() const { return moments_.get(); }
  [[nodiscard]] Moments* ownAlbumMoments() const { return ownAlbumMoments_.get(); }
  [[nodiscard]] Moments* userAlbumMoments() const { return userAlbumMoments_.get(); }
  [[nodiscard]] MomentsPage* ownAlbumWindow() const;
  [[nodiscard]] MomentsPage* userAlbumWindow() const;
  [[nodiscard]] const QString& albumCoverFileId() const { return albumCoverFileId_; }
  [[nodiscard]] const QStringList& albumPreviewIds() const { return albumPreviewIds_; }
  // Uploaders of posting runs not yet ended.
  [[nodiscard]] int runningPosts() const { return int(runs_.size()); }

  QString userName(const QString& userId);
  QString mediaPath(const QString& fileId);
  QString thumbPath(const QString& fileId);
  MomentCoverInfo coverInfo();

  MomentComposeDialog* composeMoment();
  void changeMomentCover();
  void openOwnAlbum();
  void openUserAlbum(const QString& userId);
  QDialog* showMomentNotices();
  void openMomentMedia(const QString& fileId);
  void reportMoment(const QString& momentId, QWidget* from);
  void refreshMomentViews();
  void refreshOnActive(Qt::ApplicationState state);
  void loadContactAlbumPreview(const QString& userId);
  void updateContactAlbumThumbs();
  void setAccessToken(const std::string& token);

 private:
  struct MomentUpload;

  void onPostRequested(const QPointer<MomentComposeDialog>& dialog, const QString& text, const QStringList& paths,
                       int visibility, const QStringList& audience, bool video);
  void uploadMomentImages(QPointer<MomentComposeDialog> dialog, std::shared_ptr<MomentUpload> run);
  void endRun(const std::shared_ptr<MomentUpload>& run);
  void onCoverSaved(const QString& fileId, const QString& path, int code);
  void onDownloadFinished(const QString& fileId, const QString& path);
  void onUserProfile(const QString& userId, const ApiResult& reply);
  [[nodiscard]] std::unique_ptr<MediaUploader> makeUploader() const;
  [[nodiscard]] QString localPath(const QString& fileId) const;
  [[nodiscard]] QString downloadName(const QString& fileId) const;
  // The media record of a file in the loaded moments; empty when none lists it.
  [[nodiscard]] MomentMedia mediaOf(const QString& fileId) const;
  [[nodiscard]] MomentsPage* mainPage() const;
  void saveSeenMoment();
  // A failure to tell on the moments page, in the failure colour.
  void setErrorOnMainPage(const QString& text);

  Account& account_;
  ChatWiring* chats_ = nullptr;
  PeopleWiring* people_ = nullptr;
  std::unique_ptr<Moments> moments_;
  std::unique_ptr<Moments> ownAlbumMoments_;
  std::unique_ptr<Moments> userAlbumMoments_;
  QPointer<MomentsPage> ownAlbumWindow_;
  QPointer<MomentsPage> userAlbumWindow_;
  QString albumCoverFileId_;
  QTimer* checkTimer_ = nullptr;
  std::unique_ptr<MediaUploader> coverUploader_;
  QString coverUploadName_;
  QList<std::shared_ptr<MomentUpload>> runs_;
  QSet<QString> pendingOpens_;
  QString albumUserId_;
  QStringList albumPreviewIds_;
};

}  // namespace pellumo::desktop
