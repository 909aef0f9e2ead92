/*
 * Holds a table of favourites by id and keeps it in step with the server. sync() starts a run:
 * pull() asks for what lies past sinceVersion_, onPage() checks the answer, applyPageSlice()
 * passes its records to applyRead() a slice a turn, and finishRun() saves, announces and starts a
 * run asked for meanwhile. The cache file takes the same slice path, with readingCache_ telling
 * the two apart. Write replies that carry a favourite also end in applyRead(), so one version
 * check guards the table. dirty_ gathers changes until they are announced, and pullGeneration_
 * makes answers asked for before clear() fall away.
 */
#include "desktop/favorites/favorites.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "desktop/host/api_client.h"
#include "desktop/host/background_file_writer.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"
#include "desktop/ui/code_points.h"

namespace pellumo::desktop {

// A sync page as read. Its name is its own: a second class of one name in the namespace (the
// favourites page is a widget) is two definitions of one class, and a build that does not inline
// their destructors links one of them for both.
struct FavoritesPulledPage {
  // The parsed item and the object it came from travel together: listings use the first, and the
  // cache file is written from the second unchanged.
  struct Record {
    FavoriteItem item;
    QJsonObject object;
    bool deleted = false;
  };
  // False until a favorites array was found, so a default-made page counts as malformed in
  // onPage().
  bool wellFormed = false;
  std::vector<Record> records;
  qint64 version = 0;
  bool more = false;
};

namespace {

// Also the code the favourites page compares with, as a plain -1, to choose its network message:
// change both together.
constexpr int kCodeNetwork = -1;
// Given by setTags() for tags over the limits, before any request is sent.
constexpr int kCodeRefused = 1001;
constexpr int kCodeMalformed = 1003;
// remove() takes this answer as success: the favourite is gone either way.
constexpr int kCodeMissing = 1005;

// Bytes that are not a JSON object give an empty object, so callers see missing fields rather than
// a parse error.
QJsonObject dataObject(const ApiResult& reply) { return QJsonDocument::fromJson(reply.data).object(); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// An entry that is not an object is read as an empty one; applyRead() drops whatever has no id.
void readRecords(const QJsonArray& array, FavoritesPulledPage& page) {
  page.records.reserve(size_t(array.size()));
  for (const QJsonValue& value : array) {
    const QJsonObject object = value.toObject();
    page.records.push_back({favoriteFromJson(object), object, object.value(QLatin1String("deleted")).toBool(false)});
  }
}

// A page of the sync as read where its answer is decoded: each record read once, in its order.
std::shared_ptr<const FavoritesPulledPage> readFavoritesPage(const QByteArray& data) {
  auto page = std::make_shared<FavoritesPulledPage>();
  const QJsonObject root = QJsonDocument::fromJson(data).object();
  const QJsonValue favorites = root.value(QLatin1String("favorites"));
  // Only the array is required: an empty one is a good page with nothing new, while an answer
  // without it ends the run as malformed.
  if (!favorites.isArray()) return page;
  page->wellFormed = true;
  readRecords(favorites.toArray(), *page);
  page->version = favoriteInt64(root.value(QLatin1String("version")));
  page->more = root.value(QLatin1String("has_more")).toBool(false);
  return page;
}

// The cache file as a page to apply: its records and the version it was written at; a file that
// is not an object holds nothing.
std::shared_ptr<const FavoritesPulledPage> readFavoritesCache(const QString& path) {
  auto page = std::make_shared<FavoritesPulledPage>();
  page->wellFormed = true;
  QFile file(path);
  // With no file to open the page is empty at version 0, and the first run starts from the
  // beginning.
  if (!file.open(QIODevice::ReadOnly)) return page;
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  readRecords(root.value(QLatin1String("items")).toArray(), *page);
  page->version = favoriteInt64(root.value(QLatin1String("since_version")));
  return page;
}

// The search of Favorites::search over a list of records or of shared records (`item` reads one).
template <class Entry, class Read>
QList<Entry> searchList(const QList<Entry>& list, const QString& query, const QString& tag, Read item) {
  static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
  // Terms are lower-cased words: "  Red   Car " becomes "red" and "car", and a query of blanks
  // gives none.
  const QStringList terms = query.trimmed().toLower().split(kSpaces, Qt::SkipEmptyParts);
  const auto newer = [&item](const Entry& a, const Entry& b) { return favoriteNewerFirst(item(a), item(b)); };
  // Nothing to look for: the whole list, which the listings hand over in order already.
  if (terms.isEmpty() && tag.isEmpty()) {
    // One pass of checking lets an ordered list go back as the same shared data, with neither a
    // sort nor a copy.
    if (std::is_sorted(list.cbegin(), list.cend(), newer)) return list;
    QList<Entry> out = list;
    std::sort(out.begin(), out.end(), newer);
    return out;
  }
  QList<Entry> out;
  for (const Entry& entry : list) {
    const FavoriteItem& record = item(entry);
    // The tag must match exactly, case included, unlike the query's terms.
    if (!tag.isEmpty() && !record.tags.contains(tag)) continue;
    // Text and tags are kept apart so that a term cannot match across the end of one and the start
    // of the next. Different terms may match in different places: "red car" finds a record tagged
    // "red" whose text has "car".
    QStringList texts{favoriteSearchText(record).toLower()};
    for (const QString& t : record.tags) texts.append(t.toLower());
    // With no terms this is true, so a search by tag alone keeps each record that carries the tag.
    const bool all = std::all_of(terms.cbegin(), terms.cend(), [&texts](const QString& term) {
      return std::any_of(texts.cbegin(), texts.cend(), [&term](const QString& text) { return text.contains(term); });
    });
    if (all) out.append(entry);
  }
  std::sort(out.begin(), out.end(), newer);
  return out;
}

}  // namespace

QString favoritePath(const QString& id) { return QStringLiteral("/v1/favorites/") + restPathSegment(id); }

QString clipMergedText(const QString& text) {
  const QString trimmed = text.trimmed();
  qsizetype end = 0;
  int taken = 0;
  while (end < trimmed.size() && taken < Favorites::kMergedTextCodePoints) {
    // A full pair counts once and takes two units; a lone surrogate counts once and takes one. A
    // text of 70 emoji outside the basic plane is cut to 64 code points, which is 128 units.
    const bool pair = trimmed.at(end).isHighSurrogate() && end + 1 < trimmed.size() && trimmed.at(end + 1).isLowSurrogate();
    end += pair ? 2 : 1;
    ++taken;
  }
  return trimmed.left(end);
}

QStringList normalizeTags(const QStringList& tags, bool* acceptable) {
  QStringList out;
  for (const QString& tag : tags) {
    const QString trimmed = tag.trimmed();
    // Repeats are judged after trimming and with case kept: "a ", "a" and "A" give "a" and "A".
    if (trimmed.isEmpty() || out.contains(trimmed)) continue;
    out.append(trimmed);
  }
  const bool tooLong = std::any_of(out.cbegin(), out.cend(), [](const QString& tag) {
    return codePointCount(tag) > Favorites::kMaxTagCodePoints;
  });
  // The limits apply to the cleaned list: 25 tags of which 6 are repeats come to 19 and pass.
  const bool ok = !tooLong && out.size() <= Favorites::kMaxTags;
  if (acceptable) *acceptable = ok;
  // An empty result is also what an accepted empty list gives, so a caller has to look at
  // `acceptable` to tell a refusal from clearing the tags.
  return ok ? out : QStringList();
}

Favorites::Favorites(ApiClient& api, QObject* parent)
    : QObject(parent), api_(api), cacheWriter_(std::make_unique<BackgroundFileWriter>()) {}

// Defined here because the header only declares BackgroundFileWriter, and the unique_ptr needs the
// whole type to destroy it.
Favorites::~Favorites() = default;

// ---- sync ----

void Favorites::sync() {
  // The cache's version is where the run starts from.
  if (readingCache_) {
    syncAfterCache_ = true;
    return;
  }
  if (running_) {
    // A flag, not a count: however many calls come during a run, one run follows it.
    rerunPending_ = true;
    return;
  }
  running_ = true;
  dirty_ = false;
  pull();
}

void Favorites::handleChanged(const QByteArray& payload) {
  const qint64 version = favoriteInt64(QJsonDocument::fromJson(payload).object().value(QLatin1String("version")));
  // sinceVersion_ moves with pulled pages and the cache, not with write replies. A push about a
  // change this client made can therefore still start a run, which applies the same record again
  // at an equal version.
  if (sinceVersion_ >= version) return;
  sync();
}

void Favorites::pull() {
  const QString path = QStringLiteral("/v1/favorites?since_version=%1&limit=%2").arg(sinceVersion_).arg(kPageLimit);
  // The answer may come after this object is destroyed; the guarded pointer is then null and the
  // page is dropped.
  QPointer<Favorites> self(this);
  // Read where the answer is decoded: a page of any length never holds the GUI thread.
  api_.requestRead<std::shared_ptr<const FavoritesPulledPage>>(
      "GET", path, QByteArray(), {}, [](const ApiResult& reply) { return readFavoritesPage(reply.data); },
      [self, generation = pullGeneration_](const ApiResult& reply, std::shared_ptr<const FavoritesPulledPage> page) {
        // The generation was taken when the request was made. A mismatch means clear() came in
        // between and has already asked for a page of its own, so dropping this one leaves no run
        // hanging.
        if (self && self->pullGeneration_ == generation) self->onPage(reply, std::move(page));
      });
}

// A failure ends the run but undoes nothing: pages already applied stay, sinceVersion_ stands
// after them, and the next run goes on from there.
void Favorites::onPage(const ApiResult& reply, std::shared_ptr<const FavoritesPulledPage> page) {
  if (reply.networkError) {
    finishRun(false, kCodeNetwork);
    return;
  }
  if (reply.code != 0) {
    finishRun(false, reply.code);
    return;
  }
  if (!page || !page->wellFormed) {
    finishRun(false, kCodeMalformed);
    return;
  }
  page_ = std::move(page);
  nextRecord_ = 0;
  applyPageSlice();
}

void Favorites::applyPageSlice() {
  // A slice queued before clear() finds no page and stops here.
  if (!page_) return;
  const std::vector<FavoritesPulledPage::Record>& records = page_->records;
  // With 1200 records the slices end at 500, 1000 and 1200, each in its own turn of the event
  // loop.
  const size_t end = std::min(records.size(), nextRecord_ + size_t(kAppliedPerTurn));
  for (; nextRecord_ < end; ++nextRecord_) {
    const FavoritesPulledPage::Record& record = records[nextRecord_];
    applyRead(record.item, record.object, record.deleted);
  }
  if (nextRecord_ < records.size()) {
    // Given `this` as context, the timer is dropped if the object goes first.
    QTimer::singleShot(0, this, [this] { applyPageSlice(); });
    return;
  }
  // The version the next page starts from moves only once the whole page is in.
  const std::shared_ptr<const FavoritesPulledPage> applied = std::move(page_);
  // Moving it earlier would make applyRead() take the rest of the page's new records for ones
  // already dealt with and skip them. The maximum keeps the version from stepping back.
  sinceVersion_ = std::max(sinceVersion_, applied->version);
  if (readingCache_) {
    finishCacheRead();
    return;
  }
  if (applied->more) {
    // running_ stays set between pages, so a sync() called now waits for the whole run.
    pull();
    return;
  }
  finishRun(true, 0);
}

void Favorites::finishRun(bool ok, int code) {
  // Cleared before the signals, so a slot that calls sync() starts a run instead of marking one.
  running_ = false;
  // A good run saves even when no record changed, since the version may have moved. A failed one
  // saves what its earlier pages brought.
  if (dirty_ || ok) saveCache();
  if (dirty_) {
    dirty_ = false;
    emit changed();
  }
  emit finished(ok, code);
  if (!rerunPending_) return;
  // Cleared first: the run started next may set it again.
  rerunPending_ = false;
  sync();
}

void Favorites::applyItem(const QJsonObject& object) {
  applyRead(favoriteFromJson(object), object, object.value(QLatin1String("deleted")).toBool(false));
}

void Favorites::applyRead(const FavoriteItem& item, const QJsonObject& object, bool deleted) {
  if (item.id.isEmpty()) return;
  if (readingCache_ && removedWhileReading_.contains(item.id)) return;
  const auto it = items_.constFind(item.id);
  if (it != items_.cend()) {
    // An older copy of a known record is dropped, one of equal version is applied again.
    if (item.version < (*it)->version) return;
  } else if (sinceVersion_ >= 1 && item.version <= sinceVersion_) {
    // The id is not in the table although pages up to this version are in, so the record was
    // deleted or removed. With sinceVersion_ at 40, a late write reply at version 38 must not
    // bring it back. At version 0 nothing has been pulled yet and the check is off.
    return;
  }
  if (deleted) {
    rawItems_.remove(item.id);
    // A deletion of an id not held leaves dirty_ alone, so nobody is told of a change that did not
    // happen.
    if (items_.remove(item.id) > 0) {
      dirty_ = true;
      forgetListings();
    }
    return;
  }
  items_.insert(item.id, std::make_shared<const FavoriteItem>(item));
  // Both tables change together: saveCache() writes only this one, and a record missing here would
  // be lost from the file.
  rawItems_.insert(item.id, object);
  dirty_ = true;
  forgetListings();
}

void Favorites::forgetListings() {
  // sortedItems() appends to both lists, so they must be empty whenever this flag is false.
  listingsValid_ = false;
  sorted_.clear();
  tags_.clear();
}

// ---- cache ----

void Favorites::loadCache(const QString& path) {
  cachePath_ = path;
  readingCache_ = true;
  // The file grows with the list (of any length): read and parsed where it holds no turn, then
  // applied as a page is.
  runForReceiver(
      this, [path] { return readFavoritesCache(path); },
      [this, generation = pullGeneration_](std::optional<std::shared_ptr<const FavoritesPulledPage>> cache) {
        // A read that gave no value is passed on as null, which onCache() ends like an empty
        // cache.
        onCache(cache ? std::move(*cache) : nullptr, generation);
      },
      poolRunner_);
}

void Favorites::onCache(std::shared_ptr<const FavoritesPulledPage> cache, quint64 generation) {
  // Cleared meanwhile: the records read are older than the clearing.
  if (!readingCache_ || generation != pullGeneration_) return;
  if (!cache || cache->records.empty()) {
    // An empty cache still tells where to start: with no favourites at version 40, the run asks
    // for what came after 40, not for everything.
    if (cache) sinceVersion_ = std::max(sinceVersion_, cache->version);
    finishCacheRead();
    return;
  }
  page_ = std::move(cache);
  nextRecord_ = 0;
  applyPageSlice();
}

void Favorites::finishCacheRead() {
  // Must be false before sync() below, which would otherwise only mark itself to wait for the
  // cache again.
  readingCache_ = false;
  removedWhileReading_.clear();
  if (dirty_) {
    dirty_ = false;
    emit changed();
  }
  if (!syncAfterCache_) return;
  syncAfterCache_ = false;
  sync();
}

// Records and version are taken at the same moment. A save made halfway through a page still
// carries the version before it, so after a restart that page is pulled again.
void Favorites::saveCache() {
  if (cachePath_.isEmpty()) return;
  // The table as it is now (shared, not copied); its text is made where the file is written.
  cacheWriter_->write(cachePath_, [items = rawItems_, since = sinceVersion_] {
    QJsonArray array;
    for (const QJsonObject& object : items) array.append(object);
    QJsonObject root;
    // Written as text: a JSON number read as a double is exact only up to 2^53.
    root.insert(QStringLiteral("since_version"), QString::number(since));
    root.insert(QStringLiteral("items"), array);
    return compact(root);
  });
}

bool Favorites::waitForCacheWrite() { return cacheWriter_->waitUntilWritten(); }

void Favorites::announceIfDirty() {
  // A write reply during a run also announces what the run's slices have changed so far;
  // finishRun() then reports only what came after.
  if (!dirty_) return;
  saveCache();
  dirty_ = false;
  emit changed();
}

// ---- listing ----

QList<FavoriteRef> Favorites::sortedItems() const {
  if (!listingsValid_) {
    // One pass over the records in the table's order takes each one's key, its share and its
    // tags; the sort then moves shares, and the list is filled in order without going back to them.
    struct Key {
      // Copied next to the share so that most comparisons need not follow the pointer to the
      // record.
      qint64 createdMs;
      FavoriteRef ref;
    };
    std::vector<Key> order;
    order.reserve(std::size_t(items_.size()));
    QSet<QString> seen;
    for (const FavoriteRef& ref : items_) {
      order.push_back({ref->createdMs, ref});
      for (const QString& tag : ref->tags) {
        if (seen.contains(tag)) continue;
        seen.insert(tag);
        tags_.append(tag);
      }
    }
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
      if (a.createdMs != b.createdMs) return a.createdMs > b.createdMs;
      return favoriteNewerFirst(*a.ref, *b.ref);
    });
    sorted_.reserve(qsizetype(order.size()));
    for (Key& key : order) sorted_.append(std::move(key.ref));
    // Case-blind, and tags differing only in case in one order whatever the table's.
    std::sort(tags_.begin(), tags_.end(), [](const QString& a, const QString& b) {
      const int blind = QString::compare(a, b, Qt::CaseInsensitive);
      // "Work" and "work" are equal without case; the plain comparison then puts "Work" first.
      return blind != 0 ? blind < 0 : a < b;
    });
    listingsValid_ = true;
  }
  return sorted_;
}

