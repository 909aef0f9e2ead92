// One upload at a time of one kind (a chat background, the own avatar, an avatar clip): a new upload
// cancels the running one's key and only the newest key's outcome is reported, so the GUI never
// waits for the upload thread. The uploader is made by the first upload and kept for the account.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

#include "desktop/host/upload_job.h"

namespace pellumo::desktop {

class MediaUploader;

class KeyedUpload : public QObject {
  Q_OBJECT
 public:
  struct Handlers {
    std::function<void(const pellumo::UploadResult& result)> finished;
    std::function<void(int code)> failed;
    std::function<void(int percent)> progress;
  };

  explicit KeyedUpload(QObject* parent = nullptr);
  ~KeyedUpload() override;
  KeyedUpload(const KeyedUpload&) = delete;
  KeyedUpload& operator=(const KeyedUpload&) = delete;

  // The job's client message id is its key; the running upload, if any, is dropped unreported.
  void start(const QUrl& apiBase, const std::string& accessToken, const UploadJob& job, Handlers handlers);
  void setAccessToken(const std::string& token);
  // Drops the running upload's handlers and the uploader (at sign-out).
  void reset();
  // Null before the first upload.
  [[nodiscard]] MediaUploader* uploader() const { return uploader_.get(); }

 private:
  void onFinished(const QString& key, const pellumo::UploadResult& result);
  void onFailed(const QString& key, int code);
  void onProgress(const QString& key, int percent);

  std::unique_ptr<MediaUploader> uploader_;
  QString key_;
  Handlers handlers_;
};

}  // namespace pellumo::desktop
