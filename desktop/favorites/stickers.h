// The signed-in user's own stickers: the server's ordered list mirrored in memory, a cache of the
// last list reply in the account folder (read and written off the GUI thread: a list of any
// length), and the writes (add, to the front, remove), each followed by a fresh read.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "desktop/favorites/sticker.h"
#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

class ApiClient;
class BackgroundFileWriter;
struct ApiResult;

class Stickers : public QObject {
  Q_OBJECT

 public:
  static constexpr int kAddTimeoutMs = 40'000;

  using CodeDone = std::function<void(int code)>;
  using ReasonDone = std::function<void(int code, const QString& reason)>;

  explicit Stickers(ApiClient& api, QObject* parent = nullptr);
  ~Stickers() override;

  [[nodiscard]] const QList<Sticker>& items() const { return items_; }
  // Remembers the path and reads the cached list on a worker; shows it once read when it holds at
  // least one sticker and the list has not changed meanwhile.
  void setCachePath(const QString& path);
  // Where the cache is read; tests hold the read with a runner of their own.
  void setPoolRunner(PoolRunner runner) { poolRunner_ = std::move(runner); }
  void load();
  void addWithReason(const QString& fileId, ReasonDone done);
  void add(const QString& fileId, CodeDone done);
  void toFront(const QString& id, CodeDone done);
  void remove(const QString& id, CodeDone done);
  void mutate(const QByteArray& method, const QString& path, const QByteArray& body, CodeDone done);
  void clear();
  // Waits until the cache file holds the last list; true when every write of it succeeded.
  [[nodiscard]] bool waitForCacheWrite();

 signals:
  void changed();

 private:
  void applyList(const ApiResult& reply, std::optional<QList<Sticker>> parsed, qint64 seq);
  void applyCache(std::optional<QList<Sticker>> cached, qint64 cacheRead, qint64 itemsVersion);

  ApiClient& api_;
  QList<Sticker> items_;
  QString cachePath_;
  qint64 loadSeq_ = 0;
  qint64 appliedSeq_ = 0;
  // Counts changes of items_: a cache read that began before one is stale when it ends.
  qint64 itemsVersion_ = 0;
  qint64 cacheRead_ = 0;
  PoolRunner poolRunner_ = runInThreadPool;
  std::unique_ptr<BackgroundFileWriter> cacheWriter_;
};

}  // namespace pellumo::desktop
