// The signed-in account's conversation list: pulled from the REST server in version passes,
// merged into a ConversationBook, with the previews of unsent messages laid over it, a saved
// snapshot for the first moments after start, and the per-conversation change requests.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/models/conversation_book.h"
#include "desktop/main/chunked_list.h"
#include "desktop/main/conversation_item.h"
#include "desktop/main/row_list.h"
#include "desktop/main/saved_digests.h"
#include "desktop/main/snapshot_storage.h"

class QJsonObject;
class QTimer;

namespace pellumo::desktop {

class ApiClient;
class I18n;
struct ApiResult;

// Name and avatar of a group the user no longer belongs to.
struct RemovalName {
  QString name;
  QString avatarFileId;
  qint64 version = 0;  // 0 for a name restored from the snapshot

  bool operator==(const RemovalName&) const = default;
};

// The i18n key of the notice for a conversation the user no longer belongs to; empty when the
// reason has none.
[[nodiscard]] QString removalNoticeKey(const QString& convId, const QString& reason);

class ConversationSync : public QObject {
  Q_OBJECT

 public:
  using PreviewMap = std::map<std::string, ConvPreview>;
  using PreviewProvider = std::function<PreviewMap()>;
  using TitleResolver = std::function<QString(const QString& convId)>;
  using MentionCheck = std::function<bool(const QString& convId, quint64 unread)>;
  using DraftProvider = std::function<QString(const QString& convId)>;
  // Every draft there is, by conversation id (trimmed, none empty), read in one go.
  using DraftsProvider = std::function<QHash<QString, QString>()>;
  using NameResolver = std::function<QString(const QString& convId, const QString& userId)>;
  using Done = std::function<void(int code)>;
  using RemoveDone = std::function<void(int code, quint64 clearSeq, bool zeroMarks)>;

  // A server that never ends a pass must not grow the page buffer without bound.
  static constexpr int kMaxPagesPerPass = 1000;
  // Passes after the first one write the snapshot this long after the last change, once.
  static constexpr int kSnapshotDelayMs = 1000;
  // Changed records written together at most; more begin a check of every record.
  static constexpr int kSnapshotSlice = 250;
  // A check of every record (after the first list, new names) goes on in event-loop turns of
  // about this long each, the store's write included (its cost estimated from earlier writes).
  static constexpr int kSnapshotTurnBudgetMs = 5;
  // Nanoseconds from any fixed start; tests count turns with a clock of their own.
  using Clock = std::function<qint64()>;
  // The first list, and a list text this long, give the memory freed while applying it back.
  static constexpr qsizetype kReleaseAfterListBytes = qsizetype(1) << 20;
  // Conversations of a page merged per event-loop turn in a pass of several pages.
  static constexpr size_t kItemsPerTurn = 2000;
  // Rows made per event-loop turn after a pass of several pages, and kept rows made again per turn
  // after new names (the rest follow in the next turns, each with rowsRemade()).
  static constexpr int kRowsPerTurn = 2000;
  // After such a pass the list is ordered in turns too: conversations looked at per turn, and rows
  // moved per turn while the ordered parts are merged.
  static constexpr int kOrderSlice = 8192;
  static constexpr int kMergePerTurn = 65536;
  // Changed rows the kept list moves one by one; more order the whole list anew.
  static constexpr size_t kMaxMovedRows = 64;
  // A page this long is read on a pool thread; the next turn takes what it found.
  static constexpr qsizetype kReadAwayBytes = 256 * 1024;
  // Runs one page reading away from the GUI thread.
  using ReadRunner = std::function<void(std::function<void()> job)>;

  ConversationSync(ApiClient& api, const I18n& i18n, QObject* parent = nullptr);
  ~ConversationSync() override;

