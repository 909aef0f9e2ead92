#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pellumo::desktop {

// A digest per saved snapshot record, by conversation id, walked in id order. A long list holds one
// per conversation: they sit in one sorted array instead of a tree node each. New ids wait in a small
// tree until it grows past a share of the array, then both are merged; removed ids are marked and
// dropped at that merge.
class SavedDigests {
public:
  // The digest saved for `id`, or null.
  [[nodiscard]] const std::uint64_t* find(const std::string& id) const;
  void set(const std::string& id, std::uint64_t digest);
  void erase(const std::string& id);
  void clear();
  // Every digest at once, as a start reads them: one sort instead of merges (a later pair of an id wins).
  void assign(std::vector<std::pair<std::string, std::uint64_t>> digests);
  // The first saved id after `after` (all ids when null), or null. Valid until the next change.
  [[nodiscard]] const std::string* nextAfter(const std::string* after) const;
  [[nodiscard]] std::size_t size() const { return sorted_.size() - erasedCount_ + fresh_.size(); }

private:
  struct Slot {
    std::string id;
    std::uint64_t digest = 0;
  };

  [[nodiscard]] std::size_t lowerIndex(const std::string& id) const;
  [[nodiscard]] bool holdsAt(std::size_t index, const std::string& id) const;
  void merge();

  std::vector<Slot> sorted_;
  std::vector<bool> erased_;
  std::size_t erasedCount_ = 0;
  std::map<std::string, std::uint64_t> fresh_;
};

}  // namespace pellumo::desktop
