// Where the conversation list's snapshot is kept for the next start: a record (JSON text) of each
// conversation by its id, written as conversations change, so that a change costs its record and
// not the list. The whole-list value of earlier versions is read until the records replace it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace pellumo {
class MessageStore;
}

namespace pellumo::desktop {

using SnapshotRecords = QList<QPair<QString, QByteArray>>;  // conversation id, record

struct SnapshotStorage {
  std::function<SnapshotRecords()> readRecords;
  std::function<QByteArray()> readWholeList;
  // Writes the records and removes those of the ids (and the whole-list value when asked) in one
  // transaction; false when any of it failed (the caller writes those again later).
  std::function<bool(const SnapshotRecords& records, const QStringList& removed, bool dropWholeList)> write;
  // The store keeps the pages the start read (every record among them) in its cache; this lets
  // them go, once the first list has come.
  std::function<void()> dropReadPages;
};

// Metadata keys of the account's store: one per record, and the old whole-list value.
inline constexpr char kSnapshotRecordPrefix[] = "conv_list_row:";
inline constexpr char kSnapshotWholeListKey[] = "conv_list_cache";

// The snapshot in the account's message store (none while `store` gives null).
[[nodiscard]] SnapshotStorage storedSnapshots(std::function<pellumo::MessageStore*()> store);

}  // namespace pellumo::desktop
