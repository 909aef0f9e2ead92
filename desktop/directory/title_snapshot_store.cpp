#include "desktop/directory/title_snapshot_store.h"

#include <QByteArray>

#include "core/store/message_store.h"
#include "desktop/directory/title_cache.h"

namespace pellumo::desktop {

bool saveTitleSnapshot(const TitleCache& cache, MessageStore& store) {
  return store.setMeta(kTitleSnapshotKey, cache.snapshot().toStdString());
}

void restoreTitleSnapshot(TitleCache& cache, const MessageStore& store) {
  const std::string bytes = store.meta(kTitleSnapshotKey);
  cache.restoreSnapshot(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace pellumo::desktop
