// Sync requests, paged responses and the persisted sync cursor.
#include "core/engine/chat_engine.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

const char kSyncCursorKey[] = "sync_cursor";
const char kSelfOpVersionKey[] = "self_op_ver";

// Reads the leading decimal number the way strtoull does in base 10; 0 when there is none.
uint64_t decimalOrZero(const std::string& text) {
  return static_cast<uint64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

}  // namespace

void ChatEngine::addSyncConversations(const std::vector<std::string>& convIds) {
  std::vector<std::pair<std::string, uint64_t>> listed;
  listed.reserve(convIds.size());
  for (const std::string& convId : convIds) listed.emplace_back(convId, 0);
  addListedConversations(listed);
}

void ChatEngine::addListedConversations(const std::vector<std::pair<std::string, uint64_t>>& listed) {
  bool added = false;
  for (const auto& [convId, listedSeq] : listed) {
    // Before the stored sequences are read nothing tells a known conversation from a new one; the
    // sync that reads them names every one anyway.
    if (seqsSeeded_ && !listedNeedsSync(convId, listedSeq)) continue;
    added = extraSyncConvs_.insert(convId).second || added;
  }
  if (!isOnline()) return;
  // A list with nothing new asks for nothing, unless a sync is still owed (it got no answer).
  const bool owed = syncInFlight_ == 0 && (fullSyncDue_ || !extraSyncConvs_.empty());
  if (added || owed) requestSync();
}

bool ChatEngine::listedNeedsSync(const std::string& convId, uint64_t listedSeq) {
  const std::optional<uint64_t> seen = seqTracker_.seen(convId);
  if (!seen) return true;
  if (listedSeq <= *seen || listedSeq > kMaxStorableSeq) return false;
  uint64_t& asked = listedAsked_[convId];
  if (listedSeq <= asked) return false;
  asked = listedSeq;
  return true;
}

void ChatEngine::requeueUnansweredSync() {
  // A sync of all stays due by itself until one has its last page.
  if (lastSyncWasFull_) return;
  for (const auto& [convId, seq] : lastSyncRequest_) extraSyncConvs_.insert(convId);
}

void ChatEngine::requestSync() {
  if (syncInFlight_ != 0) {
    resyncPending_ = true;
    return;
  }
  // An answer that cannot be stored would only be fetched again: while writes fail, a sync waits
  // for the end of its wait instead of going out at every change of the conversation list.
  if (now() < syncHeldUntilMs_) {
    syncOwed_ = true;
    return;
  }
  sendSync();
}

void ChatEngine::holdSync() {
  // A try sent at the end of a wait set the next wait already.
  if (now() < syncHeldUntilMs_) return;
  syncHeldUntilMs_ = now() + storeBackoff_.next();
}

void ChatEngine::releaseSync() {
  storeBackoff_.reset();
  syncHeldUntilMs_ = 0;
}

void ChatEngine::onStoreWritable() {
  releaseSync();
  resyncGaps();
}

void ChatEngine::sendSync() {
  syncOwed_ = false;
  // This request names whatever was asked for while the one before it ran.
  resyncPending_ = false;
  // Every known conversation after authentication; later only the conversations that asked, those
  // of an unfinished page and those with messages still to store, so that a request does not grow
  // with the list.
  std::map<std::string, uint64_t> list;
  if (fullSyncDue_) list = seqs().snapshot();
  const auto name = [this, &list](const std::string& convId) {
    const auto at = list.find(convId);
    if (at != list.end()) return at;
    return list.emplace(convId, seqs().seen(convId).value_or(0)).first;
  };
  for (const std::string& convId : extraSyncConvs_) name(convId);
  for (const auto& [convId, first] : unstored_) name(convId);
  // An unfinished paged sync resumes from where its cursor stands.
  for (const auto& [convId, cursor] : syncCursor_) {
    const auto it = name(convId);
    if (cursor < it->second) it->second = cursor;
  }
  for (const auto& [convId, seq] : list) seqs().setFloor(convId, seq);
  // The floors made every named conversation known to the tracker: its list names them from now on.
  extraSyncConvs_.clear();
  gapsAsked_.clear();
  for (const auto& [convId, first] : unstored_) {
    const auto asked = list.find(convId);
    if (asked != list.end() && asked->second < first) gapsAsked_.emplace(convId, first);
  }

  v1::SyncReq request;
  for (const auto& [convId, seq] : list) {
    v1::ConvSeq* entry = request.add_convs();
    entry->set_conv_id(convId);
    entry->set_seq(seq);
  }
  request.set_op_version(decimalOrZero(store_->meta(kSelfOpVersionKey)));
  request.set_include_ops(true);
  // Kept for the cursor of a paged answer; one copy per conversation is enough.
  lastSyncRequest_ = std::move(list);
  lastSyncWasFull_ = fullSyncDue_;
  syncInFlight_ = sendTracked(v1::CMD_SYNC, request.SerializeAsString());
  if (syncInFlight_ == 0) requeueUnansweredSync();
}

