// Large store files for the benchmarks, built fast and kept between runs: rows written directly in
// large transactions, the indexes and full-text indexes made once at the end, then the store's own
// schema (indexes and triggers) exactly as MessageStore creates it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/store/stored_message.h"

namespace pellumo::bench {

// $PELLUMO_BENCH_TMP, else <system temp folder>/<name>; created when missing.
[[nodiscard]] std::filesystem::path benchScratchDir(const std::string& name);

// Removes a store file and its side files.
void removeStoreFiles(const std::filesystem::path& path);

// Fills `rows` with the next batch to store (oldest send time first, across batches too);
// false once there is none.
using BulkRows = std::function<bool(std::vector<StoredMessage>* rows)>;

// True when `path` is a store of this build's schema version, complete and marked `marker`.
[[nodiscard]] bool bulkStoreReady(const std::filesystem::path& path, const std::string& marker);

// Opens the store as the program does and merges its full-text segments as the program does while
// idle, to the end: a user's store holds them merged, a store just written hundreds, each probed by
// every query. Nothing to do once done. False (with the reason on stderr) when it failed.
[[nodiscard]] bool openAndMerge(const std::filesystem::path& path);

// Reuses `path` when bulkStoreReady, else builds it anew from `next` and marks it; then openAndMerge.
// Progress and the time taken go to stderr; false (with the reason there) when the build failed.
[[nodiscard]] bool ensureBulkStore(const std::filesystem::path& path, const std::string& marker,
                                   const BulkRows& next);

}  // namespace pellumo::bench
