#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/store/stored_message.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pellumo {

// Path of an account's database: data folder, separator, user id, "/pellumo.db".
[[nodiscard]] std::string databasePath(const std::string& dataDir, const std::string& userId);

// Writes one key/value metadata value into the account file at `path` over a connection of its own,
// opened and closed here, which waits up to `busyMs` for another connection's write: a large value
// written off the thread of the store's own connection. False, with SQLite's message in `error`,
// when the file could not be opened or the value not written (the stored value is then unchanged).
[[nodiscard]] bool setMetaInFile(const std::string& path, const std::string& key, const std::string& value,
                                 int busyMs, std::string* error);

// What a failed statement says about the file, as the fault handler hears it.
enum StoreFault : int {
  kStoreFaultFull = 1,     // the disk is full
  kStoreFaultWrite = 2,    // the file cannot be written (I/O error, read-only)
  kStoreFaultDamaged = 3,  // the file's contents are damaged
};

// The per-account SQLite message store. Single-threaded; writes return false and leave
// the operation's text, "：" and SQLite's message in lastError(); reads report nothing.
class MessageStore {
 public:
  static constexpr int kSchemaVersion = 7;

  MessageStore();
  ~MessageStore();
  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  // Opens (creating when missing) and migrates the database; true when at the current version.
  bool open(const std::string& path);
  // Opens a second connection to an account's file that only reads, for searching off the GUI
  // thread while the engine's connection writes: no migration, no index fill. False when the
  // file is missing or older than this build's version.
  bool openForReading(const std::string& path);
  // How many stored rows open() adds to the time-ordered search index of a file written
  // before it (later opens go on from there); negative for all of them, the default. The same
  // for the unsent rows of a file written before their index: negative builds the index in one
  // statement, else a list of them is filled by that many rows and then by fillUnsentIndex.
  void setSearchFillBudget(int64_t rows) { searchFillBudget_ = rows; }
  // Adds up to `rows` more stored rows to that index, in one transaction: 1 once it is complete
  // (or the file needs none), 0 while rows remain, -1 when the step failed. Until it is complete,
  // search answers by the full scan, with the same results.
  [[nodiscard]] int fillSearchIndex(int64_t rows);
  // Adds up to `rows` more stored rows to the list of unsent rows of a file written before their
  // index, in one transaction; returns as fillSearchIndex. Meanwhile the unsent query reads the
  // list, which the open filled with every row that has no seq yet: the steps walk every row for
  // one some build left unsent with a seq.
  [[nodiscard]] int fillUnsentIndex(int64_t rows);
  // The full-text indexes' segments are merged here, in steps of about `pages` pages, and not
  // inside the commit that wrote a message: there SQLite's own merging rewrote up to thousands
  // of pages of a large chat's index now and then, more the larger the chat. True while more
  // is left to merge (searchMergeOwed() still holds); false once nothing is, or on a failure.
  bool mergeSearchIndex(int pages);
  // A message write since the last step that found nothing to merge.
  [[nodiscard]] bool searchMergeOwed() const { return searchMergeOwed_; }
  [[nodiscard]] const std::string& lastError() const { return lastError_; }
  // Closes the file; the store can open one again.
  void close();
  // Lets go of the cached pages no statement holds, such as those a one-off read of many rows
  // brought in; the cache fills again as the file is read.
  void dropCachedPages();
  // Called with a StoreFault whenever a statement, read or write, fails for one of those
  // reasons; from inside the store operation, so it must not call back into the store.
  void setFaultHandler(std::function<void(int fault)> handler) { faultHandler_ = std::move(handler); }
  // Called once after a full disk or a write fault, when a write next reaches the file (a
  // statement outside a transaction or a transaction committed); from inside that operation, as
  // the fault handler.
  void setRecoveryHandler(std::function<void()> handler) { recoveryHandler_ = std::move(handler); }
  // Asked, with the number of tries so far, each time a statement finds the file locked by another
  // connection's write: true to try again. Without one, or once it answers false, the statement
  // fails at once, as a checkpoint that would wait for a reader gives up at once.
  void setBusyWait(std::function<bool(int tries)> wait) { busyWait_ = std::move(wait); }
  // Called by the store's own statements with SQLite's result code of a failed step.
  void noteResult(int sqliteCode) const;
  // Called by the store's own statements after a step that wrote and is committed.
  void noteCommitted() const;

