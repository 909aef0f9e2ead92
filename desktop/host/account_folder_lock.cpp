#include "desktop/host/account_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pellumo::desktop {

namespace {

// The folders this process holds. Where flock() falls back to record locks (some network file
// systems), a second lock of one process would not conflict with the first, and letting it go
// would drop both.
std::mutex heldMutex;
QSet<QString>& heldFolders() {
  static QSet<QString> folders;
  return folders;
}

}  // namespace

AccountFolderLock::AccountFolderLock(QString folder) : folder_(std::move(folder)) {}

AccountFolderLock::~AccountFolderLock() { release(); }

QString AccountFolderLock::lockFilePath(const QString& folder) { return folder + QStringLiteral("/session.lock"); }

AccountFolderLock::Outcome AccountFolderLock::take() {
  if (isHeld()) return kTaken;
  if (!QDir().mkpath(folder_)) return kUnavailable;
  const QString key = QFileInfo(folder_).absoluteFilePath();
  const std::lock_guard<std::mutex> guard(heldMutex);
  if (heldFolders().contains(key)) return kHeldElsewhere;
  const QByteArray path = QFile::encodeName(lockFilePath(folder_));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return kUnavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? kHeldElsewhere : kUnavailable;
  }
  fd_ = fd;
  key_ = key;
  heldFolders().insert(key);
  return kTaken;
}

void AccountFolderLock::release() {
  if (fd_ < 0) return;
  {
    const std::lock_guard<std::mutex> guard(heldMutex);
    heldFolders().remove(key_);
  }
  // The file stays: removing it could let two copies lock two different files of one name. The
  // lock goes with the open file, also where a forked process still shares it.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  key_.clear();
}

}  // namespace pellumo::desktop
