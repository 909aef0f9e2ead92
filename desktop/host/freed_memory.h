// Heap memory that the program freed but the allocator still holds.
#pragma once

namespace pellumo::desktop {

// Hands freed heap memory back to the system. Media decode on threads of their own, and glibc keeps
// what those threads freed in per-thread heaps: a closed video would hold on to its frames'
// memory for good. Elsewhere the allocator gives it back by itself and this does nothing.
void releaseFreedMemory();

// Large blocks (a list's text from the server, its parsed rows, a decoded picture) are taken from
// the system and go back to it when freed. By default glibc raises that size after each such free,
// and the next large blocks stay in the heap once freed, where later small ones keep them held.
void returnLargeBlocksWhenFreed();

// How often releaseFreedMemory ran in this process.
[[nodiscard]] int freedMemoryReleases();

}  // namespace pellumo::desktop
