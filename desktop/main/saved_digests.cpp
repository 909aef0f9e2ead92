/*
 * Stores digests by id in a sorted array plus a small ordered map for ids the array lacks. Lookups
 * and changes try the array first by binary search and turn to the map when it has no slot, so an
 * id never sits in both. An erase in the array just sets a mark, and set() on a marked slot
 * revives it. Once the marks or the map pass a threshold, merge() rebuilds the array, which
 * invalidates pointers handed out earlier.
 */
#include "desktop/main/saved_digests.h"

#include <algorithm>
#include <utility>

namespace pellumo::desktop {

namespace {

// New ids merge into the array once they are this many plus a sixteenth of it: each id is copied a
// bounded number of times however the ids come.
constexpr std::size_t kFreshFloor = 64;

}  // namespace

std::size_t SavedDigests::lowerIndex(const std::string& id) const {
  const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                  [](const Slot& slot, const std::string& key) { return slot.id < key; });
  return std::size_t(at - sorted_.begin());
}

bool SavedDigests::holdsAt(std::size_t index, const std::string& id) const {
  return index < sorted_.size() && sorted_[index].id == id;
}

const std::uint64_t* SavedDigests::find(const std::string& id) const {
  const std::size_t index = lowerIndex(id);
  // A marked slot still occupies its place in the array, so it answers null here without a look at
  // the map, which cannot hold the same id.
  if (holdsAt(index, id)) return erased_[index] ? nullptr : &sorted_[index].digest;
  const auto fresh = fresh_.find(id);
  return fresh != fresh_.end() ? &fresh->second : nullptr;
}

void SavedDigests::set(const std::string& id, std::uint64_t digest) {
  const std::size_t index = lowerIndex(id);
  if (holdsAt(index, id)) {
    sorted_[index].digest = digest;
    if (erased_[index]) {
      erased_[index] = false;
      --erasedCount_;
    }
    return;
  }
  fresh_.insert_or_assign(id, digest);
  // With 1600 slots the limit is 64 + 100 = 164, so the 165th waiting id starts the merge.
  if (fresh_.size() > kFreshFloor + sorted_.size() / 16) merge();
}

void SavedDigests::erase(const std::string& id) {
  const std::size_t index = lowerIndex(id);
  if (holdsAt(index, id)) {
    if (erased_[index]) return;
    erased_[index] = true;
    ++erasedCount_;
    if (erasedCount_ > kFreshFloor + sorted_.size() / 16) merge();
    return;
  }
  fresh_.erase(id);
}

void SavedDigests::clear() {
  sorted_ = {};
  erased_ = {};
  erasedCount_ = 0;
  fresh_.clear();
}

void SavedDigests::assign(std::vector<std::pair<std::string, std::uint64_t>> digests) {
  clear();
  // The sort must be stable: pairs of one id keep their given order, so the overwrite below leaves
  // the last one's digest.
  std::stable_sort(digests.begin(), digests.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  sorted_.reserve(digests.size());
  for (auto& [id, digest] : digests) {
    if (!sorted_.empty() && sorted_.back().id == id) {
      sorted_.back().digest = digest;
      continue;
    }
    sorted_.push_back(Slot{std::move(id), digest});
  }
  erased_.assign(sorted_.size(), false);
}

// `after` need not be saved itself. With a, c (marked) and e in the array and d in the map, "b"
// lands on c, skips to e, and d wins as the smaller.
const std::string* SavedDigests::nextAfter(const std::string* after) const {
  std::size_t index = 0;
  if (after != nullptr) {
    index = lowerIndex(*after);
    if (holdsAt(index, *after)) ++index;
  }
  while (index < sorted_.size() && erased_[index]) ++index;
  const auto fresh = after != nullptr ? fresh_.upper_bound(*after) : fresh_.begin();
  const std::string* inArray = index < sorted_.size() ? &sorted_[index].id : nullptr;
  const std::string* inFresh = fresh != fresh_.end() ? &fresh->first : nullptr;
  if (inArray == nullptr) return inFresh;
  if (inFresh == nullptr) return inArray;
  return *inFresh < *inArray ? inFresh : inArray;
}

void SavedDigests::merge() {
  std::vector<Slot> merged;
  // size() already leaves out the marked slots and counts the map, so this is the exact final
  // length.
  merged.reserve(size());
  auto fresh = fresh_.begin();
  for (std::size_t index = 0; index < sorted_.size(); ++index) {
    if (erased_[index]) continue;
    for (; fresh != fresh_.end() && fresh->first < sorted_[index].id; ++fresh)
      merged.push_back(Slot{fresh->first, fresh->second});
    merged.push_back(std::move(sorted_[index]));
  }
  for (; fresh != fresh_.end(); ++fresh) merged.push_back(Slot{fresh->first, fresh->second});
  sorted_ = std::move(merged);
  erased_ = std::vector<bool>(sorted_.size(), false);
  erasedCount_ = 0;
  fresh_.clear();
}

}  // namespace pellumo::desktop
