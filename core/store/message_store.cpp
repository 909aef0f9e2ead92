// The store's lifecycle: opening the file, the statement cache, the change log, transactions
// and message writes.
#include "core/store/message_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/store/statement_use.h"
#include "core/store/store_statements.h"

namespace pellumo {

namespace {

enum class ValueKind { text, blob, number };

// One value of an incoming message as the upsert statements take it.
struct IncomingValue {
  ValueKind kind;
  const std::string* bytes;
  int64_t number;
};

constexpr int kIncomingValues = 11;

// Value k (1 to 11), numbered as the parameters of the upsert statement. A recalled copy
// brings no content, only its recaller.
IncomingValue incomingValue(const StoredMessage& msg, int k) {
  static const std::string empty;
  switch (k) {
    case 1: return {ValueKind::text, &msg.convId, 0};
    case 2: return {ValueKind::number, nullptr, static_cast<int64_t>(msg.seq)};
    case 3: return {ValueKind::text, &msg.clientMsgId, 0};
    case 4: return {ValueKind::text, &msg.senderId, 0};
    case 5: return {ValueKind::number, nullptr, msg.type};
    case 6: return {ValueKind::number, nullptr, msg.sendTimeMs};
    case 7: return {ValueKind::blob, msg.recalled ? &empty : &msg.body, 0};
    case 8: return {ValueKind::text, msg.recalled ? &empty : &msg.text, 0};
    case 9: return {ValueKind::number, nullptr, msg.recalled ? 1 : 0};
    case 10: return {ValueKind::number, nullptr, msg.edited ? 1 : 0};
    default: return {ValueKind::text, msg.recalled ? &msg.recalledBy : &empty, 0};
  }
}

void bindIncoming(StatementUse& use, const StoredMessage& msg) {
  for (int k = 1; k <= kIncomingValues; ++k) {
    const IncomingValue value = incomingValue(msg, k);
    switch (value.kind) {
      case ValueKind::text: use.text(k, *value.bytes); break;
      case ValueKind::blob: use.blob(k, *value.bytes); break;
      case ValueKind::number: use.int64(k, value.number); break;
    }
  }
}

// incoming_value(i, k): value k of row i of the group being stored. The rows outlive the
// statement step, so SQLite may read them in place.
void incomingValueFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** args) {
  const auto& rows = *static_cast<const std::vector<const StoredMessage*>*>(sqlite3_user_data(ctx));
  const sqlite3_int64 i = sqlite3_value_int64(args[0]);
  const int k = sqlite3_value_int(args[1]);
  if (i < 0 || static_cast<size_t>(i) >= rows.size() || k < 1 || k > kIncomingValues) {
    sqlite3_result_null(ctx);
    return;
  }
  const IncomingValue value = incomingValue(*rows[static_cast<size_t>(i)], k);
  switch (value.kind) {
    case ValueKind::text:
      sqlite3_result_text64(ctx, value.bytes->data(), value.bytes->size(), SQLITE_STATIC,
                            SQLITE_UTF8);
      return;
    case ValueKind::blob:
      sqlite3_result_blob64(ctx, value.bytes->data(), value.bytes->size(), SQLITE_STATIC);
      return;
    case ValueKind::number:
      sqlite3_result_int64(ctx, value.number);
      return;
  }
}

// Change stamps are unique in the process: a reader holding a stamp of another store (or of an
// earlier open) finds it older than this log's floor.
std::atomic<uint64_t> lastChangeStamp{0};

// The log of message writes: temporary triggers (this connection only, nothing in the file)
// report the identity of every row a statement inserts, updates or deletes.
constexpr const char* kCreateChangeTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS message_log_ai AFTER INSERT ON main.messages BEGIN "
    "SELECT message_changed(new.conv_id, NULL, NULL, new.seq, new.client_msg_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS message_log_au AFTER UPDATE ON main.messages BEGIN "
    "SELECT message_changed(new.conv_id, old.seq, old.client_msg_id, new.seq, new.client_msg_id); "
    "END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS message_log_ad AFTER DELETE ON main.messages BEGIN "
    "SELECT message_changed(old.conv_id, old.seq, old.client_msg_id, NULL, NULL); END;";

std::string columnText(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_value_bytes(value)))
                         : std::string();
}

