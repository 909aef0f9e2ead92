// A full disk for SQLite, switched on and off by a test: the process's default VFS is replaced by
// one that wraps it and, while failing, refuses every write to any file with SQLITE_FULL, as the
// system's VFS reports ENOSPC. Reads, locks and the WAL index keep working.
#pragma once

namespace pellumo::testing {

class FailingWrites {
 public:
  // Becomes the default VFS: connections opened from now on use it.
  FailingWrites();
  // Puts the earlier default back; connections opened meanwhile keep working, never failing.
  ~FailingWrites();
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

  void setFailing(bool failing);
  // Writes refused since the start.
  [[nodiscard]] static int refused();
};

}  // namespace pellumo::testing
