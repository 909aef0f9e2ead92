// Stopping the thread of a transfer worker without letting a stuck job hold the caller.
#pragma once

class QObject;
class QThread;

namespace pellumo::desktop {

// How long the owner of a worker thread waits for it when it is destroyed.
inline constexpr int kWorkerStopWaitMs = 3000;

// Drops the calls still queued for `worker`, quits `thread` (whose finished signal deletes the
// worker on its own thread, which aborts its requests) and waits up to `waitMs`. A thread that is
// still busy then, e.g. reading a file on a hung share, is left to finish on its own and deletes
// itself afterwards. Returns true when the thread stopped in time.
bool stopWorkerThread(QThread* thread, QObject* worker, int waitMs = kWorkerStopWaitMs);

}  // namespace pellumo::desktop