void messageChangedFunction(sqlite3_context* ctx, int argc, sqlite3_value** args) {
  if (argc != 5) return;
  auto* store = static_cast<MessageStore*>(sqlite3_user_data(ctx));
  MessageStore::MessageChange change;
  change.convId = columnText(args[0]);
  change.before = sqlite3_value_type(args[1]) != SQLITE_NULL;
  if (change.before) {
    change.beforeSeq = static_cast<uint64_t>(sqlite3_value_int64(args[1]));
    change.beforeClientMsgId = columnText(args[2]);
  }
  change.after = sqlite3_value_type(args[3]) != SQLITE_NULL;
  if (change.after) {
    change.afterSeq = static_cast<uint64_t>(sqlite3_value_int64(args[3]));
    change.afterClientMsgId = columnText(args[4]);
  }
  store->noteChange(std::move(change));
  sqlite3_result_null(ctx);
}

// Without a client message id the server's seq is the only identity.
bool mergesBySeq(const StoredMessage& msg) { return msg.clientMsgId.empty() && msg.seq != 0; }

}  // namespace

std::string databasePath(const std::string& dataDir, const std::string& userId) {
  std::string path = dataDir;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += userId;
  path += "/pellumo.db";
  return path;
}

MessageStore::MessageStore() { restartChangeLog(); }

void MessageStore::restartChangeLog() {
  changeLog_.clear();
  changeStamp_ = ++lastChangeStamp;
  changeFloor_ = changeStamp_;
}

void MessageStore::noteChange(MessageChange change) {
  changeStamp_ = ++lastChangeStamp;
  searchMergeOwed_ = true;
  if (changeLog_.size() >= kChangeLogSize) {
    changeFloor_ = changeLog_.front().stamp;
    changeLog_.pop_front();
  }
  changeLog_.push_back(LoggedChange{changeStamp_, std::move(change)});
}

void MessageStore::watchMessageWrites() {
  // Without the triggers no write is logged: readers find every stamp too old and re-read.
  if (!execSql(kCreateChangeTriggers)) changeFloor_ = UINT64_MAX;
}

void MessageStore::setTempStore(const char* pragma) {
  // Changing where temporary objects live drops them all, the change triggers included.
  execSql(pragma);
  watchMessageWrites();
}

bool MessageStore::changesSince(const std::string& convId, uint64_t since,
                                std::vector<MessageChange>* out) const {
  if (since < changeFloor_ || since > changeStamp_) return false;
  auto it = changeLog_.end();
  while (it != changeLog_.begin() && std::prev(it)->stamp > since) --it;
  for (; it != changeLog_.end(); ++it) {
    if (it->change.convId == convId) out->push_back(it->change);
  }
  return true;
}

MessageStore::~MessageStore() {
  if (db_ == nullptr) return;
  if (batchOpen_ && sqlite3_get_autocommit(db_) == 0) execSql("COMMIT");
  finalizeStatements();
  sqlite3_close(db_);
}

bool MessageStore::fail(const char* operation) {
  lastError_ = operation;
  if (db_ != nullptr) {
    lastError_ += "：";
    lastError_ += sqlite3_errmsg(db_);
  }
  return false;
}

bool MessageStore::execSql(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) noteResult(rc);
  if (rc != SQLITE_OK) return false;
  if (std::strncmp(sql, "BEGIN", 5) == 0) {
    changesAtBegin_ = sqlite3_total_changes64(db_);
  } else if (std::strcmp(sql, "COMMIT") == 0 && sqlite3_total_changes64(db_) != changesAtBegin_) {
    // Only a transaction that changed rows put anything on the file.
    noteCommitted();
  }
  return true;
}

void MessageStore::noteCommitted() const {
  // Inside a transaction nothing has reached the file yet: its COMMIT tells.
  if (!writesFailing_ || db_ == nullptr || sqlite3_get_autocommit(db_) == 0) return;
  writesFailing_ = false;
  if (recoveryHandler_) recoveryHandler_();
}

void MessageStore::noteResult(int sqliteCode) const {
  const int primary = sqliteCode & 0xFF;
  if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY) writesFailing_ = true;
  if (!faultHandler_) return;
  switch (primary) {
    case SQLITE_FULL:
      faultHandler_(kStoreFaultFull);
      return;
    case SQLITE_IOERR:
    case SQLITE_READONLY:
      faultHandler_(kStoreFaultWrite);
      return;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      faultHandler_(kStoreFaultDamaged);
      return;
    default:
      return;
  }
}

