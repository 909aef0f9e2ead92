// The signed-in account's favourites, kept in step with the server by version: pulled in pages,
// applied to a table by id, cached in the account folder so that they show at once after sign-in,
// listed and searched; and the writes that change them (add, merged add, tags, removal, to a note)
// plus the fetch of a favourite's encoded message.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>

#include "desktop/favorites/favorite_item.h"
#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

class ApiClient;
class BackgroundFileWriter;
struct ApiResult;
struct FavoritesPulledPage;

class Favorites : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageLimit = 100;
  // A page is applied this many records a turn: a service may answer more than it was asked for.
  static constexpr int kAppliedPerTurn = 500;
  static constexpr int kMaxTags = 20;
  static constexpr int kMaxTagCodePoints = 32;
  static constexpr int kMergedTextCodePoints = 64;

  using AddDone = std::function<void(int code, bool created)>;
  using CodeDone = std::function<void(int code)>;
  using NoteDone = std::function<void(int code, const QString& noteId)>;
  using MessageDone = std::function<void(const QByteArray& messagePb)>;

  explicit Favorites(ApiClient& api, QObject* parent = nullptr);
  ~Favorites() override;

  // Sets the cache path (kept even when the file cannot be read) and reads the file on a worker,
  // applying what it holds a slice a turn; a run asked for meanwhile starts once it is in.
  void loadCache(const QString& path);
  [[nodiscard]] bool isReadingCache() const { return readingCache_; }
  // Where the cache is read; tests hold the read with a runner of their own.
  void setPoolRunner(PoolRunner runner) { poolRunner_ = std::move(runner); }
  // Starts a run, or marks one to follow the run or the cache read under way.
  void sync();
  // A pushed "favorites_changed": a run when its "version" is above what is known.
  void handleChanged(const QByteArray& payload);
  // Newest first.
  [[nodiscard]] QList<FavoriteItem> items() const;
  // The same records shared: sorted once per change, handed out without a copy of any record.
  [[nodiscard]] QList<FavoriteRef> sortedItems() const;
  // Every distinct tag, ordered without regard to case.
  [[nodiscard]] QStringList allTags() const;
  // The records whose texts hold every word of the query and that carry the tag (when given).
  [[nodiscard]] static QList<FavoriteItem> search(const QList<FavoriteItem>& list, const QString& query,
                                                  const QString& tag);
  [[nodiscard]] static QList<FavoriteRef> search(const QList<FavoriteRef>& list, const QString& query,
                                                 const QString& tag);
  void clear();

  // Writes; callbacks run on the GUI thread, never after the service is gone (but fetchMessagePb).
  void add(const QString& convId, quint64 seq, AddDone done);
  void addMerged(const QString& convId, const QList<quint64>& seqs, const QString& title,
                 const QJsonObject& senderNames, AddDone done);
  void setTags(const QString& favoriteId, const QStringList& tags, CodeDone done);
  void remove(const QString& favoriteId, CodeDone done);
  void toNote(const QString& favoriteId, const QString& clientId, NoteDone done);
  // Empty bytes when the message cannot be had.
  void fetchMessagePb(const FavoriteItem& item, MessageDone done);

  [[nodiscard]] qint64 sinceVersion() const { return sinceVersion_; }
  [[nodiscard]] bool isRunning() const { return running_; }
  // Waits for the cache file writes asked so far; true when they succeeded.
  [[nodiscard]] bool waitForCacheWrite();

 signals:
  void changed();
  void finished(bool ok, int code);

 private:
  void pull();
  void onPage(const ApiResult& reply, std::shared_ptr<const FavoritesPulledPage> page);
  // Applies the next records of the page being applied; after its last, the run goes on as the
  // page says.
  void applyPageSlice();
  void finishRun(bool ok, int code);
  void onCache(std::shared_ptr<const FavoritesPulledPage> cache, quint64 generation);
  void finishCacheRead();
  void applyItem(const QJsonObject& object);
  void applyRead(const FavoriteItem& item, const QJsonObject& object, bool deleted);
  void saveCache();
  // Saves and announces what a write reply changed.
  void announceIfDirty();
  // The listings follow the table: made again on the next call after a change.
  void forgetListings();
  void postFavorite(const QString& path, const QJsonObject& body, AddDone done);

  ApiClient& api_;
  QHash<QString, FavoriteRef> items_;
  QHash<QString, QJsonObject> rawItems_;
  QString cachePath_;
  qint64 sinceVersion_ = 0;
  bool running_ = false;
  bool rerunPending_ = false;
  bool dirty_ = false;
  // The cache file is being read, or its records applied a slice a turn (as a page's are).
  bool readingCache_ = false;
  // Removed by the user while the cache was read: its slices skip them.
  QSet<QString> removedWhileReading_;
  bool syncAfterCache_ = false;
  PoolRunner poolRunner_ = runInThreadPool;
  // The page of the run being applied a slice a turn, and its next record.
  std::shared_ptr<const FavoritesPulledPage> page_;
  size_t nextRecord_ = 0;
  // Raised by clear(): a page asked for before it counts for nothing.
  quint64 pullGeneration_ = 0;
  // Newest first and every tag: a list of any length is sorted once per change, not per call.
  mutable QList<FavoriteRef> sorted_;
  mutable QStringList tags_;
  mutable bool listingsValid_ = false;
  // The cache is written off the GUI thread: the list may be of any length.
  std::unique_ptr<BackgroundFileWriter> cacheWriter_;
};

// The REST path of one favourite; the id is one percent-encoded segment.
[[nodiscard]] QString favoritePath(const QString& id);
// Trimmed and cut to the first 64 code points, never inside a surrogate pair.
[[nodiscard]] QString clipMergedText(const QString& text);
// Trimmed, without empty tags or repeats; `acceptable` false (and no tags) over 20 tags or a tag
// over 32 code points.
[[nodiscard]] QStringList normalizeTags(const QStringList& tags, bool* acceptable);

}  // namespace pellumo::desktop
