// How many reads SQLite asks of the files it opens (pages missing from its cache), counted by a
// VFS that wraps the default one.
#pragma once

#include <cstdint>

namespace pellumo::bench {

// Makes the counting VFS the default; connections opened afterwards are counted. Once per process.
void countFileReads();

// Reads so far, over every counted connection.
[[nodiscard]] int64_t fileReads();

}  // namespace pellumo::bench
