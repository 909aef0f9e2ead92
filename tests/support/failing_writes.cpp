/*
 * Puts a thin VFS between SQLite and the VFS that was the default, so that writes can be made to
 * fail on demand. SQLite opens a file through shimOpen, which lets the real VFS open its own
 * handle inside SQLite's buffer and installs kMethods; from then on the file's calls reach the
 * shim functions and go on to that inner handle. Only shimWrite looks at the switch and may answer
 * by itself. The switch, the refusal counter and the pointer to the real VFS belong to the
 * process, not to one FailingWrites object.
 */
#include "tests/support/failing_writes.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace pellumo::testing {

namespace {

// Atomic, so a test may flip it while a connection writes on another thread.
std::atomic<bool> failing{false};
// A new FailingWrites does not reset it: a test that wants its own count takes the difference of
// two refused() readings.
std::atomic<int> refusedWrites{0};
// Set once by shimVfs(), before the shim is registered, so the functions below can rely on it.
sqlite3_vfs* real = nullptr;

// Our file handle: the methods SQLite calls, then the real VFS's handle right behind it.
struct ShimFile {
  // Must stay the first member: SQLite hands back a sqlite3_file*, which innerOf casts to
  // ShimFile*.
  sqlite3_file base;
  // Points into the same buffer that SQLite allocated, so it is never freed on its own.
  sqlite3_file* inner;
};

sqlite3_file* innerOf(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->inner; }

int shimClose(sqlite3_file* f) { return innerOf(f)->pMethods->xClose(innerOf(f)); }
int shimRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return innerOf(f)->pMethods->xRead(innerOf(f), buf, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  // Refused before the real VFS sees it, so the file keeps its old bytes and nothing is half
  // written.
  if (failing.load()) {
    refusedWrites.fetch_add(1);
    return SQLITE_FULL;
  }
  return innerOf(f)->pMethods->xWrite(innerOf(f), buf, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) { return innerOf(f)->pMethods->xTruncate(innerOf(f), size); }
int shimSync(sqlite3_file* f, int flags) { return innerOf(f)->pMethods->xSync(innerOf(f), flags); }
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return innerOf(f)->pMethods->xFileSize(innerOf(f), size); }
int shimLock(sqlite3_file* f, int lock) { return innerOf(f)->pMethods->xLock(innerOf(f), lock); }
int shimUnlock(sqlite3_file* f, int lock) { return innerOf(f)->pMethods->xUnlock(innerOf(f), lock); }
int shimCheckReservedLock(sqlite3_file* f, int* out) {
  return innerOf(f)->pMethods->xCheckReservedLock(innerOf(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg) {
  return innerOf(f)->pMethods->xFileControl(innerOf(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) { return innerOf(f)->pMethods->xSectorSize(innerOf(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return innerOf(f)->pMethods->xDeviceCharacteristics(innerOf(f)); }
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return innerOf(f)->pMethods->xShmMap(innerOf(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return innerOf(f)->pMethods->xShmLock(innerOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) { innerOf(f)->pMethods->xShmBarrier(innerOf(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return innerOf(f)->pMethods->xShmUnmap(innerOf(f), deleteFlag); }
int shimFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return innerOf(f)->pMethods->xFetch(innerOf(f), offset, amount, out);
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return innerOf(f)->pMethods->xUnfetch(innerOf(f), offset, page);
}

// Filled by position, so the order must follow sqlite3_io_methods. Version 3 tells SQLite that the
// shared-memory methods, which WAL uses, and fetch/unfetch are present.
const sqlite3_io_methods kMethods = {
    3,           shimClose,          shimRead,       shimWrite,       shimTruncate,
    shimSync,    shimFileSize,       shimLock,       shimUnlock,      shimCheckReservedLock,
    shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap, shimShmLock,
    shimShmBarrier, shimShmUnmap,    shimFetch,      shimUnfetch,
};

int shimOpen(sqlite3_vfs* /*vfs*/, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  shim->base.pMethods = nullptr;
  shim->inner = reinterpret_cast<sqlite3_file*>(shim + 1);
  const int rc = real->xOpen(real, name, shim->inner, flags, outFlags);
  // Follows the inner handle rather than rc: SQLite calls xClose even after a failed open if
  // pMethods is set, and that close must then reach the inner handle.
  if (shim->inner->pMethods != nullptr) shim->base.pMethods = &kMethods;
  return rc;
}

// From here on `real` is passed in place of the VFS argument, which is the shim: the real
// functions expect their own object.
int shimDelete(sqlite3_vfs*, const char* name, int syncDir) { return real->xDelete(real, name, syncDir); }
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return real->xAccess(real, name, flags, out); }
int shimFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return real->xFullPathname(real, name, size, out);
}
void* shimDlOpen(sqlite3_vfs*, const char* name) { return real->xDlOpen(real, name); }
void shimDlError(sqlite3_vfs*, int size, char* out) { real->xDlError(real, size, out); }
void (*shimDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return real->xDlSym(real, handle, symbol); }
void shimDlClose(sqlite3_vfs*, void* handle) { real->xDlClose(real, handle); }
int shimRandomness(sqlite3_vfs*, int size, char* out) { return real->xRandomness(real, size, out); }
int shimSleep(sqlite3_vfs*, int micros) { return real->xSleep(real, micros); }
int shimCurrentTime(sqlite3_vfs*, double* out) { return real->xCurrentTime(real, out); }
int shimGetLastError(sqlite3_vfs*, int size, char* out) { return real->xGetLastError(real, size, out); }
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return real->xCurrentTimeInt64(real, out); }

sqlite3_vfs& shimVfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_initialize();
    // Null asks for the default. Once the shim is the default this would find the shim itself, and
    // its calls would recurse.
    real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v;
    std::memset(&v, 0, sizeof v);
    // Version 2 covers xCurrentTimeInt64; the system-call hooks of version 3 are not offered and
    // stay null.
    v.iVersion = 2;
    // SQLite allocates this many bytes per open file. With a 16-byte ShimFile and a real handle of
    // 120, it sets aside 136, and shim + 1 is byte 16.
    v.szOsFile = static_cast<int>(sizeof(ShimFile)) + real->szOsFile;
    v.mxPathname = real->mxPathname;
    v.zName = "pellumo-failing-writes";
    v.xOpen = shimOpen;
    v.xDelete = shimDelete;
    v.xAccess = shimAccess;
    v.xFullPathname = shimFullPathname;
    v.xDlOpen = shimDlOpen;
    v.xDlError = shimDlError;
    v.xDlSym = shimDlSym;
    v.xDlClose = shimDlClose;
    v.xRandomness = shimRandomness;
    v.xSleep = shimSleep;
    v.xCurrentTime = shimCurrentTime;
    v.xGetLastError = shimGetLastError;
    v.xCurrentTimeInt64 = shimCurrentTimeInt64;
    return v;
  }();
  return vfs;
}

}  // namespace

FailingWrites::FailingWrites() {
  sqlite3_vfs& vfs = shimVfs();
  failing.store(false);
  sqlite3_vfs_register(&vfs, 1);
}

FailingWrites::~FailingWrites() {
  failing.store(false);
  // The VFS object is static, so connections that still use it hold a valid pointer after this.
  sqlite3_vfs_unregister(&shimVfs());
  sqlite3_vfs_register(real, 1);
}

void FailingWrites::setFailing(bool on) { failing.store(on); }

int FailingWrites::refused() { return refusedWrites.load(); }

}  // namespace pellumo::testing
