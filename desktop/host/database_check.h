// Judging a local database that would not open, and moving a damaged one aside.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

enum DatabaseVerdict : int {
  kDatabaseSound = 0,       // fine, or no file at all
  kDatabaseCorrupt = 1,
  kDatabaseUnjudgeable = 2, // could not be examined; never moved
  kDatabaseCheckStopped = 3, // stopped before it was done: says nothing of the file
};

// How many set-aside stores stay beside a database, and how many bytes they may take together.
// The newest one always stays; older ones go, oldest first, only while either bound is passed.
struct QuarantineLimits {
  int keep = 3;
  qint64 maxBytes = qint64(512) * 1024 * 1024;
};

// Reads only; never changes the file. StoreCheck runs the same check, stoppable from another thread.
[[nodiscard]] int isDatabaseCorrupt(const QString& path);

// Moves the database and its side files into a new "db_broken_<stamp>" folder beside it and
// drops older such folders beyond `limits`. The folder's absolute path, or empty when the
// database, or one of its side files, could not be moved: then everything stays where it was.
[[nodiscard]] QString moveDatabaseAside(const QString& path, const QuarantineLimits& limits = {});

}  // namespace pellumo::desktop
