/*
 * Starts downloads on a user's request and, for a save, waits for the matching signal and then
 * copies the file. saveAfterDownload connects before it starts the download, so an outcome
 * signalled during the start is not missed. Both slots share the connection pair and the callback,
 * and the first outcome for the file cuts both connections.
 */
#include "desktop/chat/media/pending_save.h"

#include <QObject>
#include <QPointer>

#include <memory>

#include "desktop/chat/media/save_targets.h"
#include "desktop/host/file_copy.h"
#include "desktop/host/media_downloader.h"

namespace pellumo::desktop {

namespace {

struct Links {
  QMetaObject::Connection finished;
  QMetaObject::Connection failed;
  void drop() {
    QObject::disconnect(finished);
    QObject::disconnect(failed);
  }
};

}  // namespace

bool startUserDownload(MediaDownloader* downloader, const QString& fileId, const QString& name) {
  if (downloader == nullptr || fileId.isEmpty()) return false;
  downloader->clearFailure(fileId);
  if (downloader->download(fileId, name)) return true;
  // A start that returned false still counts when the file is already downloading, which a
  // percentage of 0 or more shows.
  return downloader->downloadPercent(fileId) >= 0;
}

void saveAfterDownload(MediaDownloader* downloader, QObject* owner, QObject* panel, const QString& fileId,
                       const QString& name, const QString& target, std::function<void(bool saved)> done) {
  if (downloader == nullptr || owner == nullptr || fileId.isEmpty()) {
    if (panel != nullptr && done) done(false);
    return;
  }
  // Shared because the slots are built before both connections exist; each slot sees them once
  // they are filled in.
  auto links = std::make_shared<Links>();
  auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
  QPointer<QObject> weakPanel(panel);
  links->finished = QObject::connect(downloader, &MediaDownloader::finished, owner,
                                     [links, finish, weakPanel, fileId, target](const QString& id, const QString& path) {
                                       // The downloader's signals can be about other files; those
                                       // leave the connections in place.
                                       if (id != fileId) return;
                                       links->drop();
                                       if (!weakPanel) return;
                                       copyFileReplacingLater(weakPanel.data(), path, target, [finish](bool saved) {
                                         if (*finish) (*finish)(saved);
                                       });
                                     });
  links->failed = QObject::connect(downloader, &MediaDownloader::failed, owner,
                                   [links, finish, weakPanel, fileId](const QString& id, int) {
                                     if (id != fileId) return;
                                     links->drop();
                                     if (weakPanel && *finish) (*finish)(false);
                                   });
  downloader->clearFailure(fileId);
  // If an outcome arrives before this call returns, `drop` has cleared `links->finished`, and the
  // check below does not call `done` a second time.
  downloader->download(fileId, name);
  // Nothing arrives for a download that could not start: end now, before a later download of the
  // same file could still copy over the target.
  if (links->finished && downloader->downloadPercent(fileId) < 0) {
    links->drop();
    if (weakPanel && *finish) (*finish)(false);
  }
}

}  // namespace pellumo::desktop