  // Message writes.
  bool insertPending(const StoredMessage& msg);
  bool markSent(const std::string& convId, const std::string& clientMsgId, uint64_t seq,
                int64_t sendTimeMs);
  bool markRetry(const std::string& convId, const std::string& clientMsgId);
  bool deleteUnsentFailed(const std::string& convId, const std::string& clientMsgId);
  bool markFailed(const std::string& convId, const std::string& clientMsgId, int32_t code);
  [[nodiscard]] bool isSuppressed(const std::string& convId, uint64_t seq);
  // Stores a received message, or merges it into the row of the same conversation, client
  // message id and sender (an own pending row included). Another sender's row is never
  // changed: a message that reuses its client id is stored as a row of its own.
  bool upsert(const StoredMessage& msg);
  // Stores incoming messages in order; each result is what upsert() of that row, one after
  // the other, gives. Faster than single upserts: the rows share one statement. With
  // `suppressed`, it tells which rows were not stored because their seq is suppressed (a row
  // neither stored nor suppressed failed).
  std::vector<bool> upsertAll(const std::vector<StoredMessage>& rows,
                              std::vector<bool>* suppressed = nullptr);
  bool updatePendingBody(const std::string& convId, const std::string& clientMsgId,
                         const std::string& body);
  bool recall(const std::string& convId, uint64_t seq, const std::string& operatorId);
  bool edit(const std::string& convId, uint64_t seq, const std::string& body,
            const std::string& text);
  bool deleteSeqs(const std::string& convId, const std::vector<uint64_t>& seqs);
  bool dropSeqs(const std::string& convId, const std::vector<uint64_t>& seqs);
  bool clearUpTo(const std::string& convId, uint64_t seq);
  bool wipeLocalHistory(std::vector<std::string>* convIds);
  // Raises a conversation's sync floor, as wiping the local history leaves it: the sync asks from
  // there, and what lies below stays with the server until history is read.
  bool raiseSyncFloor(const std::string& convId, uint64_t seq);

  // One write to a message row: the row's identity before it and after it (an insert has no
  // before, a delete no after).
  struct MessageChange {
    std::string convId;
    bool before = false;
    uint64_t beforeSeq = 0;
    std::string beforeClientMsgId;
    bool after = false;
    uint64_t afterSeq = 0;
    std::string afterClientMsgId;
  };
  // Every write to a message row is counted, whatever statement made it; the newest
  // kChangeLogSize writes are kept in memory. Stamps never repeat within the process, so a
  // stamp of an earlier store (or an earlier open) is simply too old for this one.
  static constexpr size_t kChangeLogSize = 512;
  [[nodiscard]] uint64_t changeStamp() const { return changeStamp_; }
  // The writes to that conversation's rows made after the stamp `since`, oldest first; false
  // when the log no longer reaches back to it (the reader then re-reads what it shows).
  [[nodiscard]] bool changesSince(const std::string& convId, uint64_t since,
                                  std::vector<MessageChange>* out) const;
  // Called by the store's own change triggers.
  void noteChange(MessageChange change);