sqlite3_stmt* MessageStore::statement(int id) const {
  static_assert(kStmtEnd <= kStatementSlots, "statement cache too small");
  sqlite3_stmt*& slot = statements_[static_cast<size_t>(id)];
  if (slot == nullptr && db_ != nullptr) {
    const int rc = sqlite3_prepare_v3(db_, statementSql(id), -1, SQLITE_PREPARE_PERSISTENT, &slot,
                                      nullptr);
    if (rc != SQLITE_OK) {
      noteResult(rc);
      sqlite3_finalize(slot);
      slot = nullptr;
    }
  }
  return slot;
}

void MessageStore::finalizeStatements() {
  for (auto& stmt : statements_) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
}

// ---- opening ----

// Forgets the batch state too (before another file is opened).
void MessageStore::close() {
  if (db_ == nullptr) return;
  finalizeStatements();
  sqlite3_close(db_);
  db_ = nullptr;
  batchDepth_ = 0;
  batchOpen_ = false;
  compactPending_ = false;
  checkpointOwed_ = false;
  catchingUp_ = false;
  walPages_ = 0;
  searchMergeOwed_ = false;
  unsentListed_.reset();
  estimatesKept_ = false;
  trigramPages_.clear();
  manyHits_.clear();
}

void MessageStore::dropCachedPages() {
  if (db_ != nullptr) sqlite3_db_release_memory(db_);
}

bool MessageStore::open(const std::string& path) {
  close();
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return fail("打开数据库失败");
  sqlite3_create_function_v2(db_, "incoming_value", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, &group_,
                             incomingValueFunction, nullptr, nullptr, nullptr);
  restartChangeLog();
  sqlite3_create_function_v2(db_, "message_changed", 5, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                             messageChangedFunction, nullptr, nullptr, nullptr);
  sqlite3_busy_handler(db_, &MessageStore::busyCalled, this);
  execSql("PRAGMA journal_mode = WAL");
  // A commit is in the WAL file once it returns, so a crash of the program loses nothing. Only
  // a power cut may lose the commits since the last checkpoint: what the server holds syncs
  // again, an own message still waiting to go out does not. Syncing the WAL on every commit
  // stalled the GUI thread twice per own message.
  execSql("PRAGMA synchronous = NORMAL");
  execSql("PRAGMA foreign_keys = ON");
  // A frame of pushed messages changes some hundred index pages spread over its
  // conversations. A larger page cache keeps them from being read back, and checkpoints
  // every 4000 WAL pages instead of 1000 write each hot page back (and sync the file) far
  // less often. Neither touches the file format or the sync mode.
  execSql("PRAGMA cache_size = -8192");
  execSql(("PRAGMA journal_size_limit = " + std::to_string(kWalKeptBytes)).c_str());
  // In place of SQLite's automatic checkpoint (every kCheckpointPages, too).
  sqlite3_wal_hook(db_, &MessageStore::walCommitted, this);
  timeIndex_ = false;
  if (!migrate()) return false;
  // A batch's grouped upsert changes a few hundred pages in one statement; its statement
  // journal would spill to a temporary file, so temporary storage lives in memory. Set once for
  // the connection: every change drops the temporary objects (the change triggers) and makes
  // each prepared statement compile again, which switching per batch paid on every push.
  setTempStore("PRAGMA temp_store = MEMORY");
  holdSearchMerges();
  fillTimeIndex(searchFillBudget_);
  if (searchFillBudget_ > 0) (void)fillUnsentIndex(searchFillBudget_);
  return true;
}