  // Installed by the controller after construction.
  void setSelfId(const QString& id);
  void setTitleResolver(TitleResolver resolver);
  void setNoticeNameResolver(NameResolver resolver);
  void setSenderNameResolver(NameResolver resolver);
  // Both answers are cached per conversation: the mention flag until the conversation's unread
  // count or highest sequence changes, the draft until invalidateDraft.
  void setMentionCheck(MentionCheck check);
  void setDraftProvider(DraftProvider provider);
  // The first rows take every draft from this at once (a conversation it leaves out has none);
  // the draft provider then answers only for conversations invalidated since.
  void setDraftsProvider(DraftsProvider provider);
  [[nodiscard]] bool hasDraftsProvider() const { return static_cast<bool>(draftsProvider_); }
  // Replaces the provider, reloads the previews, emits updated() when they changed.
  void setPreviewProvider(PreviewProvider provider);
  // Keeps the storage and reads the snapshot from it once (before the first server list). The
  // records of conversations that changed are written after each pass, not the whole list.
  void setSnapshotStore(SnapshotStorage storage);
  // The clock that ends a turn of the snapshot writing (a steady clock unless set).
  void setSnapshotClock(Clock clock);
  // Where long pages are read: the global thread pool unless set (tests hold the jobs).
  void setPageReadRunner(ReadRunner runner);

  // The draft of a conversation was saved, or the shown conversation changed: read it again.
  void invalidateDraft(const QString& convId);
  void invalidateDrafts();
  // The conversation's stored messages changed in a way the unread count does not show (a recall).
  void invalidateMention(const QString& convId);
  // Titles or member names behind the resolvers changed: every row is made again, those in view on
  // the next rows(), the rest a slice per turn; a walk under way carries on where it stands.
  void invalidateRows();
  // The ids of the rows the user sees: new names make these first.
  using InViewProvider = std::function<QStringList()>;
  void setRowsInView(InViewProvider provider);
  [[nodiscard]] bool hasRowsInView() const { return static_cast<bool>(rowsInView_); }

  // Sync passes.
  void refresh();
  void requestPage(qint64 since, bool full);
  // End of a pass with its final reply (or a failure made here).
  void onPageApplied(const ApiResult& reply);
  [[nodiscard]] bool reloadPreviews();
  void refreshPreviews();
  void reset();

  // Rows and lookups. A change of a few conversations makes the next rows() from the last one by
  // a few edits, which it remembers (RowList::editsSince); items() is the same rows as a plain list.
  [[nodiscard]] RowList rows() const;
  [[nodiscard]] QList<ConversationItem> items() const;
  [[nodiscard]] QList<SnapshotRow> buildItems() const;
  [[nodiscard]] QList<ConversationItem> snapshotItems() const;
  [[nodiscard]] QString titleFor(const QString& convId) const;
  [[nodiscard]] QString fallbackTitle(int convType) const;
  // Writes the records that changed, and every record that differs when a check of all is due,
  // now and at once.
  void saveSnapshot();
  // The same when a write waits for its timer or a check of all is under way (also done when this
  // object goes).
  void flushSnapshot();
  [[nodiscard]] bool isSnapshotPending() const;
  [[nodiscard]] bool isChatLocked(const QString& convId) const;
  [[nodiscard]] quint64 unreadCount(const QString& convId) const;
  [[nodiscard]] quint64 totalUnread() const;
  [[nodiscard]] quint64 readSeq(const QString& convId) const;
  [[nodiscard]] quint64 maxSeq(const QString& convId) const;
  [[nodiscard]] bool isMarkedUnread(const QString& convId) const;
  [[nodiscard]] QString backgroundFileId(const QString& convId) const;

  // Change and removal requests; done runs once with 0, -1 or the server's code, never after
  // this object is gone.
  void sendPatch(const QString& convId, const QJsonObject& fields, Done done);
  void patchFlag(const QString& convId, const QString& field, bool value, Done done);
  // Once the server accepted it, done runs first, then the list carries the lock at once,
  // before its refresh says so.
  void setChatLock(const QString& convId, bool on, const QString& password, Done done);
  void setBackground(const QString& convId, const QString& fileId, Done done);
  void remove(const QString& convId, RemoveDone done);
  // A read here: the row shows it and its saved record says so at once.
  void markReadLocally(const QString& convId, quint64 readSeq);

