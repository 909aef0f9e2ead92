// Pictures of note cards, read like every picture from outside: bounded, at the card's width, and a
// large one on a worker. A card of a picture still being decoded is drawn without it; `decoded`
// says when to draw it again.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

namespace pellumo::desktop {

class NotePictures : public QObject {
  Q_OBJECT

 public:
  [[nodiscard]] static NotePictures* instance();

  // The picture of `path` (the file of `fileId`) at most `widthPx` device pixels wide; null while it
  // is decoded on a worker (`waiting` set) or when it cannot be shown.
  [[nodiscard]] QImage picture(const QString& path, const QString& fileId, int widthPx, bool* waiting = nullptr);
  // Pictures being decoded on a worker.
  [[nodiscard]] int pendingCount() const { return int(pending_.size()); }

 signals:
  void decoded(const QString& fileId);

 private:
  NotePictures() = default;

  QCache<QString, QImage> kept_{32 * 1024};  // kilobytes
  QSet<QString> pending_;
};

}  // namespace pellumo::desktop
