// Heap memory that the program freed but the allocator still holds.
#pragma once

namespace pellumo::desktop {

// Hands freed heap memory back to the system. glibc keeps what other threads freed in per-thread
// heaps, and free pages between live blocks in every heap: a closed video (decoded on threads of its
// own), the start's first list or a check of the store would hold on to their memory for good.
// Elsewhere the allocator gives it back by itself and this does nothing.
void releaseFreedMemory();
// The same on a pool thread, for heaps of tens of megabytes (a walk of every free block) that
// would hold up the event loop; a request while one runs is dropped. Counted when asked.
void releaseFreedMemorySoon();

// Large blocks (a list's text from the server, its parsed rows, a decoded picture) are taken from
// the system and go back to it when freed. By default glibc raises that size after each such free,
// and the next large blocks stay in the heap once freed, where later small ones keep them held.
void returnLargeBlocksWhenFreed();

// How often releaseFreedMemory ran in this process.
[[nodiscard]] int freedMemoryReleases();

}  // namespace pellumo::desktop