void ChatEngine::onSyncResp(const std::string& payload) {
  v1::SyncResp response;
  if (!response.ParseFromString(payload)) {
    requeueUnansweredSync();
    return;
  }
  Intake intake;
  beginIntake();
  acceptAll(response.messages(), intake);
  bool opsApplied = true;
  for (const v1::MsgOp& op : response.ops()) opsApplied = applyOwnParsed(op) && opsApplied;
  const bool written = endIntake(intake, &gapsAsked_) && opsApplied;
  gapsAsked_.clear();
  sendPushAcks();
  flushChanged();
  updateSyncCursor(response);
  const bool more = response.has_more() || response.ops_has_more();
  // Past its last page, whatever could not be stored is in the cursor.
  if (!more && lastSyncWasFull_) fullSyncDue_ = false;
  // After a page that could not be stored the sync waits until writes work again: asking on
  // at once would only fetch the same page.
  if (!written) return;
  if (more) {
    requestSync();
  } else if (resyncPending_ || syncOwed_ || !unstored_.empty()) {
    resyncPending_ = false;
    requestSync();
  }
}

void ChatEngine::updateSyncCursor(const v1::SyncResp& response) {
  // The cursor stays while a conversation has messages to fetch again.
  const bool more = response.has_more() || response.ops_has_more();
  if (!more && unstored_.empty()) {
    syncCursor_.clear();
    lastSyncRequest_.clear();  // a later page comes from a later request
    seqs().clearFloors();
    store_->deleteMeta(kSyncCursorKey);
    cursorUnsaved_ = false;
    return;
  }
  std::map<std::string, uint64_t> cursor = lastSyncRequest_;
  for (const v1::Message& message : response.messages()) {
    if (message.seq() > kMaxStorableSeq) continue;  // dropped, so it moves nothing
    uint64_t& seq = cursor[message.conv_id()];
    if (message.seq() > seq) seq = message.seq();
  }
  syncCursor_ = std::move(cursor);
  clampCursorToGaps();
  saveSyncCursor();
}

bool ChatEngine::clampCursorToGaps() {
  bool changed = false;
  for (const auto& [convId, first] : unstored_) {
    const uint64_t below = first - 1;
    const auto [it, inserted] = syncCursor_.emplace(convId, below);
    if (!inserted && it->second <= below) continue;
    it->second = below;
    changed = true;
  }
  return changed;
}

void ChatEngine::resyncGaps() {
  if ((!unstored_.empty() || syncOwed_) && isOnline()) requestSync();
}

void ChatEngine::storeReplaced() {
  // Known with nothing stored: the next sync asks for each from the start, or from where the new
  // file says the user cleared or wiped that history on this computer.
  std::map<std::string, uint64_t> known;
  for (const auto& [convId, seq] : seqTracker_.snapshot()) known.emplace(convId, 0);
  for (const auto& [convId, seq] : syncCursor_) known.emplace(convId, 0);
  for (const auto& [convId, seq] : store_->maxSeqByConversation()) known[convId] = seq;
  seqTracker_.reset();
  seqTracker_.seed(known);
  seqsSeeded_ = true;
  syncCursor_.clear();
  lastSyncRequest_.clear();
  unstored_.clear();
  gapsAsked_.clear();
  listedAsked_.clear();
  cursorUnsaved_ = false;
  releaseSync();  // a new file
  fullSyncDue_ = true;
  for (const auto& [convId, seq] : known) markChanged(convId);
  flushChanged();
  if (isOnline()) requestSync();
}

std::vector<std::string> ChatEngine::syncStateKeys() { return {kSyncCursorKey, kSelfOpVersionKey}; }

bool ChatEngine::saveSyncCursor() {
  std::string text;
  for (const auto& [convId, seq] : syncCursor_) {
    text += convId;
    text += '\t';
    text += std::to_string(seq);
    text += '\n';
  }
  cursorUnsaved_ = !store_->setMeta(kSyncCursorKey, text);
  return !cursorUnsaved_;
}

void ChatEngine::loadSyncCursor() {
  const std::string text = store_->meta(kSyncCursorKey);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    if (line.empty() || tab == std::string::npos || tab == 0) continue;
    syncCursor_[line.substr(0, tab)] = decimalOrZero(line.substr(tab + 1));
  }
}

}  // namespace pellumo