bool MessageStore::openForReading(const std::string& path) {
  close();
  timeIndex_ = false;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    fail("打开数据库失败");
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  const int version = storedVersion();
  if (version < kSchemaVersion) {
    lastError_ = "数据库版本过旧";
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  timeIndex_ = hasTable("messages_fts_time") && hasTable("messages_fts_keys");
  return true;
}

// ---- transactions ----

bool MessageStore::beginWork(bool* nested) {
  *nested = sqlite3_get_autocommit(db_) == 0;
  return execSql(*nested ? "SAVEPOINT store_work" : "BEGIN IMMEDIATE");
}

bool MessageStore::commitWork(bool nested) {
  return execSql(nested ? "RELEASE store_work" : "COMMIT");
}

void MessageStore::rollbackWork(bool nested) {
  if (nested) {
    execSql("ROLLBACK TO store_work");
    execSql("RELEASE store_work");
    return;
  }
  execSql("ROLLBACK");
}

bool MessageStore::beginBatch() {
  if (batchDepth_++ > 0) return true;
  batchOpen_ = false;
  if (db_ == nullptr) return fail("开始批量写入失败");
  if (sqlite3_get_autocommit(db_) == 0) return true;
  if (!execSql("BEGIN IMMEDIATE")) {
    fail("开始批量写入失败");
    return false;
  }
  batchOpen_ = true;
  return true;
}

bool MessageStore::endBatch() {
  if (batchDepth_ == 0) return true;
  if (--batchDepth_ > 0) return true;
  if (!batchOpen_) return true;
  batchOpen_ = false;
  bool ok = true;
  if (sqlite3_get_autocommit(db_) != 0) {
    // An I/O or disk-full error inside the batch rolled the whole transaction back.
    ok = fail("提交批量写入失败");
  } else if (!execSql("COMMIT")) {
    ok = fail("提交批量写入失败");
    execSql("ROLLBACK");
  }
  if (compactPending_) {
    compactPending_ = false;
    compactAfterWipe();
  }
  return ok;
}

int MessageStore::busyCalled(void* store, int tries) {
  const auto* self = static_cast<const MessageStore*>(store);
  return self->busyWait_ && self->busyWait_(tries) ? 1 : 0;
}

int MessageStore::walCommitted(void* store, sqlite3* /*db*/, const char* /*name*/, int walPages) {
  static_cast<MessageStore*>(store)->checkpoint(walPages);
  return SQLITE_OK;
}

// Runs after every commit of this connection, outside its transaction. Nothing here waits for
// a reader: the copy stops at the oldest snapshot still read. With a handler the copy is its
// caller's: thousands of pages copied and synced here would hold up the commit that happened to
// cross the mark.
void MessageStore::checkpoint(int walPages) {
  walPages_ = walPages;
  if (walPages < kCheckpointPages || checkpointOwed_) return;
  if (checkpointHandler_) {
    checkpointOwed_ = true;
    checkpointHandler_();
    return;
  }
  copyBack(walPages);
}

void MessageStore::copyBack(int walPages) {
  const int mode = walPages >= kLargeWalPages ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE;
  int logPages = 0;
  int copiedPages = 0;
  sqlite3_wal_checkpoint_v2(db_, nullptr, mode, &logPages, &copiedPages);
  if (!checkpointHandler_ || logPages - copiedPages < kCheckpointPages) return;
  checkpointOwed_ = true;
  checkpointHandler_();
}

void MessageStore::checkpointCaughtUp(int copiedFrames) {
  checkpointOwed_ = false;
  catchingUp_ = false;
  if (db_ == nullptr || sqlite3_get_autocommit(db_) == 0) return;
  // Copying what came after the copy here would sync the file on this thread: another copy takes
  // it, and the WAL starts over (or is cut back) once a copy has all of it. A copy that gave up
  // asks for none: a reader's older snapshot holds the WAL, and later commits ask again.
  if (checkpointHandler_ && copiedFrames >= 0 && copiedFrames < walPages_) {
    checkpointOwed_ = true;
    catchingUp_ = true;
    checkpointHandler_();
    return;
  }
  // A WAL short of a large write needs no cutting back: once it is all in the file, the next
  // commit starts it over.
  if (walPages_ < kLargeWalPages) return;
  copyBack(kLargeWalPages);
}

void MessageStore::compactAfterWipe() {
  if (sqlite3_get_autocommit(db_) == 0) {
    compactPending_ = true;
    return;
  }
  execSql("PRAGMA wal_checkpoint(TRUNCATE)");
  // VACUUM copies the whole file through temporary storage: a file, not memory.
  setTempStore("PRAGMA temp_store = DEFAULT");
  execSql("VACUUM");
  setTempStore("PRAGMA temp_store = MEMORY");
}

// ---- message writes ----

bool MessageStore::insertPending(const StoredMessage& msg) {
  StatementUse use(this, statement(kInsertPending));
  use.text(1, msg.convId).text(2, msg.clientMsgId).text(3, msg.senderId).int64(4, msg.type);
  use.int64(5, msg.sendTimeMs).blob(6, msg.body).text(7, msg.text);
  return stepOk(use.step()) || fail("保存待发消息失败");
}

bool MessageStore::markSent(const std::string& convId, const std::string& clientMsgId,
                            uint64_t seq, int64_t sendTimeMs) {
  StatementUse use(this, statement(kMarkSent));
  use.seq(1, seq).int64(2, sendTimeMs).text(3, convId).text(4, clientMsgId);
  if (!stepOk(use.step()) || sqlite3_changes(db_) != 1) return fail("更新发送状态失败");
  return true;
}

bool MessageStore::markRetry(const std::string& convId, const std::string& clientMsgId) {
  StatementUse use(this, statement(kMarkRetry));
  use.text(1, convId).text(2, clientMsgId);
  return stepOk(use.step()) || fail("更新发送状态失败");
}

bool MessageStore::deleteUnsentFailed(const std::string& convId, const std::string& clientMsgId) {
  StatementUse use(this, statement(kDeleteUnsentFailed));
  use.text(1, convId).text(2, clientMsgId);
  if (!stepOk(use.step())) return fail("删除未发出的消息失败");
  return sqlite3_changes(db_) == 1;
}

bool MessageStore::markFailed(const std::string& convId, const std::string& clientMsgId,
                              int32_t code) {
  StatementUse use(this, statement(kMarkFailed));
  use.int64(1, code).text(2, convId).text(3, clientMsgId);
  return stepOk(use.step()) || fail("更新发送状态失败");
}

bool MessageStore::isSuppressed(const std::string& convId, uint64_t seq) {
  StatementUse use(this, statement(kIsSuppressed));
  use.text(1, convId).seq(2, seq);
  return use.step() == SQLITE_ROW;
}

bool MessageStore::upsert(const StoredMessage& msg) {
  if (isSuppressed(msg.convId, msg.seq)) return false;
  return storeIncoming(msg);
}

bool MessageStore::storeIncoming(const StoredMessage& msg) {
  if (mergesBySeq(msg)) {
    // A copy of a message already stored (same seq, same sender) merges into it, any other
    // message gets a row of its own.
    StatementUse merge(this, statement(kMergeWithoutClientId));
    bindIncoming(merge, msg);
    if (!stepOk(merge.step())) return fail("保存消息失败");
    if (sqlite3_changes(db_) > 0) return true;
  }
  StatementUse use(this, statement(kUpsert));
  bindIncoming(use, msg);
  return stepOk(use.step()) || fail("保存消息失败");
}

std::vector<bool> MessageStore::upsertAll(const std::vector<StoredMessage>& rows,
                                          std::vector<bool>* suppressed) {
  std::vector<bool> stored(rows.size(), false);
  if (suppressed != nullptr) suppressed->assign(rows.size(), false);
  std::vector<size_t> group;
  group.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Storing messages never changes what is suppressed, so every row can be checked first.
    if (isSuppressed(rows[i].convId, rows[i].seq)) {
      if (suppressed != nullptr) (*suppressed)[i] = true;
      continue;
    }
    if (!mergesBySeq(rows[i])) {
      group.push_back(i);
      continue;
    }
    storeGroup(rows, &group, &stored);
    stored[i] = storeIncoming(rows[i]);
  }
  storeGroup(rows, &group, &stored);
  return stored;
}

