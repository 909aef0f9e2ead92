/*
 * Wraps SQLite's default VFS in one that becomes the default itself and adds one to a process-wide
 * counter for each xRead call. Opening a file puts the real file object behind a small wrapper,
 * whose method table sends every call on to the real file. That table is filled once, from the
 * first file that opens with methods set, and shared by all wrappers. The count is of calls,
 * whatever their size, and it is not reset, so a caller measures a stretch of work by the
 * difference of two readings.
 */
#include "bench/support/file_reads.h"

#include <sqlite3.h>

#include <atomic>

namespace pellumo::bench {

namespace {

std::atomic<int64_t> reads{0};
sqlite3_vfs* base = nullptr;
sqlite3_vfs counting;
sqlite3_io_methods countingMethods;

// The counting file: SQLite's file object of the wrapped VFS follows it in the same allocation.
struct CountingFile {
  // Must stay the first member: SQLite knows only this part, and the pointer it hands back is cast
  // to CountingFile.
  sqlite3_file file;
  sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<CountingFile*>(file)->real; }

int countedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  reads.fetch_add(1, std::memory_order_relaxed);
  sqlite3_file* real = realOf(file);
  return real->pMethods->xRead(real, buffer, amount, offset);
}

// Every other method passes through.
template <auto Member, typename... Args>
int forward(sqlite3_file* file, Args... args) {
  // The real file has to be passed on, not the wrapper, because the wrapped VFS casts the pointer
  // to its own file type.
  sqlite3_file* real = realOf(file);
  return (real->pMethods->*Member)(real, args...);
}

// xShmBarrier returns void, so forward, which returns int, does not fit it.
void barrier(sqlite3_file* file) {
  sqlite3_file* real = realOf(file);
  real->pMethods->xShmBarrier(real);
}

void fillMethods(const sqlite3_io_methods* real) {
  // The copy also takes over iVersion, so SQLite expects just the methods the real file has.
  countingMethods = *real;
  countingMethods.xClose = forward<&sqlite3_io_methods::xClose>;
  countingMethods.xRead = countedRead;
  countingMethods.xWrite = forward<&sqlite3_io_methods::xWrite, const void*, int, sqlite3_int64>;
  countingMethods.xTruncate = forward<&sqlite3_io_methods::xTruncate, sqlite3_int64>;
  countingMethods.xSync = forward<&sqlite3_io_methods::xSync, int>;
  countingMethods.xFileSize = forward<&sqlite3_io_methods::xFileSize, sqlite3_int64*>;
  countingMethods.xLock = forward<&sqlite3_io_methods::xLock, int>;
  countingMethods.xUnlock = forward<&sqlite3_io_methods::xUnlock, int>;
  countingMethods.xCheckReservedLock = forward<&sqlite3_io_methods::xCheckReservedLock, int*>;
  countingMethods.xFileControl = forward<&sqlite3_io_methods::xFileControl, int, void*>;
  countingMethods.xSectorSize = forward<&sqlite3_io_methods::xSectorSize>;
  countingMethods.xDeviceCharacteristics = forward<&sqlite3_io_methods::xDeviceCharacteristics>;
  // The shared-memory methods exist from version 2 and xFetch from version 3, hence the two early
  // returns.
  if (real->iVersion < 2) return;
  countingMethods.xShmMap = forward<&sqlite3_io_methods::xShmMap, int, int, int, void volatile**>;
  countingMethods.xShmLock = forward<&sqlite3_io_methods::xShmLock, int, int, int>;
  countingMethods.xShmBarrier = barrier;
  countingMethods.xShmUnmap = forward<&sqlite3_io_methods::xShmUnmap, int>;
  if (real->iVersion < 3) return;
  // Pages served through a memory map come this way and are not counted.
  countingMethods.xFetch = forward<&sqlite3_io_methods::xFetch, sqlite3_int64, int, void**>;
  countingMethods.xUnfetch = forward<&sqlite3_io_methods::xUnfetch, sqlite3_int64, void*>;
}

int openCounted(sqlite3_vfs* /*vfs*/, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* counted = reinterpret_cast<CountingFile*>(file);
  counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
  const int rc = base->xOpen(base, name, counted->real, flags, outFlags);
  // SQLite closes a file whose methods are set, also after a failed open. The default VFS
  // gives every file the same methods.
  counted->file.pMethods = nullptr;
  if (counted->real->pMethods == nullptr) return rc;
  // The static table starts zeroed, so version 0 means it has not been filled yet.
  if (countingMethods.iVersion == 0) fillMethods(counted->real->pMethods);
  counted->file.pMethods = &countingMethods;
  return rc;
}

}  // namespace

void countFileReads() {
  if (base != nullptr) return;
  base = sqlite3_vfs_find(nullptr);
  // Copying keeps the base's other methods and its pAppData, so deletes, path lookups and the like
  // go straight to its code.
  counting = *base;
  counting.zName = "pellumo-counting";
  // SQLite allocates this many bytes per file: the wrapper, then the real object that openCounted
  // places right behind it.
  counting.szOsFile = static_cast<int>(sizeof(CountingFile)) + base->szOsFile;
  counting.xOpen = openCounted;
  sqlite3_vfs_register(&counting, 1);
}

int64_t fileReads() { return reads.load(std::memory_order_relaxed); }

}  // namespace pellumo::bench
