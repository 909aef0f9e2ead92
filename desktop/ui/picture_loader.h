// Pictures from outside decoded on worker threads and handed back to the GUI thread.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>

#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop {

// A widget paints what it has while the file is read elsewhere, so that no frame waits for a
// decoder. The newest request starts first, as it is the one in view; a request for what is already
// being decoded joins it.
class PictureLoader : public QObject {
 public:
  struct Loaded {
    QImage image;
    PictureInfo info;
  };
  using Work = std::function<Loaded()>;
  using Done = std::function<void(const Loaded& loaded)>;

  // The loader every part of the program shares (two workers).
  static PictureLoader& shared();

  explicit PictureLoader(QObject* parent = nullptr);
  ~PictureLoader() override;

  // Runs `work` on a worker; `done` runs on this object's thread, only while `context` lives.
  // Requests with the same key while one runs share its result.
  void request(const QString& key, Work work, QObject* context, Done done);
  // Reads `path` as PictureReader::read does for `picture`.
  void request(const QString& path, const PictureRequest& picture, QObject* context, Done done);

  // Reads `path` at once when its header refuses it or shows a small picture in a small file
  // (`done` runs before this returns), else as request() does. True when it was read at once.
  bool load(const QString& path, const PictureRequest& picture, QObject* context, Done done);

  // The key request(path, picture, ...) joins under.
  [[nodiscard]] static QString keyOf(const QString& path, const PictureRequest& picture);

  // Decodes started and not yet delivered.
  [[nodiscard]] int pendingCount() const { return int(waiting_.size()); }
  // Waits up to `msecs` for the running decodes and delivers what finished (tests, benchmarks).
  bool waitForIdle(int msecs);

 private:
  struct Waiter {
    QPointer<QObject> context;
    Done done;
  };
  void deliver(const QString& key, const Loaded& loaded);

  QThreadPool pool_;
  QHash<QString, QList<Waiter>> waiting_;
  int nextPriority_ = 0;
};

}  // namespace pellumo::desktop