  // Texts of the rows.
  [[nodiscard]] QString previewText(const ConvPreview& preview, const QString& convId) const;
  [[nodiscard]] QString previewBody(const ConvPreview& preview, const QString& convId) const;
  [[nodiscard]] bool previewShowsSender(const ConvPreview& preview, const QString& convId) const;
  [[nodiscard]] QString removalNotice(const QString& convId) const;
  [[nodiscard]] QList<QPair<QString, QString>> namesToResolve() const;
  // The same for these conversations only, in their order.
  [[nodiscard]] QList<QPair<QString, QString>> namesToResolve(const QStringList& convIds) const;
  [[nodiscard]] QStringList conversationIds() const;
  [[nodiscard]] QString rowTimeText(qint64 timeMs) const;

  // State, for the controller and for tests.
  [[nodiscard]] const ConversationBook& book() const { return book_; }
  [[nodiscard]] bool isSyncing() const { return syncing_; }
  [[nodiscard]] bool isListApplied() const { return listApplied_; }
  [[nodiscard]] qint64 generation() const { return generation_; }
  [[nodiscard]] const QHash<QString, RemovalName>& removalNames() const { return removalNames_; }
  [[nodiscard]] const QList<SnapshotRow>& snapshotRows() const { return snapshotRows_; }
  [[nodiscard]] const PreviewMap& localPreviews() const { return localPreviews_; }
  // Kept rows still wait to be made again with new names (a rows() after rowsRemade() makes the next slice).
  [[nodiscard]] bool isRestyling() const { return restyleKept_; }
  // How many rows the last rows() ordered in one go (0 when it moved kept rows only).
  [[nodiscard]] qsizetype rowsOrderedAtOnce() const { return rowsOrderedAtOnce_; }

 signals:
  void updated();
  // A slice of the kept rows was made again with new names, only their texts changed: rows() gives
  // them and asks for the next slice. Not updated(): what follows a change of the list (names asked,
  // notices) has nothing new to do.
  void rowsRemade();
  void failed(bool networkError, int code);

 private:
  struct MentionEntry {
    quint64 unread = 0;
    quint64 maxSeq = 0;
    bool mentioned = false;
  };
  // A built row and the conversation it was built from: an unchanged conversation keeps its row.
  // Every change of a conversation drops its row (the pass, the local previews, a local read);
  // the numbers kept here, with the row's own unread count, are a second check that costs little:
  // 40 bytes, so that a hash node of a long list's cache takes 96 bytes of the heap, not 112.
  struct CachedRow {
    qint64 version = 0;
    qint64 timeMs = 0;
    int status = 0;
    bool pinned = false;
    bool archived = false;
    quint16 names = 0;    // rowNames_ when made: new names leave a row made before them unused
    RowList::Shared row;  // the very row the kept list and the list's items hold
  };
  // Where a row stands in the list: the rest before the archived, pinned first, newest, then id.
  struct RowKey {
    bool archived = false;
    bool pinned = false;
    qint64 timeMs = 0;
    std::string convId;
  };
  // A kept row's key without its id, which the kept row itself holds: 16 bytes a row, not 48.
  struct KeptKey {
    qint64 timeMs = 0;
    bool archived = false;
    bool pinned = false;
  };
  struct TimeContext {
    qint64 nowMs = 0;
    int offsetMinutes = 0;
    bool use24h = true;
    // Texts of earlier days by local day number: every row of one day shows the same text.
    mutable QHash<qint64, QString> dayTexts;
  };

