// Large blocks go back to the system when freed, also after a larger one was freed.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "desktop/host/freed_memory.h"

namespace pellumo::desktop {
namespace {

#if defined(__GLIBC__)
// Keeps the compiler from dropping an allocation that is freed unused.
void* keptBlock(size_t bytes) {
  void* block = std::malloc(bytes);
  asm volatile("" : : "r"(block) : "memory");
  return block;
}

// A freed block up to 32 MB raises glibc's own size to its size; the next large block is larger
// than all free room in the heap, so only that size decides where it comes from.
TEST(FreedMemory, LargeBlocksComeFromTheSystemAfterALargerOneWasFreed) {
  returnLargeBlocksWhenFreed();
  constexpr size_t kLarger = size_t(30) << 20;
  const size_t large = mallinfo2().fordblks + (size_t(1) << 20);
  if (large >= kLarger) GTEST_SKIP() << "the heap holds too much free room to tell";
  void* larger = keptBlock(kLarger);
  ASSERT_NE(larger, nullptr);
  std::free(larger);
  const size_t mapped = mallinfo2().hblkhd;
  void* block = keptBlock(large);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(mallinfo2().hblkhd, mapped + large) << "the block came from the heap";
  std::free(block);
}
#endif

}  // namespace
}  // namespace pellumo::desktop
