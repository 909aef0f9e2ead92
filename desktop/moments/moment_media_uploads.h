// The pictures or the video of one moment going up together, each on an uploader (an upload thread)
// of its own and under an upload name of its own. The file ids come back in
// the order the user chose, whatever order the uploads finish in; the first failure ends the whole
// and abandons the rest.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pellumo {
struct UploadResult;
}

namespace pellumo::desktop {

class MediaUploader;
struct UploadJob;

// The job of one file of the moments feed (a moment's media, the cover) under an upload name.
[[nodiscard]] UploadJob momentUploadJob(const QString& name, const QString& path);

class MomentMediaUploads : public QObject {
  Q_OBJECT

 public:
  using UploaderFactory = std::function<std::unique_ptr<MediaUploader>()>;
  // Each file goes up on an uploader of its own, so at most this many upload threads run (a moment
  // has nine pictures at most); a longer list shares them.
  static constexpr int kLanes = 9;

  // `known`: file ids already on the server by local path (an earlier press of the same post);
  // those files are not sent again.
  MomentMediaUploads(UploaderFactory makeUploader, QStringList paths, const QHash<QString, QString>& known,
                     QObject* parent = nullptr);
  ~MomentMediaUploads() override;
  MomentMediaUploads(const MomentMediaUploads&) = delete;
  MomentMediaUploads& operator=(const MomentMediaUploads&) = delete;

  // Hands every missing file to the uploader at once; `finished` follows later, also when none is.
  void start();
  void setAccessToken(const std::string& token);

  [[nodiscard]] int count() const { return int(paths_.size()); }
  [[nodiscard]] int doneCount() const;
  // The ids so far, by position in the chosen order; empty where a file is still going up.
  [[nodiscard]] const QStringList& fileIds() const { return fileIds_; }

 signals:
  // One file is on the server.
  void fileUploaded(const QString& path, const QString& fileId);
  // Every file is on the server; the ids in the chosen order.
  void finished(const QStringList& fileIds);
  // The first upload that failed, with its code; nothing else follows.
  void failed(int code);

 private:
  void onFinished(const QString& name, const pellumo::UploadResult& result);
  void onFailed(const QString& name, int code);
  void finishWhenComplete();
  // The uploader of that lane, made on first use.
  MediaUploader* lane(int index);

  struct Running {
    int index = 0;  // position in paths_
    int lane = 0;
  };

  UploaderFactory makeUploader_;
  std::vector<std::unique_ptr<MediaUploader>> uploaders_;
  QStringList paths_;
  QStringList fileIds_;
  // By upload name.
  QHash<QString, Running> running_;
  bool ended_ = false;
};

}  // namespace pellumo::desktop