  // A row in list order while a long list is ordered in turns; the id is the book's key.
  struct OrderedRow {
    KeptKey key;
    const std::string* convId = nullptr;
    RowList::Shared row;
  };
  // The whole list ordered over several turns: sorted parts of a slice each, merged two at a time,
  // then kept as the list the next rows() starts from. A few rows dropped meanwhile are left out
  // and moved in by the next rows(); more, or all rows dropped, end it unused.
  struct Ordering {
    quint64 changes = 0;  // changeCount_ when it began
    std::unordered_set<std::string> dropped;
    bool spoiled = false;
    RowList earlierRows;  // the rows handed out before, by id in `earlier`
    qsizetype earlierIndexed = 0;
    QHash<QString, RowList::Shared> earlier;
    ConversationBook::Entries::const_iterator walk;
    std::deque<std::vector<OrderedRow>> parts;
    std::vector<OrderedRow> left, right, merged;
    size_t atLeft = 0, atRight = 0;
    bool merging = false;
    // The merged list taken apart into the kept rows and keys, a slice per turn.
    std::vector<RowList::Shared> keptRows;
    std::vector<KeptKey> keptKeys;
    size_t taken = 0;
  };
  // A pass of several pages, merged a page per event-loop turn and its rows made a slice per turn.
  struct PagedApply {
    QList<QByteArray> pages;
    qsizetype nextPage = 0;
    // The page being merged, a slice of its conversations per turn.
    QByteArray page;
    std::optional<JsonDocument> parsed;
    size_t merged = 0;
    std::vector<std::string> pageChanged;
    std::vector<std::string> toBuild;
    size_t built = 0;
    qsizetype bytes = 0;
    bool fresh = false;  // the first list: what the start's snapshot gave goes
    std::optional<Ordering> ordering;
    bool ordered = false;  // ordered, or found not to need it
  };