  // Message queries.
  [[nodiscard]] std::optional<StoredMessage> message(const std::string& convId, uint64_t seq) const;
  // The conversation's row of a client message id (the oldest one if several senders used it).
  [[nodiscard]] std::optional<StoredMessage> messageByClientId(const std::string& convId,
                                                               const std::string& clientMsgId) const;
  [[nodiscard]] std::optional<StoredMessage> latestMessage(const std::string& convId) const;
  [[nodiscard]] std::map<std::string, uint64_t> maxSeqByConversation() const;
  // The one conversation's entry of maxSeqByConversation (0 when it has none).
  [[nodiscard]] uint64_t maxSeqOf(const std::string& convId) const;
  [[nodiscard]] std::vector<StoredMessage> pendingMessages() const;
  // The newest `limit` hits of the query (a negative limit: all): by send time descending, equal
  // times by row id descending (the one stored later first).
  [[nodiscard]] std::vector<StoredMessage> search(const std::string& query, int32_t limit) const;
  // The same search within one conversation, in the same order.
  [[nodiscard]] std::vector<StoredMessage> searchInConversation(const std::string& convId,
                                                                const std::string& query,
                                                                int32_t limit) const;
  [[nodiscard]] std::vector<StoredMessage> history(const std::string& convId, uint64_t beforeSeq,
                                                   int32_t limit) const;
  // The oldest `limit` sent messages above `afterSeq` (at least 1), oldest first: the rows a list
  // that dropped its newest rows reads again, as history() reads the older ones.
  [[nodiscard]] std::vector<StoredMessage> historyAfter(const std::string& convId, uint64_t afterSeq,
                                                        int32_t limit) const;
  // How many sent messages lie above `afterSeq`, counted up to `cap`.
  [[nodiscard]] int32_t countAfter(const std::string& convId, uint64_t afterSeq, int32_t cap) const;
  // The sent, not recalled messages of that type among the conversation's newest `newest` rows
  // (the page history(convId, 0, newest) reads), in that page's order.
  [[nodiscard]] std::vector<StoredMessage> sentOfTypeAmongNewest(const std::string& convId, int32_t type,
                                                                 int32_t newest) const;
  // The last history() stopped on an error: its page is not the conversation's content.
  [[nodiscard]] bool lastHistoryFailed() const { return historyFailed_; }

  // Read and delivered positions, drafts, key/value metadata.
  bool saveRead(const std::string& convId, const std::string& userId, uint64_t readSeq);
  [[nodiscard]] uint64_t readSeq(const std::string& convId, const std::string& userId) const;
  bool saveDelivered(const std::string& convId, const std::string& userId, uint64_t deliveredSeq);
  [[nodiscard]] uint64_t deliveredSeq(const std::string& convId, const std::string& userId) const;
  bool saveDraft(const std::string& convId, const std::string& text, int64_t updatedMs);
  [[nodiscard]] std::string draft(const std::string& convId) const;
  // Every stored draft (conversation id, text) in one read: a list of many conversations learns
  // which few have one without a query per conversation.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> drafts() const;
  bool setMeta(const std::string& key, const std::string& value);
  [[nodiscard]] std::string meta(const std::string& key) const;
  // The stored values of those keys that exist, read a few dozen keys per query.
  [[nodiscard]] std::map<std::string, std::string> metaMany(const std::vector<std::string>& keys) const;
  // Every key that starts with the prefix, with its value, in key order (one read of the key's index).
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> metaWithPrefix(const std::string& prefix) const;
  bool deleteMeta(const std::string& key);
  bool setLocalFile(const std::string& fileId, const std::string& path);
  [[nodiscard]] std::string localFile(const std::string& fileId) const;

