#include "core/engine/seq_tracker.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace pellumo {

namespace {

constexpr size_t kRecentLimit = 512;
constexpr uint64_t kRecentKeep = 256;
constexpr uint64_t kTooOld = 512;
// A pushed sequence at most this far beyond the highest seen leaves every later real sequence
// inside the kTooOld window.
constexpr uint64_t kFarAhead = kTooOld;
// The tree of conversations met after the seed is merged into the array once it holds this many,
// or an eighth of the array when that is more: each merge copies the array once.
constexpr size_t kMergeAt = 256;

}  // namespace

SeqTracker::ConvSeqState* SeqTracker::find(const std::string& convId) {
  return const_cast<ConvSeqState*>(std::as_const(*this).find(convId));
}

const SeqTracker::ConvSeqState* SeqTracker::find(const std::string& convId) const {
  const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), convId,
                                   [](const Entry& entry, const std::string& id) { return entry.first < id; });
  if (at != sorted_.end() && at->first == convId) return &at->second;
  const auto added = added_.find(convId);
  return added == added_.end() ? nullptr : &added->second;
}

SeqTracker::ConvSeqState& SeqTracker::stateOf(const std::string& convId) {
  if (ConvSeqState* held = find(convId)) return *held;
  if (added_.size() >= std::max(kMergeAt, sorted_.size() / 8)) mergeAdded();
  return added_[convId];
}

void SeqTracker::mergeAdded() {
  std::vector<Entry> merged;
  merged.reserve(sorted_.size() + added_.size());
  auto kept = sorted_.begin();
  for (auto& [convId, state] : added_) {
    while (kept != sorted_.end() && kept->first < convId) merged.push_back(std::move(*kept++));
    merged.emplace_back(convId, std::move(state));
  }
  std::move(kept, sorted_.end(), std::back_inserter(merged));
  sorted_ = std::move(merged);
  added_.clear();
}

template <typename Visit>
void SeqTracker::forEach(Visit visit) const {
  for (const auto& [convId, state] : sorted_) visit(convId, state);
  for (const auto& [convId, state] : added_) visit(convId, state);
}

void SeqTracker::seed(const std::map<std::string, uint64_t>& maxSeqs) {
  std::lock_guard lock(mutex_);
  if (sorted_.empty() && added_.empty()) {
    // The store's list comes sorted: it becomes the array as it is.
    sorted_.reserve(maxSeqs.size());
    for (const auto& [convId, seq] : maxSeqs) {
      ConvSeqState state;
      // A negative value read back from an older store leaves the conversation at nothing seen.
      if (seq <= kMaxStorableSeq) state.highestSeen = state.highestStored = state.heldUpTo = seq;
      sorted_.emplace_back(convId, std::move(state));
    }
    return;
  }
  for (const auto& [convId, seq] : maxSeqs) {
    ConvSeqState& state = stateOf(convId);
    if (seq > kMaxStorableSeq) continue;  // a negative value read back from an older store
    state.highestSeen = std::max(state.highestSeen, seq);
    state.highestStored = std::max(state.highestStored, seq);
    // What the store holds counts as held; a gap noted before is lowered again by its owner.
    state.heldUpTo = std::max(state.heldUpTo, seq);
  }
}

bool SeqTracker::accept(const std::string& convId, uint64_t seq) {
  if (!take(convId, seq)) return false;
  markSeen(convId, seq);
  return true;
}

bool SeqTracker::take(const std::string& convId, uint64_t seq) {
  if (seq > kMaxStorableSeq) return false;
  std::lock_guard lock(mutex_);
  ConvSeqState& state = stateOf(convId);
  if (seq == 0) return false;
  if (state.recent && state.recent->count(seq) != 0) return false;
  const bool aboveFloor = state.floor != kNoFloor && seq > state.floor;
  if (!aboveFloor) {
    if (seq <= state.highestStored) return false;
    if (seq <= state.highestSeen && state.highestSeen - seq >= kTooOld) return false;
  }
  if (!state.recent) state.recent = std::make_unique<std::unordered_set<uint64_t>>();
  std::unordered_set<uint64_t>& recent = *state.recent;
  if (recent.size() >= kRecentLimit && state.highestSeen >= kRecentKeep) {
    const uint64_t keepFrom = state.highestSeen - kRecentKeep;
    std::erase_if(recent, [keepFrom](uint64_t s) { return s < keepFrom; });
  }
  recent.insert(seq);
  return true;
}