// Inside a transaction every statement that writes the full-text index makes FTS5 write out
// what it holds as a new segment, so one statement for the group instead of one per row
// spares most of the index work. The rows go in in order, exactly as one upsert after the
// other would store them.
void MessageStore::storeGroup(const std::vector<StoredMessage>& rows, std::vector<size_t>* group,
                              std::vector<bool>* stored) {
  if (group->empty()) return;
  bool grouped = false;
  if (group->size() > 1 && statement(kUpsertGroup) != nullptr) {
    group_.clear();
    for (size_t i : *group) group_.push_back(&rows[i]);
    StatementUse use(this, statement(kUpsertGroup));
    use.int64(1, static_cast<int64_t>(group_.size()));
    // A failed statement is undone as a whole (or with its transaction): each row then
    // gets the result it gets on its own.
    grouped = stepOk(use.step()) || fail("保存消息失败");
  }
  group_.clear();
  for (size_t i : *group) (*stored)[i] = grouped || storeIncoming(rows[i]);
  group->clear();
}

bool MessageStore::updatePendingBody(const std::string& convId, const std::string& clientMsgId,
                                     const std::string& body) {
  StatementUse use(this, statement(kUpdatePendingBody));
  use.blob(1, body).text(2, convId).text(3, clientMsgId);
  if (!stepOk(use.step()) || sqlite3_changes(db_) != 1) return fail("更新待发消息失败");
  return true;
}

