/*
 * Runs uploads through a single uploader whose signals carry the job's key. Each signal is
 * compared with the key of the newest start and, on a match, goes to that start's handlers. A
 * finish or failure clears the key, so later signals for it are ignored.
 */
#include "desktop/app/controller/keyed_upload.h"

#include <utility>

#include "desktop/host/media_uploader.h"

namespace pellumo::desktop {

KeyedUpload::KeyedUpload(QObject* parent) : QObject(parent) {}

KeyedUpload::~KeyedUpload() = default;

void KeyedUpload::start(const QUrl& apiBase, const std::string& accessToken, const UploadJob& job,
                        Handlers handlers) {
  // apiBase and accessToken are used only when the uploader is made; a later token reaches it
  // through setAccessToken.
  if (!uploader_) {
    uploader_ = std::make_unique<MediaUploader>(apiBase, accessToken);
    connect(uploader_.get(), &MediaUploader::finished, this,
            [this](const QString&, const QString& key, const pellumo::UploadResult& result) {
              onFinished(key, result);
            });
    connect(uploader_.get(), &MediaUploader::failed, this,
            [this](const QString&, const QString& key, int code) { onFailed(key, code); });
    connect(uploader_.get(), &MediaUploader::progress, this,
            [this](const QString&, const QString& key, int percent) { onProgress(key, percent); });
  }
  // With a new id in key_, a late signal of the cancelled upload fails the key comparison.
  if (!key_.isEmpty()) uploader_->cancel(key_);
  key_ = job.clientMsgId;
  handlers_ = std::move(handlers);
  uploader_->upload(job);
}

void KeyedUpload::setAccessToken(const std::string& token) {
  if (uploader_) uploader_->setAccessToken(token);
}

void KeyedUpload::reset() {
  key_.clear();
  handlers_ = Handlers();
  uploader_.reset();
}

void KeyedUpload::onFinished(const QString& key, const pellumo::UploadResult& result) {
  if (key_.isEmpty() || key != key_) return;
  key_.clear();
  // Key and handlers are emptied before the call, so a handler may call start again without its
  // new state being wiped.
  const Handlers done = std::exchange(handlers_, Handlers());
  if (done.finished) done.finished(result);
}

void KeyedUpload::onFailed(const QString& key, int code) {
  if (key_.isEmpty() || key != key_) return;
  key_.clear();
  const Handlers done = std::exchange(handlers_, Handlers());
  if (done.failed) done.failed(code);
}

void KeyedUpload::onProgress(const QString& key, int percent) {
  if (key_.isEmpty() || key != key_ || !handlers_.progress) return;
  handlers_.progress(percent);
}

}  // namespace pellumo::desktop
