#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pellumo {

// The highest sequence the store can hold: SQLite keeps signed 64-bit integers.
inline constexpr uint64_t kMaxStorableSeq = 0x7fffffffffffffffULL;

// Decides per conversation, by server sequence number alone, whether a message is new or
// a repeat; remembers how far each conversation was seen, and up to where every message of it is
// held (the next sync's starting point: a push that skipped numbers leaves that point below the
// skipped ones), and gathers the highest new sequence per conversation for push acknowledgements.
class SeqTracker {
 public:
  SeqTracker() = default;
  SeqTracker(const SeqTracker&) = delete;
  SeqTracker& operator=(const SeqTracker&) = delete;

  void seed(const std::map<std::string, uint64_t>& maxSeqs);
  // take, and when it holds, markSeen.
  [[nodiscard]] bool accept(const std::string& convId, uint64_t seq);
  // Whether the message is new. A new one is held, so that a repeat of it is refused, until
  // markSeen or release. A sequence above kMaxStorableSeq is refused and changes nothing.
  [[nodiscard]] bool take(const std::string& convId, uint64_t seq);
  // Whether a pushed `seq` lies so far beyond the conversation's highest seen sequence that taking
  // it would make the real sequences after that one look too old. Such a push is not taken: a sync
  // from the highest seen brings what the service really holds. The conversation becomes known
  // either way, so that the sync asks for it.
  [[nodiscard]] bool farAhead(const std::string& convId, uint64_t seq);
  // Records a taken message as seen and to be acknowledged: only once its row is written.
  void markSeen(const std::string& convId, uint64_t seq);
  // Lets a taken message count as new again (its row could not be written).
  void release(const std::string& convId, uint64_t seq);
  // Forgets every conversation and pending acknowledgement.
  void reset();
  // Every known conversation with its highest seen sequence.
  [[nodiscard]] std::map<std::string, uint64_t> snapshot() const;
  // Every known conversation with the sequence up to which all its messages are held.
  [[nodiscard]] std::map<std::string, uint64_t> heldPoints() const;
  // The conversation's highest seen sequence, or nothing when it is not known.
  [[nodiscard]] std::optional<uint64_t> seen(const std::string& convId) const;
  struct Held {
    uint64_t upTo = 0;  // every message up to this one is held
    uint64_t seen = 0;  // the highest seen; above upTo, some before it are missing
  };
  // Nothing when the conversation is not known.
  [[nodiscard]] std::optional<Held> held(const std::string& convId) const;
  // A sync brought everything of the conversation up to `seq`: what it did not carry does not
  // exist (a sequence deleted or never used). Never beyond the highest seen.
  void settle(const std::string& convId, uint64_t seq);
  // Counts the messages from `seq + 1` on as missing: a gap noted before a restart.
  void lowerHeld(const std::string& convId, uint64_t seq);
  void setFloor(const std::string& convId, uint64_t seq);
  void clearFloors();
  // One pair per conversation, ascending by id (byte-wise); the pending acks are emptied.
  [[nodiscard]] std::vector<std::pair<std::string, uint64_t>> takeAcks();

 private:
  // No floor set: no sequence lies above it.
  static constexpr uint64_t kNoFloor = ~uint64_t(0);
  struct ConvSeqState {
    uint64_t highestSeen = 0;
    uint64_t highestStored = 0;
    uint64_t heldUpTo = 0;
    uint64_t floor = kNoFloor;
    // Made at the first message taken: most conversations of a long list see none in a session.
    std::unique_ptr<std::unordered_set<uint64_t>> recent;
  };
  using Entry = std::pair<std::string, ConvSeqState>;

  [[nodiscard]] ConvSeqState* find(const std::string& convId);
  [[nodiscard]] const ConvSeqState* find(const std::string& convId) const;
  // The conversation's state, made when it is not known yet.
  [[nodiscard]] ConvSeqState& stateOf(const std::string& convId);
  void mergeAdded();
  // Moves the held point over the taken sequences that follow it.
  static void advanceHeld(ConvSeqState& state);
  template <typename Visit>
  void forEach(Visit visit) const;

  mutable std::mutex mutex_;
  // Every conversation of a long list, seeded from the store, in one array sorted by id: 64 bytes
  // each instead of a hash node and a bucket. Conversations met later wait in a small tree until
  // it is merged in.
  std::vector<Entry> sorted_;
  std::map<std::string, ConvSeqState> added_;
  std::unordered_map<std::string, uint64_t> acks_;
};

}  // namespace pellumo