QList<FavoriteItem> Favorites::items() const {
  const QList<FavoriteRef> sorted = sortedItems();
  QList<FavoriteItem> out;
  out.reserve(sorted.size());
  for (const FavoriteRef& ref : sorted) out.append(*ref);
  return out;
}

// Tags are gathered in the same pass as the sorted list, so that call is made only to have tags_
// filled.
QStringList Favorites::allTags() const {
  (void)sortedItems();
  return tags_;
}

QList<FavoriteItem> Favorites::search(const QList<FavoriteItem>& list, const QString& query, const QString& tag) {
  // The return type is spelled out: without it the lambda would return a copy of each record it
  // reads.
  return searchList(list, query, tag, [](const FavoriteItem& item) -> const FavoriteItem& { return item; });
}

QList<FavoriteRef> Favorites::search(const QList<FavoriteRef>& list, const QString& query, const QString& tag) {
  return searchList(list, query, tag, [](const FavoriteRef& ref) -> const FavoriteItem& { return *ref; });
}

void Favorites::clear() {
  items_.clear();
  rawItems_.clear();
  forgetListings();
  sinceVersion_ = 0;
  rerunPending_ = false;
  // What the run under way asked for or holds would land past the cleared records: it starts over.
  ++pullGeneration_;
  page_.reset();
  // A cache read under way is dropped with the records it would bring back.
  const bool syncWaited = readingCache_ && syncAfterCache_;
  // With the flag down, onCache() ignores a file read that ends later.
  readingCache_ = false;
  removedWhileReading_.clear();
  syncAfterCache_ = false;
  if (running_) {
    // running_ is still true, so sync() would only mark a follow-up; the run goes on with a fresh
    // first page from version 0.
    pull();
  } else if (syncWaited) {
    // The cache this sync waited for will not be applied any more, so it starts at once.
    sync();
  }
  emit changed();
}

