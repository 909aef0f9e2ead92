// The user's own read position and typing notices.
#include "core/engine/chat_engine.h"

#include <algorithm>

#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

// Keeps the user's own read position and limits how often typing notices go out. markRead saves an
// advance in the store, then reports it at once when online or keeps it in deferredReads_, which
// flushReadReports later empties with one report per conversation.
constexpr int64_t kTypingQuietMs = 2999;

std::string readReport(const std::string& convId, uint64_t seq) {
  v1::ReadReport report;
  report.set_conv_id(convId);
  report.set_read_seq(seq);
  return report.SerializeAsString();
}

}  // namespace

void ChatEngine::markRead(const std::string& convId, uint64_t readSeq, bool force) {
  const uint64_t stored = store_->readSeq(convId, userId_);
  if (readSeq == 0) return;
  uint64_t position = 0;
  // The stored position only moves up. With 50 stored, a call with 30 does nothing, or with force
  // reports 50 again, not 30.
  if (stored < readSeq) {
    store_->saveRead(convId, userId_, readSeq);
    position = readSeq;
  } else if (force) {
    position = stored;
  } else {
    return;
  }
  if (isOnline()) {
    sendTracked(v1::CMD_READ_REPORT, readReport(convId, position));
    // The report just sent is at least as high as a deferred one, which would only repeat an older
    // position.
    deferredReads_.erase(convId);
    return;
  }
  uint64_t& deferred = deferredReads_[convId];
  // A new entry starts at 0, so the higher of the two positions is kept whether or not one was
  // waiting.
  deferred = std::max(deferred, position);
}

void ChatEngine::flushReadReports() {
  const std::map<std::string, uint64_t> reads = std::move(deferredReads_);
  deferredReads_.clear();
  for (const auto& [convId, seq] : reads) sendTracked(v1::CMD_READ_REPORT, readReport(convId, seq));
}

void ChatEngine::sendTyping(const std::string& convId) {
  const int64_t nowMs = now();
  if (!isOnline()) return;
  const auto it = lastTypingMs_.find(convId);
  // At 2999 ms after the last notice the next is still held back; at 3000 ms it goes out. Each
  // conversation has its own clock.
  if (it != lastTypingMs_.end() && nowMs - it->second <= kTypingQuietMs) return;
  lastTypingMs_[convId] = nowMs;
  v1::Typing typing;
  typing.set_conv_id(convId);
  sendFrame(v1::CMD_TYPING, typing.SerializeAsString(), false);
}

}  // namespace pellumo
