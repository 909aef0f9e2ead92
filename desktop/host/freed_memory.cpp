#include "desktop/host/freed_memory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pellumo::desktop {

namespace {
std::atomic<int> releases{0};
}  // namespace

void releaseFreedMemory() {
  ++releases;
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

int freedMemoryReleases() { return releases.load(); }

}  // namespace pellumo::desktop