// ---- writes ----

void Favorites::postFavorite(const QString& path, const QJsonObject& body, AddDone done) {
  QPointer<Favorites> self(this);
  api_.request("POST", path, compact(body), [self, done = std::move(done)](const ApiResult& reply) {
    if (!self) return;
    if (reply.networkError) {
      done(kCodeNetwork, false);
      return;
    }
    if (reply.code != 0) {
      done(reply.code, false);
      return;
    }
    const QJsonObject data = dataObject(reply);
    self->applyItem(data.value(QLatin1String("favorite")).toObject());
    // Before the callback, so that the caller finds the new favourite in the listings.
    self->announceIfDirty();
    // An answer that does not say counts as newly created.
    done(0, data.value(QLatin1String("created")).toBool(true));
  });
}

void Favorites::add(const QString& convId, quint64 seq, AddDone done) {
  QJsonObject body;
  body.insert(QStringLiteral("conv_id"), convId);
  // Sent as text for the same reason as the cached version: a 64-bit number may not survive as a
  // double.
  body.insert(QStringLiteral("seq"), QString::number(seq));
  postFavorite(QStringLiteral("/v1/favorites"), body, std::move(done));
}

void Favorites::addMerged(const QString& convId, const QList<quint64>& seqs, const QString& title,
                          const QJsonObject& senderNames, AddDone done) {
  QJsonArray seqTexts;
  for (quint64 seq : seqs) seqTexts.append(QString::number(seq));
  QJsonObject names;
  for (auto it = senderNames.begin(); it != senderNames.end(); ++it)
    names.insert(it.key(), clipMergedText(it.value().toString()));
  QJsonObject body;
  body.insert(QStringLiteral("conv_id"), convId);
  body.insert(QStringLiteral("seqs"), seqTexts);
  body.insert(QStringLiteral("title"), clipMergedText(title));
  body.insert(QStringLiteral("sender_names"), names);
  postFavorite(QStringLiteral("/v1/favorites/merged"), body, std::move(done));
}

