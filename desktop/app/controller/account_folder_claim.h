// The signed-in account's folder held for this copy of the program while its session lasts: a
// second copy never opens the same store, notes and caches.
#pragma once

#include <QString>

#include <memory>

namespace pellumo::desktop {

class AccountFolderLock;

class AccountFolderClaim {
 public:
  explicit AccountFolderClaim(QString dataDir);
  ~AccountFolderClaim();
  AccountFolderClaim(const AccountFolderClaim&) = delete;
  AccountFolderClaim& operator=(const AccountFolderClaim&) = delete;

  // The folder of the account's store, notes and caches; empty for an id that names none.
  [[nodiscard]] QString folderOf(const QString& userId) const;
  // The account's folder taken for this process; null when another copy of the program has it.
  [[nodiscard]] std::unique_ptr<AccountFolderLock> take(const QString& userId) const;
  // Holds the account's folder (keeping it when held already); false when another copy has it.
  [[nodiscard]] bool claim(const QString& userId);
  // Holds a folder taken before, letting go of the one held.
  void hold(std::unique_ptr<AccountFolderLock> lock);
  void release();

 private:
  QString dataDir_;
  std::unique_ptr<AccountFolderLock> held_;
};

}  // namespace pellumo::desktop
