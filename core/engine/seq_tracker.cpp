#include "core/engine/seq_tracker.h"

#include <algorithm>

namespace pellumo {

namespace {

constexpr size_t kRecentLimit = 512;
constexpr uint64_t kRecentKeep = 256;
constexpr uint64_t kTooOld = 512;
// A pushed sequence at most this far beyond the highest seen leaves every later real sequence
// inside the kTooOld window.
constexpr uint64_t kFarAhead = kTooOld;

}  // namespace

void SeqTracker::seed(const std::map<std::string, uint64_t>& maxSeqs) {
  std::lock_guard lock(mutex_);
  for (const auto& [convId, seq] : maxSeqs) {
    ConvSeqState& state = convs_[convId];
    if (seq > kMaxStorableSeq) continue;  // a negative value read back from an older store
    state.highestSeen = std::max(state.highestSeen, seq);
    state.highestStored = std::max(state.highestStored, seq);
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
  ConvSeqState& state = convs_[convId];
  if (seq == 0) return false;
  if (state.recent && state.recent->count(seq) != 0) return false;
  const bool aboveFloor = state.floorSet && seq > state.floor;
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
  const ConvSeqState& state = convs_[convId];
  // highestSeen never exceeds kMaxStorableSeq, so the sum cannot wrap.
  return seq > state.highestSeen + kFarAhead;
}

void SeqTracker::markSeen(const std::string& convId, uint64_t seq) {
  if (seq > kMaxStorableSeq) return;
  std::lock_guard lock(mutex_);
  ConvSeqState& state = convs_[convId];
  state.highestSeen = std::max(state.highestSeen, seq);
  uint64_t& ack = acks_[convId];
  ack = std::max(ack, seq);
}

void SeqTracker::release(const std::string& convId, uint64_t seq) {
  std::lock_guard lock(mutex_);
  ConvSeqState& state = convs_[convId];
  if (state.recent) state.recent->erase(seq);
}

void SeqTracker::reset() {
  std::lock_guard lock(mutex_);
  convs_.clear();
  acks_.clear();
}

std::map<std::string, uint64_t> SeqTracker::snapshot() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, uint64_t> out;
  for (const auto& [convId, state] : convs_) out.emplace(convId, state.highestSeen);
  return out;
}

void SeqTracker::setFloor(const std::string& convId, uint64_t seq) {
  std::lock_guard lock(mutex_);
  ConvSeqState& state = convs_[convId];
  state.floor = state.floorSet ? std::min(state.floor, seq) : seq;
  state.floorSet = true;
}

void SeqTracker::clearFloors() {
  std::lock_guard lock(mutex_);
  for (auto& [convId, state] : convs_) {
    state.floorSet = false;
    state.floor = 0;
  }
}

std::vector<std::pair<std::string, uint64_t>> SeqTracker::takeAcks() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, uint64_t>> out(acks_.begin(), acks_.end());
  acks_.clear();
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pellumo
