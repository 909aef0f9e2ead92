#include "desktop/app/controller/own_media_viewer.h"

#include <QFileInfo>

#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/binder/media_viewers.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop {

bool showInOwnViewer(ChatBinder& binder, QWidget* anchor, const QString& kind, const QString& path,
                     const QString& fileId) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  if (kind == QLatin1String("video")) {
    binder.showVideo(anchor, path, QFileInfo(path).fileName());
    return true;
  }
  if (kind != QLatin1String("image")) return false;
  // A picture the picture reader does not take goes to the desktop, which may know its format.
  if (!PictureReader::probe(path).ok()) return false;
  binder.showImages(anchor, {ViewerImage{fileId, path, fileId}}, 0);
  return true;
}

}  // namespace pellumo::desktop
