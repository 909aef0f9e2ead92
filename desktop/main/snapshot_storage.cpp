/*
 * Binds the snapshot operations to a message store kept as metadata rows. Each closure holds its
 * own copy of the getter and calls it at every use, so a store that comes or goes later is
 * followed, and a null one gives empty reads.
 */
#include "desktop/main/snapshot_storage.h"

#include <string>

#include "core/store/message_store.h"

namespace pellumo::desktop {

SnapshotStorage storedSnapshots(std::function<pellumo::MessageStore*()> store) {
  SnapshotStorage storage;
  storage.readRecords = [store] {
    SnapshotRecords records;
    pellumo::MessageStore* messages = store();
    if (messages == nullptr) return records;
    const std::string prefix = kSnapshotRecordPrefix;
    const auto rows = messages->metaWithPrefix(prefix);
    records.reserve(qsizetype(rows.size()));
    // The prefix is cut off again to get the id: "conv_list_row:abc" becomes "abc".
    for (const auto& [key, value] : rows)
      records.append({QString::fromStdString(key.substr(prefix.size())), QByteArray::fromStdString(value)});
    return records;
  };
  storage.readWholeList = [store] {
    pellumo::MessageStore* messages = store();
    return messages != nullptr ? QByteArray::fromStdString(messages->meta(kSnapshotWholeListKey)) : QByteArray();
  };
  storage.write = [store](const SnapshotRecords& records, const QStringList& removed, bool dropWholeList) {
    pellumo::MessageStore* messages = store();
    if (messages == nullptr) return true;  // no store this session: nothing is kept, nothing lost
    const std::string prefix = kSnapshotRecordPrefix;
    bool ok = messages->beginBatch();
    // The call stands left of `&& ok`, so one failed write does not keep the later ones from being
    // tried.
    for (const auto& [id, record] : records) ok = messages->setMeta(prefix + id.toStdString(), record.toStdString()) && ok;
    for (const QString& id : removed) ok = messages->deleteMeta(prefix + id.toStdString()) && ok;
    if (dropWholeList) ok = messages->deleteMeta(kSnapshotWholeListKey) && ok;
    // endBatch() comes first so that it runs even after a failed step.
    return messages->endBatch() && ok;
  };
  storage.dropReadPages = [store] {
    if (pellumo::MessageStore* messages = store()) messages->dropCachedPages();
  };
  return storage;
}

}  // namespace pellumo::desktop