bool MessageStore::recall(const std::string& convId, uint64_t seq, const std::string& operatorId) {
  StatementUse use(this, statement(kRecall));
  use.text(1, operatorId).text(2, operatorId).text(3, convId).seq(4, seq);
  return stepOk(use.step()) || fail("撤回失败");
}

bool MessageStore::edit(const std::string& convId, uint64_t seq, const std::string& body,
                        const std::string& text) {
  StatementUse use(this, statement(kEdit));
  use.blob(1, body).text(2, text).text(3, convId).seq(4, seq);
  return stepOk(use.step()) || fail("编辑失败");
}

bool MessageStore::deleteSeqs(const std::string& convId, const std::vector<uint64_t>& seqs) {
  bool nested = false;
  const bool began = beginWork(&nested);
  for (uint64_t seq : seqs) {
    StatementUse del(this, statement(kDeleteSeq));
    del.text(1, convId).seq(2, seq);
    bool ok = stepOk(del.step());
    if (ok) {
      StatementUse tomb(this, statement(kInsertDropped));
      tomb.text(1, convId).seq(2, seq);
      ok = stepOk(tomb.step()) || fail("删除失败");
    } else {
      fail("删除失败");
    }
    if (!ok) {
      if (began) rollbackWork(nested);
      return false;
    }
  }
  if (!began || !commitWork(nested)) return fail("删除提交失败");
  return true;
}

bool MessageStore::dropSeqs(const std::string& convId, const std::vector<uint64_t>& seqs) {
  return deleteSeqs(convId, seqs);
}

bool MessageStore::clearUpTo(const std::string& convId, uint64_t seq) {
  bool nested = false;
  const bool began = beginWork(&nested);
  bool ok = true;
  {
    StatementUse messages(this, statement(kClearMessages));
    StatementUse bound(this, statement(kClearBound));
    StatementUse tombs(this, statement(kClearDropped));
    messages.text(1, convId).seq(2, seq);
    bound.text(1, convId).seq(2, seq);
    tombs.text(1, convId).seq(2, seq);
    ok = (stepOk(messages.step()) && stepOk(bound.step()) && stepOk(tombs.step())) ||
         fail("清空失败");
  }
  if (!ok) {
    if (began) rollbackWork(nested);
    return false;
  }
  if (!began || !commitWork(nested)) return fail("清空提交失败");
  return true;
}

bool MessageStore::wipeLocalHistory(std::vector<std::string>* convIds) {
  if (convIds != nullptr) {
    StatementUse list(this, statement(kWipeList));
    while (list.step() == SQLITE_ROW) convIds->push_back(columnString(list.get(), 0));
  }
  bool nested = false;
  const bool began = beginWork(&nested);
  bool ok = true;
  {
    StatementUse floor(this, statement(kWipeFloor));
    StatementUse wipe(this, statement(kWipeDelete));
    ok = (stepOk(floor.step()) && stepOk(wipe.step())) || fail("清空本机聊天记录失败");
  }
  if (!ok) {
    if (began) rollbackWork(nested);
    return false;
  }
  if (!began || !commitWork(nested)) return fail("清空本机聊天记录提交失败");
  compactAfterWipe();
  return true;
}

bool MessageStore::raiseSyncFloor(const std::string& convId, uint64_t seq) {
  StatementUse use(this, statement(kRaiseSyncFloor));
  use.text(1, convId).seq(2, seq);
  return stepOk(use.step()) || fail("保存同步起点失败");
}

}  // namespace pellumo
