// One account's folder for one running copy of the program: its store, notes and caches are
// written by one process at a time. The lock is an flock() on a file in the folder, kept open for
// the session: the system lets it go when this process ends, also by a crash, so a lock left by
// a dead process never stands in the way. Closing some other descriptor of that file would not
// drop it (unlike POSIX record locks), and it is never inherited by a started program.
#pragma once

#include <QString>

namespace pellumo::desktop {

class AccountFolderLock {
 public:
  enum Outcome : int {
    kTaken = 0,
    kHeldElsewhere = 1,  // another copy of the program, or another lock of this one, has it
    kUnavailable = 2,    // no lock file could be made: nothing to stand in the way
  };

  explicit AccountFolderLock(QString folder);
  // Lets go of the folder.
  ~AccountFolderLock();
  AccountFolderLock(const AccountFolderLock&) = delete;
  AccountFolderLock& operator=(const AccountFolderLock&) = delete;

  // Makes the folder when missing and takes it without waiting.
  [[nodiscard]] Outcome take();
  [[nodiscard]] bool isHeld() const { return fd_ >= 0; }
  [[nodiscard]] const QString& folder() const { return folder_; }

  // The file whose lock stands for the folder.
  [[nodiscard]] static QString lockFilePath(const QString& folder);

 private:
  void release();

  QString folder_;
  QString key_;  // the folder's absolute path, while held
  int fd_ = -1;
};

}  // namespace pellumo::desktop
