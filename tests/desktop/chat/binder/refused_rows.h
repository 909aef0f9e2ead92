// The account's store refuses every new unsent row, as it does on a full disk, while this lives;
// rows that arrive from the server are still stored. A narrower condition refuses only some rows,
// and the action ROLLBACK undoes the whole open transaction as a failed commit does.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <string>

#include <sqlite3.h>

namespace pellumo::desktop::test {

class RefusedUnsentRows {
 public:
  explicit RefusedUnsentRows(const QString& dbPath, const std::string& when = "new.seq = 0",
                             const std::string& action = "ABORT") {
    if (sqlite3_open(dbPath.toUtf8().constData(), &db_) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << dbPath.toStdString();
      return;
    }
    exec("CREATE TRIGGER refuse_unsent BEFORE INSERT ON messages WHEN " + when + " BEGIN SELECT RAISE(" + action +
         ", 'database or disk is full'); END");
  }
  ~RefusedUnsentRows() { lift(); }
  RefusedUnsentRows(const RefusedUnsentRows&) = delete;
  RefusedUnsentRows& operator=(const RefusedUnsentRows&) = delete;

  // Writes work again.
  void lift() {
    if (db_ == nullptr) return;
    exec("DROP TRIGGER IF EXISTS refuse_unsent");
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) ADD_FAILURE() << sql << ": " << error;
    sqlite3_free(error);
  }

  sqlite3* db_ = nullptr;
};

}  // namespace pellumo::desktop::test
