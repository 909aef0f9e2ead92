// Replacing a file with a copy of another without ever leaving a half-written or lost target.
#pragma once

#include <QString>

#include <functional>

#include "desktop/host/thread_pool_job.h"

class QObject;

namespace pellumo::desktop {

// False when a path is empty or the source is not a readable file; true without touching anything
// when both name the same file. Otherwise streams the source into a temporary file beside the target
// and renames it over the target only when everything was written, so a failed copy keeps the old one.
[[nodiscard]] bool copyFileReplacing(const QString& source, const QString& target);

// The same copy on a worker: a received or chosen file may be gigabytes, and the GUI thread stays
// free meanwhile. `done` gets whether the copy was made, on `receiver`'s thread (the calling one),
// and only while `receiver` exists; a copy its runner dropped counts as failed.
void copyFileReplacingLater(QObject* receiver, const QString& source, const QString& target,
                            std::function<void(bool copied)> done);

// Runs every copy of copyFileReplacingLater (and any other file job of unbounded size that uses it):
// the file jobs' pool, unless a test put a runner of its own in its place. An empty runner restores it.
void setFileCopyRunner(PoolRunner runner);
[[nodiscard]] const PoolRunner& fileCopyRunner();

}  // namespace pellumo::desktop