void Favorites::setTags(const QString& favoriteId, const QStringList& tags, CodeDone done) {
  bool acceptable = false;
  const QStringList normalized = normalizeTags(tags, &acceptable);
  if (!acceptable) {
    // Called before setTags() returns, unlike the answers that wait for a request.
    done(kCodeRefused);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("tags"), QJsonArray::fromStringList(normalized));
  QPointer<Favorites> self(this);
  api_.request("PATCH", favoritePath(favoriteId), compact(body), [self, done = std::move(done)](const ApiResult& reply) {
    if (!self) return;
    if (!reply.ok()) {
      done(reply.resultCode());
      return;
    }
    self->applyItem(dataObject(reply).value(QLatin1String("favorite")).toObject());
    self->announceIfDirty();
    done(0);
  });
}

void Favorites::remove(const QString& favoriteId, CodeDone done) {
  QPointer<Favorites> self(this);
  api_.request("DELETE", favoritePath(favoriteId), QByteArray(),
               [self, favoriteId, done = std::move(done)](const ApiResult& reply) {
                 if (!self) return;
                 if (reply.networkError) {
                   done(kCodeNetwork);
                   return;
                 }
                 if (reply.code != 0 && reply.code != kCodeMissing) {
                   done(reply.code);
                   return;
                 }
                 // The cache still being read holds it too: a slice read later must not bring it back.
                 if (self->readingCache_) self->removedWhileReading_.insert(favoriteId);
                 // The table is changed here directly, not through applyRead(), so saving and
                 // announcing are done by hand. The deletion record a later page brings finds
                 // nothing and stays silent.
                 if (self->items_.remove(favoriteId) > 0) {
                   self->rawItems_.remove(favoriteId);
                   self->forgetListings();
                   self->saveCache();
                   emit self->changed();
                 }
                 done(0);
               });
}

