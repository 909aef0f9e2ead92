/*
 * Keeps at most one account folder lock for this process: take() returns a lock without touching
 * the held one, claim() and hold() replace it, and release() destroys it.
 */
#include "desktop/app/controller/account_folder_claim.h"

#include <QFileInfo>
#include <QtDebug>

#include <utility>

#include "core/store/message_store.h"
#include "desktop/host/account_folder_lock.h"
#include "desktop/auth/login_info.h"

namespace pellumo::desktop {

AccountFolderClaim::AccountFolderClaim(QString dataDir) : dataDir_(std::move(dataDir)) {}

// Defined here, where AccountFolderLock is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
AccountFolderClaim::~AccountFolderClaim() = default;

QString AccountFolderClaim::folderOf(const QString& userId) const {
  // An id no folder can carry opens nothing to be guarded.
  if (!isAccountUserId(userId)) return {};
  return QFileInfo(QString::fromStdString(databasePath(dataDir_.toStdString(), userId.toStdString()))).absolutePath();
}

// Null means held elsewhere and nothing else: an empty folder, or one that could not be locked,
// still yields an object, so callers go on.
std::unique_ptr<AccountFolderLock> AccountFolderClaim::take(const QString& userId) const {
  auto lock = std::make_unique<AccountFolderLock>(folderOf(userId));
  if (lock->folder().isEmpty()) return lock;
  const AccountFolderLock::Outcome outcome = lock->take();
  if (outcome == AccountFolderLock::kHeldElsewhere) return nullptr;
  // A folder that cannot be made or locked fails the store's open too, which says so.
  if (outcome == AccountFolderLock::kUnavailable) qWarning("the account folder could not be locked");
  return lock;
}

bool AccountFolderClaim::claim(const QString& userId) {
  if (held_ && held_->folder() == folderOf(userId)) return true;
  // Taken before the old lock goes, so a refusal leaves held_ unchanged.
  std::unique_ptr<AccountFolderLock> lock = take(userId);
  if (!lock) return false;
  held_ = std::move(lock);
  return true;
}

void AccountFolderClaim::hold(std::unique_ptr<AccountFolderLock> lock) { held_ = std::move(lock); }

void AccountFolderClaim::release() { held_.reset(); }

}  // namespace pellumo::desktop
