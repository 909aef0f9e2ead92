/*
 * Wraps glibc's heap trimming and mmap threshold; with other C libraries only the request counter
 * changes.
 */
#include "desktop/host/freed_memory.h"

#include <atomic>

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pellumo::desktop {

namespace {
std::atomic<int> releases{0};
std::atomic<bool> releasing{false};

// glibc's own starting size, kept fixed.
constexpr int kLargeBlockBytes = 128 * 1024;
}  // namespace

void releaseFreedMemory() {
  ++releases;
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void releaseFreedMemorySoon() {
  ++releases;
#if defined(__GLIBC__)
  // exchange() returns the old value, so only the caller that finds false queues a job; the flag
  // clears once the trim is done.
  if (releasing.exchange(true)) return;
  QThreadPool::globalInstance()->start([] {
    malloc_trim(0);
    releasing = false;
  });
#endif
}

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

int freedMemoryReleases() { return releases.load(); }

}  // namespace pellumo::desktop
