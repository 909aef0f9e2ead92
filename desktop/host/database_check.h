// Judging a local database that would not open, and moving a damaged one aside.
#pragma once

#include <QString>

#include <atomic>

namespace pellumo::desktop {

enum DatabaseVerdict : int {
  kDatabaseSound = 0,       // fine, or no file at all
  kDatabaseCorrupt = 1,
  kDatabaseUnjudgeable = 2, // could not be examined; never moved
};

// Reads only; never changes the file. Setting `stop` (from any thread) ends a check in progress
// as unjudgeable.
[[nodiscard]] int isDatabaseCorrupt(const QString& path, const std::atomic<bool>* stop = nullptr);

// Moves the database and its side files into a new "db_broken_<stamp>" folder beside it and
// removes older ones. The folder's absolute path, or empty when the database could not be moved.
[[nodiscard]] QString moveDatabaseAside(const QString& path);

}  // namespace pellumo::desktop