  // What a page's text says, read once (on a pool thread when it is long).
  struct PageRead;
  [[nodiscard]] static PageRead readPage(const QByteArray& data, bool wholeAllowed);
  void onPageReply(const ApiResult& reply, qint64 since, bool full);
  void onPageRead(const ApiResult& reply, qint64 since, bool full, PageRead& read);
  // onPageApplied with the reply's text parsed already, when it is.
  void applyList(const ApiResult& reply, const JsonDocument* parsed);
  void applyPages();
  void applyNextPart();
  // One turn's step of ordering the list after a long pass; false when it did nothing (not needed, or
  // given up for the next rows() to order the list).
  [[nodiscard]] bool orderNextPart(PagedApply& apply);
  void collectOrderedPart(Ordering& ordering, const TimeContext& time);
  void mergeOrderedParts(Ordering& ordering);
  // The next slice of the merged list into the kept rows; false once all are taken.
  [[nodiscard]] bool takeOrdered(Ordering& ordering);
  void keepOrdered(Ordering& ordering);
  // The next slice of the pass's pages merged into the book; false when a page could not be read
  // (the pass failed).
  [[nodiscard]] bool mergeNextSlice(PagedApply& apply);
  // The next slice of the rows the merged pages changed, made into the row cache.
  void buildNextRows(PagedApply& apply);
  // After a list was merged: previews, the snapshot's write, updated().
  void listLoaded(qsizetype bytes);
  // The pass asked for while one ran.
  void followUpPass();
  void endPassWithFailure(int code);
  void releaseAfterLongList();
  // `fresh`: the first part of the first list, which replaces the names the start's snapshot gave.
  void rememberRemovalNames(const QByteArray& data, const std::vector<std::string>& changed, bool fresh);
  [[nodiscard]] QList<SnapshotRow> buildRows(bool withDrafts) const;
  void appendNameToResolve(const ConversationBook::Item& item, QList<QPair<QString, QString>>& pairs) const;
  // The book's listed conversations of one part (archived or not) in list order, as
  // ConversationBook::ordered gives them, without copying them.
  [[nodiscard]] std::vector<const ConversationBook::Item*> listedInOrder(bool archived) const;
  // Listed conversations in list order (main, then archived), local previews laid over copies kept
  // in `overlaid`.
  void orderedEntries(ConversationBook::Entries& overlaid, std::vector<const ConversationBook::Item*>& out) const;
  [[nodiscard]] const RowList::Shared& cachedRow(const std::string& convId, const ConvEntry& entry,
                                                 const TimeContext& time) const;
  // A conversation's row is made again on the next items(); the kept list moves only that row.
  void dropRow(const std::string& convId);
  // Every row is made again and the list ordered anew on the next items().
  void dropAllRows() const;
  // Rows made on another day (or with another clock setting) go: their time texts differ.
  void settleRowDay(const TimeContext& time) const;
  // Every snapshot record is checked at the next write: what all rows show may have changed.
  void checkAllRecords();
  // The kept list with the dropped rows taken out and put back where they now belong; false when
  // too many changed or the kept list is out of step.
  [[nodiscard]] bool moveDroppedRows(const TimeContext& time) const;
  // The kept rows in view and the walk's next kRowsPerTurn made again where they stand, as edits of
  // the rows that differ; the rest wait for the next turn. False when the kept list is out of step
  // (then the list is made anew).
  [[nodiscard]] bool restyleKeptRows(const TimeContext& time) const;
  // Where the kept rows in view stand, ascending.
  [[nodiscard]] std::vector<qsizetype> keptRowsInView() const;
  // The first kept row not ordered before `key`; none when the kept ids cannot tell.
  [[nodiscard]] std::optional<qsizetype> keptLowerBound(const RowKey& key) const;
  [[nodiscard]] SnapshotRow rowFor(const std::string& convId, const ConvEntry& entry, const TimeContext& time,
                                   bool withDraft) const;
  // The book's entry as the list shows it (a newer local preview laid over a copy in `scratch`);
  // null when the conversation is not listed.
  [[nodiscard]] const ConvEntry* shownEntry(const std::string& convId, ConvEntry& scratch) const;
  // The changed records and those of the next slice of a check of every record, or all of them.
  void writeSnapshot(bool whole);
  // A change made here (a read, a lock, an own message) reaches the saved records at once, as
  // the next start without the server shows them.
  void saveLocalChanges();
  // The same for a row of the start's snapshot, before any list came.
  void saveStartRow(const SnapshotRow& row);
  // Where the start's row of a conversation stands while the start's rows are the list; none after
  // the first list or without a row.
  [[nodiscard]] std::optional<qsizetype> startRowIndex(const QString& convId) const;
  // A start's row changed here: it is written and shown. False when a receiver of `updated`
  // deleted this object.
  [[nodiscard]] bool startRowChanged(qsizetype index);
  // The book's entry of a conversation changed here: its row is made again, written and shown.
  void entryChanged(const std::string& convId);
  void applyChatLock(const QString& convId, bool on);
  [[nodiscard]] qint64 snapshotNowNs() const;
  void noteRecordWrite(qint64 elapsedNs, qsizetype count);
  [[nodiscard]] std::optional<QByteArray> snapshotRecord(const std::string& convId, const TimeContext& time) const;
  void readSnapshot();
  [[nodiscard]] const SnapshotRow* snapshotRow(const QString& convId) const;
  // Where each of the start's rows stands, by id: a read or a lock finds its row at once.
  void indexSnapshotRows();
  // The start's row as the list shows it now.
  [[nodiscard]] ConversationItem snapshotItem(const SnapshotRow& stored, const TimeContext& time) const;
  // The start's rows with those changed since the last rows() made again, as edits of the rows
  // handed out then; false when all may have changed.
  [[nodiscard]] bool editSnapshotRows(const TimeContext& time) const;
  [[nodiscard]] bool inSnapshotPhase() const { return !listApplied_ && !snapshotRows_.isEmpty(); }
  [[nodiscard]] QString cachedDraft(const QString& convId) const;
  [[nodiscard]] bool cachedMention(const QString& convId, quint64 unread, quint64 maxSeq) const;
  [[nodiscard]] QString noticeName(const QString& convId, const QString& userId) const;
  [[nodiscard]] QString rowTimeTextAt(qint64 timeMs, const TimeContext& time) const;
  [[nodiscard]] static TimeContext timeContextNow();