  // Checkpoints. Once the WAL holds kCheckpointPages pages after a commit, the handler set here
  // is called (from inside the commit: it must not call back into the store) and later commits
  // leave the copy alone until checkpointCaughtUp(): made inside the commit, copying and syncing
  // thousands of pages would hold up whatever commit crossed the mark. The caller copies it on a
  // connection of its own, off the thread that writes; after a large write checkpointCaughtUp()
  // copies what came after and empties the WAL, and calls the handler again when a reader's older
  // snapshot still holds most of it back. Without a handler the commit copies it itself, emptying the WAL when a
  // large write left it at kLargeWalPages or more, and the next commit that can copies what a
  // reader held back.
  static constexpr int kCheckpointPages = 4000;
  static constexpr int kLargeWalPages = 8000;
  // A WAL starts over only once a copy has all of it. A copy that ends with commits after it asks
  // the handler for another, and a long write stored slice after slice holds its next slice while
  // walAwaitsCopy(): else the copy never catches up with the slices, and the WAL grows with the
  // write. The copy the mark asks for runs beside the slices until the WAL holds kHeldWalPages;
  // one catching up with what came after another holds them at once.
  static constexpr int kHeldWalPages = 5000;
  [[nodiscard]] bool walAwaitsCopy() const { return checkpointOwed_ && (catchingUp_ || walPages_ >= kHeldWalPages); }
  // The WAL file is cut back to this size whenever it starts over.
  static constexpr int64_t kWalKeptBytes = int64_t{32} << 20;
  void setCheckpointHandler(std::function<void()> handler) { checkpointHandler_ = std::move(handler); }
  [[nodiscard]] bool checkpointOwed() const { return checkpointOwed_; }
  // The copy was made elsewhere, of `copiedFrames` frames when known (-1: unknown or not all of
  // them): commits that came after the copy are left to another copy by the handler; else, after
  // a large write, what is left is copied and the WAL emptied right away.
  void checkpointCaughtUp(int copiedFrames = -1);

  // Groups the writes of one inbound handling into a single commit. Nestable; every write
  // keeps its own result, and the rows become durable when the outermost batch ends.
  // endBatch() returns false (text "提交批量写入失败") when the grouped writes could not
  // be committed.
  bool beginBatch();
  bool endBatch();

  class BatchScope {
   public:
    explicit BatchScope(MessageStore* store) : store_(store) {
      if (store_ != nullptr) store_->beginBatch();
    }
    ~BatchScope() {
      if (store_ != nullptr) store_->endBatch();
    }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

   private:
    MessageStore* store_;
  };

 private:
  static constexpr int kStatementSlots = 60;

  bool fail(const char* operation);
  static int walCommitted(void* store, sqlite3* db, const char* name, int walPages);
  void checkpoint(int walPages);
  void copyBack(int walPages);
  [[nodiscard]] std::optional<std::vector<StoredMessage>> sentOfTypeAmongNewestSent(const std::string& convId,
                                                                                    int32_t type,
                                                                                    int32_t newest) const;
  [[nodiscard]] int storedVersion() const;
  bool migrate();
  bool lacksColumn(const std::string& name);
  bool lacksRecalledBy();
  bool hasLegacyIdentity();
  bool rebuildMessagesTable();
  bool lacksSenderIdentity();
  bool rebuildClientIndex();
  bool runMigrationStep(int step);
  bool hasTable(const char* name);
  bool addTimeIndex();
  bool addTimeIndexAlone();
  void addUnsentIndex();
  bool hasMessages();
  void keepUnsentList();
  bool fillTimeIndex(int64_t budget);
  void holdSearchMerges();
  [[nodiscard]] bool timeSearchReady() const;
  // How a search answers: everywhere or in one conversation, by full text or by LIKE.
  struct SearchShape {
    const std::string* pattern = nullptr;
    const std::string* convId = nullptr;  // null: every conversation
    bool fullText = true;
    const std::string* query = nullptr;  // the text searched for, before it became a pattern
    // The pattern finds more than the query (some of its trigrams): each row is checked.
    bool candidates = false;
  };
  // `cap`: how many hits it reads at most before it gives up; 0 for a few pages' worth of `limit`.
  bool searchFewHits(const SearchShape& shape, int32_t limit,
                     std::vector<StoredMessage>* rows, int64_t cap = 0) const;
  bool searchNewestFirst(const SearchShape& shape, int32_t limit,
                         std::vector<StoredMessage>* rows) const;
  bool searchByCandidates(const SearchShape& shape, int32_t limit,
                          std::vector<StoredMessage>* rows) const;
  // Whether rows of the two trigrams hold the query often enough for the newest-first walk.
  [[nodiscard]] bool candidatesHoldQuery(const SearchShape& candidates, int32_t limit) const;
  struct CandidateSample;
  // How many of the oldest rows of the two trigrams (in the shape's conversation) hold the query;
  // none counted when one of them is a text the plain check cannot judge.
  [[nodiscard]] CandidateSample sampleCandidates(const SearchShape& candidates) const;
  // `queryPages` gets the pages of all the query's trigrams: what its own pattern reads.
  [[nodiscard]] std::string rareTrigramPattern(const std::string& query, double* queryPages) const;
  [[nodiscard]] double timeIndexPages(const std::string& term) const;
  // Records that `pattern` has more than `cap` hits; false, as the few-hit search gives up.
  bool noteManyHits(const std::string& pattern, int64_t cap) const;
  // Drops the search estimates once the file changed (on this connection or another).
  void keepSearchEstimatesCurrent() const;