// The favourite itself stays as it is; only the id of the note made from it is handed back.
void Favorites::toNote(const QString& favoriteId, const QString& clientId, NoteDone done) {
  QJsonObject body;
  body.insert(QStringLiteral("client_id"), clientId);
  QPointer<Favorites> self(this);
  api_.requestWithOptions("POST", favoritePath(favoriteId) + QStringLiteral("/to-note"), compact(body), clientIdWrite(),
               [self, done = std::move(done)](const ApiResult& reply) {
                 if (!self) return;
                 if (!reply.ok()) {
                   done(reply.resultCode(), QString());
                   return;
                 }
                 const QJsonObject note = dataObject(reply).value(QLatin1String("note")).toObject();
                 done(0, favoriteIdText(note.value(QLatin1String("id"))));
               });
}

void Favorites::fetchMessagePb(const FavoriteItem& item, MessageDone done) {
  // The request below is built from the version, so an item without one cannot be asked for.
  if (item.id.isEmpty() || item.version <= 0) {
    done(QByteArray());
    return;
  }
  const QString path =
      QStringLiteral("/v1/favorites?since_version=%1&limit=1&format=pb").arg(item.version - 1);
  // The answer goes to the caller even when the service is gone meanwhile.
  api_.request("GET", path, QByteArray(), [id = item.id, done = std::move(done)](const ApiResult& reply) {
    if (!reply.ok()) {
      done(QByteArray());
      return;
    }
    const QJsonObject first =
        dataObject(reply).value(QLatin1String("favorites")).toArray().at(0).toObject();
    // Asking from one below the version, 41 for an item at 42, with a limit of 1 should give this
    // very item. If it changed meanwhile its version is higher and another may come first, so the
    // id is compared.
    if (favoriteIdText(first.value(QLatin1String("id"))) != id || first.value(QLatin1String("deleted")).toBool(false)) {
      done(QByteArray());
      return;
    }
    done(QByteArray::fromBase64(first.value(QLatin1String("message_pb")).toString().toLatin1()));
  });
}

}  // namespace pellumo::desktop
