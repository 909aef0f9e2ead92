/*
 * Kills a process in the middle of writing and checks that the store kept what it had promised. A
 * forked child writes messages and sends each seq through a pipe once its write has returned true;
 * the parent collects these, kills the child, reopens the file and looks for every reported seq.
 * SIGKILL leaves the child no chance to clean up, but the system still holds what it wrote, so
 * this covers the death of the process and not a loss of power.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::pendingMessage;
using testing_store::RawDb;
using testing_store::serverMessage;

enum class Writes { single, batched, ownSends };

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    // A signal can interrupt the call before any byte is written; that is no failure, so it tries
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Own sends as the engine writes them: the waiting row, then its acknowledgement.
bool sendOwn(MessageStore& store, const StoredMessage& m) {
  const StoredMessage pending = pendingMessage(m.convId, m.clientMsgId, m.text, m.sendTimeMs);
  return store.insertPending(pending) && store.markSent(m.convId, m.clientMsgId, m.seq, m.sendTimeMs);
}

// Child: stores messages until killed and reports every seq whose write returned true
// (in batch mode, once the batch holding it has ended with true).
[[noreturn]] void writeForever(const std::string& path, int fd, Writes writes) {
  MessageStore store;
  if (!store.open(path)) _exit(2);
  const bool batched = writes == Writes::batched;
  const std::string text = "崩溃测试 crash test message with some padding text ";
  std::vector<uint64_t> done;
  for (uint64_t seq = 1; seq < 10'000'000; ++seq) {
    // Batches run from seq 1 to 25, 26 to 50 and so on. The seqs wait in done until endBatch()
    // returns true at 25, 50 and so on; if the commit fails they are dropped unreported.
    if (batched && seq % 25 == 1) store.beginBatch();
    auto m = serverMessage("conv" + std::to_string(seq % 7), seq, "m" + std::to_string(seq),
                           text + std::to_string(seq), static_cast<int64_t>(seq));
    // Every third row has no client id, to cover such rows as well. Own sends keep theirs, because
    // markSent finds the waiting row by it.
    if (seq % 3 == 0 && writes != Writes::ownSends) m.clientMsgId.clear();
    if (writes == Writes::ownSends ? sendOwn(store, m) : store.upsert(m)) done.push_back(seq);
    if (batched && seq % 25 != 0) continue;
    if (batched && !store.endBatch()) done.clear();
    for (uint64_t s : done) {
      if (!writeAll(fd, &s, sizeof s)) _exit(3);
    }
    done.clear();
  }
  _exit(0);
}

void killMidBurstAndCheck(Writes writes) {
  const std::string path = freshDir() + "/pellumo.db";
  { MessageStore store; ASSERT_TRUE(store.open(path)) << store.lastError(); }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The parent's store above is already closed, since an SQLite connection must not be carried
  // across a fork. The child opens its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    writeForever(path, fds[1], writes);
  }
  ::close(fds[1]);

  std::set<uint64_t> reported;
  uint64_t seq = 0;
  size_t got = 0;
  // A read may return only part of a seq, so got and seq live outside the lambda and the next read
  // continues where the last one stopped.
  auto readOne = [&]() {
    while (got < sizeof seq) {
      const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&seq) + got, sizeof seq - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    got = 0;
    reported.insert(seq);
    return true;
  };
  while (reported.size() < 1500 && readOne()) {
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child leaves with codes 2, 3 or 0 when it ends by itself; in that case the kill did not
  // interrupt any writing.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own, status " << status;
  // Seqs reported before the kill may still be in the pipe and count too. The loop ends because
  // both write ends are now closed; with the parent's copy open it would wait forever.
  while (readOne()) {
  }
  ::close(fds[0]);
  ASSERT_GE(reported.size(), 1500u);

  MessageStore store;
  ASSERT_TRUE(store.open(path)) << store.lastError();
  RawDb db(path);
  EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
  db.exec("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
  std::set<uint64_t> stored;
  // A waiting own row (seq 0) does not count: every reported one must have been acknowledged.
  for (const auto& row : db.rows("SELECT seq FROM messages WHERE seq <> 0")) stored.insert(std::stoull(row));
  // Only this direction is checked: the child may have stored rows that it had no time to report.
  for (uint64_t s : reported) {
    EXPECT_TRUE(stored.count(s) == 1) << "reported seq " << s << " is missing";
  }
  // The set is sorted, so this is the highest reported seq, one of the last rows written before
  // the kill; finding it shows that the text index kept up with the table.
  const uint64_t probe = *reported.rbegin();
  EXPECT_EQ(store.search("crash test message with some padding text " + std::to_string(probe), 5)
                .size(),
            1u);
}

TEST(MessageStoreCrash, KilledWriterLosesNoReportedRow) { killMidBurstAndCheck(Writes::single); }

TEST(MessageStoreCrash, KilledBatchWriterLosesNoCommittedBatch) { killMidBurstAndCheck(Writes::batched); }

TEST(MessageStoreCrash, KilledSenderLosesNoAcknowledgedOwnMessage) { killMidBurstAndCheck(Writes::ownSends); }

}  // namespace
}  // namespace pellumo