  bool storeIncoming(const StoredMessage& msg);
  void storeGroup(const std::vector<StoredMessage>& rows, std::vector<size_t>* group,
                  std::vector<bool>* stored);

  sqlite3_stmt* statement(int id) const;
  void finalizeStatements();
  bool execSql(const char* sql);
  bool beginWork(bool* nested);
  bool commitWork(bool nested);
  void rollbackWork(bool nested);
  void compactAfterWipe();

  sqlite3* db_ = nullptr;
  std::string lastError_;
  std::function<void(int fault)> faultHandler_;
  std::function<void()> recoveryHandler_;
  std::function<bool(int tries)> busyWait_;
  static int busyCalled(void* store, int tries);
  // A write failed for want of room or the file, and none has reached it since.
  mutable bool writesFailing_ = false;
  // Rows changed on this connection when the open transaction began.
  int64_t changesAtBegin_ = 0;
  mutable std::array<sqlite3_stmt*, kStatementSlots> statements_{};
  // The rows that incoming_value() serves while a group is being stored.
  std::vector<const StoredMessage*> group_;
  int batchDepth_ = 0;
  bool batchOpen_ = false;
  bool compactPending_ = false;
  std::function<void()> checkpointHandler_;
  int walPages_ = 0;  // in the WAL after the last commit
  bool checkpointOwed_ = false;
  bool catchingUp_ = false;  // the copy owed is of what came after an earlier one
  mutable bool historyFailed_ = false;
  bool timeIndex_ = false;
  bool searchMergeOwed_ = false;
  size_t searchMergeNext_ = 0;
  int64_t searchFillBudget_ = -1;
  // The list of unsent rows is in use: it holds every row without a seq, and every other one up
  // to this id (kWholeList: walked to the end); empty while the index serves, or neither.
  static constexpr int64_t kWholeList = INT64_MAX;
  std::optional<int64_t> unsentListed_;
  // Estimates that only choose a search's way (every way gives the same rows), kept while the
  // file is unchanged: posting-list pages per trigram, and per pattern the largest cap it was
  // seen to have more hits than, and per query (and conversation) how many of the oldest rows of
  // its two trigrams hold it.
  mutable bool estimatesKept_ = false;
  mutable unsigned int estimatesVersion_ = 0;
  mutable std::map<std::string, double> trigramPages_;
  mutable std::map<std::string, int64_t> manyHits_;
  struct CandidateSample {
    int64_t rows = 0;
    int64_t hits = 0;
  };
  mutable std::map<std::string, CandidateSample> candidateSamples_;
  struct LoggedChange {
    uint64_t stamp;
    MessageChange change;
  };
  std::deque<LoggedChange> changeLog_;
  uint64_t changeStamp_ = 0;
  // Writes stamped up to this one may be missing from the log.
  uint64_t changeFloor_ = 0;
  void restartChangeLog();
  void watchMessageWrites();
  void setTempStore(const char* pragma);
};

}  // namespace pellumo