  ApiClient& api_;
  const I18n& i18n_;
  ConversationBook book_;
  QList<QByteArray> pendingPages_;
  std::optional<PagedApply> pagedApply_;
  int pagesThisPass_ = 0;
  qint64 generation_ = 0;
  ReadRunner readRunner_;
  bool syncing_ = false;
  bool resyncRequested_ = false;
  bool listApplied_ = false;
  // Freed memory goes back once the list is shown (and a first list's records are written).
  bool releasePending_ = false;
  QHash<QString, RemovalName> removalNames_;
  PreviewProvider previewProvider_;
  PreviewMap localPreviews_;
  TitleResolver titleResolver_;
  MentionCheck mentionCheck_;
  DraftProvider draftProvider_;
  QString selfId_;
  NameResolver noticeNameResolver_;
  NameResolver senderNameResolver_;
  QList<SnapshotRow> snapshotRows_;
  QHash<QString, qsizetype> snapshotIndex_;
  // The start's rows changed since the last rows(), by index; all of them after dropAllRows.
  mutable QSet<qsizetype> snapshotChanged_;
  mutable bool snapshotAllChanged_ = true;
  mutable qint64 snapshotDay_ = 0;
  mutable int snapshotOffset_ = 0;
  mutable bool snapshot24h_ = true;
  SnapshotStorage snapshotStorage_;
  QTimer* snapshotTimer_ = nullptr;
  QTimer* sweepTimer_ = nullptr;
  // The next part of a pass of several pages: a timer, not a posted call, so that other timers
  // keep their turns in between.
  QTimer* partTimer_ = nullptr;
  bool snapshotPending_ = false;
  // Records that may differ from the saved ones; every record while a check of all is due, walked
  // in id order a slice at a time after `sweepAfter_`.
  std::unordered_set<std::string> snapshotDirty_;
  bool snapshotSweep_ = false;
  std::optional<std::string> sweepAfter_;
  // Every record is to be checked again once the check under way ends: new names do not start it
  // over, so that it ends (and what waits for it goes on) while names keep coming.
  bool sweepAgain_ = false;
  bool wholeListStored_ = false;
  Clock snapshotClock_;
  // What the store's write of one record has cost lately, in nanoseconds.
  qint64 recordWriteNs_ = 10'000;
  // A digest of each saved record's text.
  SavedDigests savedRecords_;
  // Answers of the store-backed providers: items() runs after every update and must not query
  // the store once per row.
  mutable QHash<QString, QString> draftCache_;
  // The conversations known to have none, most of a long list: an id each, not an id and a text.
  mutable QSet<QString> noDraft_;
  // Every draft was read in one go: a conversation without an entry has none, unless invalidated
  // since (then the draft provider is asked).
  DraftsProvider draftsProvider_;
  mutable bool draftsRead_ = false;
  mutable QSet<QString> draftsUnknown_;
  mutable QHash<QString, MentionEntry> mentionCache_;
  // Rows of the last items(), made again only for conversations that changed; dropped whole when
  // the day, the clock setting or an outside name source changes.
  mutable std::unordered_map<std::string, CachedRow> rowCache_;
  // The last rows() in order, with the key of each row, while no change asked for a new order;
  // the rows dropped since, with their key in that list when they had a row there.
  mutable RowList items_;
  // The rows last handed out when the kept list was dropped (or in the start's phase): a row made
  // again equal to one of them is that row, so that whoever holds them keeps no copy.
  mutable RowList handedOut_;
  mutable ChunkedList<KeptKey> itemKeys_;
  mutable bool itemsKept_ = false;
  // Kept rows are to be made again in their place (new names), the order kept: a walk from
  // `restyleAt_` over `restyleLeft_` rows, wrapping at the end, a slice a turn. New names during a
  // walk make it go round once more from where it stands, so that no row waits for the names to stop.
  mutable bool restyleKept_ = false;
  mutable qsizetype restyleAt_ = 0;
  mutable qsizetype restyleLeft_ = 0;
  // A slice is due: set again by the timer, so that several rows() in one turn make one slice.
  mutable bool restyleDue_ = false;
  // The rows in view are made first at the next slice.
  mutable bool restyleInView_ = false;
  QTimer* restyleTimer_ = nullptr;
  InViewProvider rowsInView_;
  // Counts the times new names came (every row is dropped when it wraps): a cached row of an older
  // count is made again, so that new names need no pass over the whole cache.
  quint16 rowNames_ = 0;
  mutable std::unordered_map<std::string, std::optional<RowKey>> droppedRows_;
  // Counts the times every row was dropped: an ordering made over several turns holds while it stays.
  mutable quint64 changeCount_ = 0;
  mutable qsizetype rowsOrderedAtOnce_ = 0;
  // Rows made since the last look: an ordering turn makes at most kRowsPerTurn.
  mutable qsizetype rowsMade_ = 0;
  mutable qint64 rowCacheDay_ = 0;
  mutable int rowCacheOffset_ = 0;
  mutable bool rowCache24h_ = true;
};

}  // namespace pellumo::desktop