bool SeqTracker::farAhead(const std::string& convId, uint64_t seq) {
  std::lock_guard lock(mutex_);
  const ConvSeqState& state = stateOf(convId);
  // highestSeen never exceeds kMaxStorableSeq, so the sum cannot wrap.
  return seq > state.highestSeen + kFarAhead;
}

void SeqTracker::markSeen(const std::string& convId, uint64_t seq) {
  if (seq > kMaxStorableSeq) return;
  std::lock_guard lock(mutex_);
  ConvSeqState& state = stateOf(convId);
  state.highestSeen = std::max(state.highestSeen, seq);
  uint64_t& ack = acks_[convId];
  ack = std::max(ack, seq);
  if (seq != state.heldUpTo + 1) return;
  state.heldUpTo = seq;
  advanceHeld(state);
}

void SeqTracker::advanceHeld(ConvSeqState& state) {
  // The taken sequences are marked seen in the order they were written, so the recent set holds
  // those that came before this one out of order. Ones pruned from it wait for a sync.
  if (state.recent == nullptr) return;
  while (state.heldUpTo < state.highestSeen && state.recent->count(state.heldUpTo + 1) != 0) {
    ++state.heldUpTo;
  }
}

void SeqTracker::settle(const std::string& convId, uint64_t seq) {
  std::lock_guard lock(mutex_);
  ConvSeqState& state = stateOf(convId);
  const uint64_t upTo = std::min(seq, state.highestSeen);
  if (upTo <= state.heldUpTo) return;
  state.heldUpTo = upTo;
  advanceHeld(state);
}

void SeqTracker::lowerHeld(const std::string& convId, uint64_t seq) {
  std::lock_guard lock(mutex_);
  ConvSeqState& state = stateOf(convId);
  state.heldUpTo = std::min(state.heldUpTo, seq);
}

void SeqTracker::release(const std::string& convId, uint64_t seq) {
  std::lock_guard lock(mutex_);
  ConvSeqState& state = stateOf(convId);
  if (state.recent) state.recent->erase(seq);
}

void SeqTracker::reset() {
  std::lock_guard lock(mutex_);
  sorted_ = std::vector<Entry>();
  added_.clear();
  acks_.clear();
}

std::map<std::string, uint64_t> SeqTracker::snapshot() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, uint64_t> out;
  forEach([&out](const std::string& convId, const ConvSeqState& state) { out.emplace(convId, state.highestSeen); });
  return out;
}

std::map<std::string, uint64_t> SeqTracker::heldPoints() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, uint64_t> out;
  forEach([&out](const std::string& convId, const ConvSeqState& state) { out.emplace(convId, state.heldUpTo); });
  return out;
}

std::optional<SeqTracker::Held> SeqTracker::held(const std::string& convId) const {
  std::lock_guard lock(mutex_);
  const ConvSeqState* state = find(convId);
  if (state == nullptr) return std::nullopt;
  return Held{state->heldUpTo, state->highestSeen};
}

std::optional<uint64_t> SeqTracker::seen(const std::string& convId) const {
  std::lock_guard lock(mutex_);
  const ConvSeqState* state = find(convId);
  if (state == nullptr) return std::nullopt;
  return state->highestSeen;
}

void SeqTracker::setFloor(const std::string& convId, uint64_t seq) {
  std::lock_guard lock(mutex_);
  ConvSeqState& state = stateOf(convId);
  // kNoFloor is the highest value, so an unset floor takes `seq` as it is.
  state.floor = std::min(state.floor, seq);
}

void SeqTracker::clearFloors() {
  std::lock_guard lock(mutex_);
  for (auto& [convId, state] : sorted_) state.floor = kNoFloor;
  for (auto& [convId, state] : added_) state.floor = kNoFloor;
}

std::vector<std::pair<std::string, uint64_t>> SeqTracker::takeAcks() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, uint64_t>> out(acks_.begin(), acks_.end());
  acks_.clear();
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pellumo
