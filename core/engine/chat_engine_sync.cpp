// Sync requests, paged responses and the persisted sync cursor.
#include "core/engine/chat_engine.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "core/engine/engine_listener.h"
#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

const char kSyncCursorKey[] = "sync_cursor";
const char kSelfOpVersionKey[] = "self_op_ver";
const char kSyncGapsKey[] = "sync_gaps";
// Last pages that may leave a conversation behind before a gap counts as filled (the service keeps
// what it pushed nowhere) and a listed sequence as one the service does not send: with the growing
// wait between them, about two minutes.
constexpr int kMaxAsks = 8;

// Reads the leading decimal number the way strtoull does in base 10; 0 when there is none.
uint64_t decimalOrZero(const std::string& text) {
  return static_cast<uint64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

// The stored form of a sequence per conversation: a line of id, TAB and decimal sequence each.
std::string seqLines(const std::map<std::string, uint64_t>& seqs) {
  std::string text;
  for (const auto& [convId, seq] : seqs) {
    text += convId;
    text += '\t';
    text += std::to_string(seq);
    text += '\n';
  }
  return text;
}

// Lines that are empty, have no TAB or start with it are skipped; a later line of an id wins.
std::map<std::string, uint64_t> readSeqLines(const std::string& text) {
  std::map<std::string, uint64_t> seqs;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    if (line.empty() || tab == std::string::npos || tab == 0) continue;
    seqs[line.substr(0, tab)] = decimalOrZero(line.substr(tab + 1));
  }
  return seqs;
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
    const uint64_t want = listedSeq > kMaxStorableSeq ? 0 : listedSeq;
    const auto [it, inserted] = extraSyncConvs_.emplace(convId, want);
    if (!inserted) it->second = std::max(it->second, want);
    added = inserted || added;
  }
  if (!isOnline()) return;
  // A list with nothing new asks for nothing, unless a sync is still owed (it got no answer).
  const bool owed = syncInFlight_ == 0 && (fullSyncDue_ || !extraSyncConvs_.empty());
  if (added || owed) requestSync();
}

bool ChatEngine::listedNeedsSync(const std::string& convId, uint64_t listedSeq) {
  const std::optional<SeqTracker::Held> held = seqTracker_.held(convId);
  if (!held) return true;
  if (listedSeq <= held->upTo || listedSeq > kMaxStorableSeq) return false;
  // Asked for already: a last page that leaves it behind asks again after a wait.
  Behind& behind = behind_[convId];
  if (listedSeq <= behind.want) return false;
  behind.want = listedSeq;
  behind.asks = 0;
  return true;
}

bool ChatEngine::holds(const std::string& convId, uint64_t seq) {
  const std::optional<SeqTracker::Held> held = seqs().held(convId);
  return held && held->upTo >= seq;
}

void ChatEngine::requeueUnansweredSync() {
  // A sync of all stays due by itself until one has its last page.
  if (lastSyncWasFull_) return;
  // Named from where they stood: the held points do not move past what was missing.
  for (const auto& [convId, seq] : lastSyncRequest_) extraSyncConvs_.emplace(convId, 0);
}

void ChatEngine::onSyncFailed() {
  requeueUnansweredSync();
  scheduleRetry();
}

void ChatEngine::scheduleRetry() {
  if (syncRetryAtMs_ == 0) syncRetryAtMs_ = now() + syncRetry_.next();
}

void ChatEngine::retryBehind() {
  syncRetryAtMs_ = 0;
  for (auto& [convId, behind] : behind_) {
    if (!std::exchange(behind.waiting, false)) continue;
    uint64_t& want = extraSyncConvs_[convId];
    want = std::max(want, behind.want);
  }
  requestSync();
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
  // with the list. Each from the point up to which all its messages are held.
  std::map<std::string, uint64_t> list;
  if (fullSyncDue_) list = seqs().heldPoints();
  const auto name = [this, &list](const std::string& convId) {
    const auto at = list.find(convId);
    if (at != list.end()) return at;
    const std::optional<SeqTracker::Held> held = seqs().held(convId);
    return list.emplace(convId, held ? held->upTo : 0).first;
  };
  for (const auto& [convId, want] : extraSyncConvs_) {
    // What it was asked for to reach came meanwhile, with the sync before this one or by pushes.
    if (want != 0 && holds(convId, want)) continue;
    name(convId);
  }
  for (const auto& [convId, first] : unstored_) name(convId);
  // An unfinished paged sync resumes from where its cursor stands.
  for (const auto& [convId, cursor] : syncCursor_) {
    const auto it = name(convId);
    if (cursor < it->second) it->second = cursor;
  }
  extraSyncConvs_.clear();
  if (list.empty() && !fullSyncDue_) return;  // nothing left to ask for
  for (const auto& [convId, seq] : list) seqs().setFloor(convId, seq);
  // The floors made every named conversation known to the tracker: its list names them from now on.
  gapsAsked_.clear();
  for (const auto& [convId, first] : unstored_) {
    const auto asked = list.find(convId);
    if (asked != list.end() && asked->second < first) gapsAsked_.emplace(convId, first);
  }
  // A retry due for these conversations is made by this request.
  bool waiting = false;
  for (auto& [convId, behind] : behind_) {
    if (list.count(convId) != 0) behind.waiting = false;
    waiting = waiting || behind.waiting;
  }
  if (!waiting) syncRetryAtMs_ = 0;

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
  if (syncInFlight_ == 0) onSyncFailed();
}

void ChatEngine::onSyncResp(std::string payload) {
  auto answer = std::make_unique<SyncAnswer>();
  answer->payload = std::move(payload);
  answer->requestSeq = syncInFlight_;
  syncAnswer_ = std::move(answer);
  // A long answer is decoded away from this turn when the listener can: what comes after it waits.
  SyncAnswer& taken = *syncAnswer_;
  if (decodeAway(taken.payload, taken.offered, taken.response, taken.decodeTicket)) return;
  storeSyncSlice();
}

bool ChatEngine::decodeAway(std::string& payload, bool& offered, const google::protobuf::MessageLite& prototype,
                            uint64_t& ticket) {
  if (payload.size() <= PartReader::kPartBytes || offered) return false;
  offered = true;
  const uint64_t next = lastDecodeTicket_ + 1;
  if (!listener_->decodeFrame(next, payload, prototype)) return false;
  lastDecodeTicket_ = next;
  std::string().swap(payload);
  ticket = next;
  return true;
}

void ChatEngine::onFrameDecoded(uint64_t ticket, google::protobuf::MessageLite* decoded) {
  // Whatever was dropped meanwhile took its ticket with it.
  if (ticket == 0) return;
  if (syncAnswer_ && syncAnswer_->decodeTicket == ticket) {
    syncAnswer_->decodeTicket = 0;
    onSyncAnswerDecoded(static_cast<v1::SyncResp*>(decoded));
    return;
  }
  if (!inbound_.empty() && inbound_.front().decodeTicket == ticket) {
    inbound_.front().decodeTicket = 0;
    onInboundDecoded(decoded);
  }
}

void ChatEngine::onFrameLeftUndecoded(uint64_t ticket, std::string payload) {
  if (ticket == 0) return;
  if (syncAnswer_ && syncAnswer_->decodeTicket == ticket) {
    syncAnswer_->decodeTicket = 0;
    syncAnswer_->payload = std::move(payload);
  } else if (!inbound_.empty() && inbound_.front().decodeTicket == ticket) {
    inbound_.front().decodeTicket = 0;
    inbound_.front().payload = std::move(payload);
  } else {
    return;  // dropped meanwhile
  }
  askForTurn();
}

void ChatEngine::onSyncAnswerDecoded(v1::SyncResp* response) {
  if (response == nullptr) {
    // As an answer read here that does not parse.
    const bool current = syncAnswer_->requestSeq == syncInFlight_;
    syncAnswer_.reset();
    if (current) {
      syncInFlight_ = 0;
      onSyncFailed();
    }
    askForTurn();
    return;
  }
  syncAnswer_->response.Swap(response);
  syncAnswer_->read = true;
  // Its slices take the turns the host gives, as those of any long answer.
  askForTurn();
}

void ChatEngine::continueWork() {
  if (syncAnswer_) {
    if (syncAnswer_->decodeTicket == 0) storeSyncSlice();
  } else if (!inbound_.empty() && inbound_.front().decodeTicket == 0) {
    takeInbound();
  }
  askForTurn();
}

void ChatEngine::askForTurn() {
  if (hasWorkLeft()) listener_->onWorkLeft();
}

bool ChatEngine::SliceBudget::fits(size_t weight, size_t size) {
  if (count != 0 && (count + weight > most || bytes + size > mostBytes)) return false;
  count += weight;
  bytes += size;
  return true;
}

void ChatEngine::forgetSyncRequest() {
  syncInFlight_ = 0;
  resyncPending_ = false;
  syncAnswer_.reset();
}

void ChatEngine::dropWorkLeft() {
  forgetSyncRequest();
  inbound_.clear();
  waitingBytes_ = 0;
}

void ChatEngine::storeSyncSlice() {
  // The request was dropped meanwhile: what is left of its answer counts for nothing.
  if (syncAnswer_->requestSeq != syncInFlight_) {
    syncAnswer_.reset();
    return;
  }
  SyncAnswer& answer = *syncAnswer_;
  if (!answer.read) {
    const PartReader::Step step = answer.reader.next(answer.payload, answer.response);
    if (step == PartReader::Step::more) return;
    std::string().swap(answer.payload);
    if (step == PartReader::Step::failed) {
      syncAnswer_.reset();
      syncInFlight_ = 0;
      onSyncFailed();
      return;
    }
    answer.read = true;
  }
  const int64_t began = now();
  const auto& messages = answer.response.messages();
  const auto& ops = answer.response.ops();
  // The slice: at least one entry, then as many as the bounds allow; an operation counts once per
  // message it names.
  SliceBudget budget(slicePace_);
  int messageEnd = answer.nextMessage;
  while (messageEnd < messages.size() && budget.fits(1, messages[messageEnd].ByteSizeLong())) ++messageEnd;
  int opEnd = answer.nextOp;
  // Of the operation at opEnd, the messages this slice applies; a deletion naming more than the
  // slice has room for is applied in parts, over as many slices as it takes.
  int partEnd = 0;
  while (messageEnd == messages.size() && opEnd < ops.size()) {
    const v1::MsgOp& op = ops[opEnd];
    const int from = opEnd == answer.nextOp ? answer.nextOpSeq : 0;
    const size_t left = std::max<size_t>(1, size_t(op.seqs_size() - from));
    if (op.type() == v1::OP_DELETE_SELF && budget.count + left > budget.most) {
      if (budget.count < budget.most) partEnd = from + int(budget.most - budget.count);
      break;
    }
    if (!budget.fits(left, op.ByteSizeLong())) break;
    ++opEnd;
  }
  const bool first = answer.nextMessage == 0 && answer.nextOp == 0 && answer.nextOpSeq == 0;
  const bool last = messageEnd == messages.size() && opEnd == ops.size();
  // The last slice ends the request, as a whole answer did.
  if (last) syncInFlight_ = 0;

  Intake intake;
  beginIntake();
  // Written with the first slice's rows.
  if (first && !last) holdCursorAtRequest(answer.response);
  for (int i = answer.nextMessage; i < messageEnd; ++i) {
    const v1::Message& message = messages[i];
    // Each its own: the stored row takes it over uncopied.
    std::string body;
    message.SerializeToString(&body);
    acceptParsed(message, std::move(body), intake);
    if (message.seq() > kMaxStorableSeq) continue;  // dropped, so it says nothing
    uint64_t& seq = answer.highest[message.conv_id()];
    seq = std::max(seq, message.seq());
  }
  storeRows(intake);
  bool opsApplied = true;
  if (last && answer.opVersion != 0) opsApplied = raiseSelfOpVersion(answer.opVersion);
  for (int i = answer.nextOp; i < opEnd; ++i) {
    const bool applied = applyOwnParsed(ops[i], last, i == answer.nextOp ? answer.nextOpSeq : 0);
    if (applied && !last) answer.opVersion = std::max(answer.opVersion, ops[i].op_version());
    opsApplied = applied && opsApplied;
  }
  // Every entry counts towards the pace, the messages a part deletes too.
  size_t taken = budget.count;
  if (partEnd > 0) {
    const int from = opEnd == answer.nextOp ? answer.nextOpSeq : 0;
    opsApplied = deleteOwnPart(ops[opEnd], from, partEnd) && opsApplied;
    taken += size_t(partEnd - from);
  }
  // The gaps the request asked for again count as brought from the first slice on: a slice that
  // cannot store one of them notes it anew.
  answer.written = endIntake(intake, first ? &gapsAsked_ : nullptr) && opsApplied && answer.written;
  if (first) gapsAsked_.clear();
  for (const auto& written : intake.written) {
    if (answer.writtenConvs.empty() || answer.writtenConvs.back().first != written.first) {
      answer.writtenConvs.push_back(written);
    }
  }
  answer.nextMessage = messageEnd;
  answer.nextOp = opEnd;
  answer.nextOpSeq = partEnd;
  if (last) {
    const std::unique_ptr<SyncAnswer> ended = std::move(syncAnswer_);
    endSyncAnswer(*ended);
    slicePace_.noteSlice(taken, now() - began);
    return;
  }
  sendPushAcks();
  flushChanged();
  slicePace_.noteSlice(taken, now() - began);
}

void ChatEngine::endSyncAnswer(const SyncAnswer& answer) {
  settleAnswered(answer.highest);
  Intake written;
  written.written = answer.writtenConvs;
  noteGaps(written);
  sendPushAcks();
  flushChanged();
  const bool more = answer.response.has_more() || answer.response.ops_has_more();
  if (!more) recheckBehind();
  updateSyncCursor(answer.highest, more);
  saveGaps();
  // Past its last page, whatever could not be stored is in the cursor.
  if (!more && lastSyncWasFull_) {
    fullSyncDue_ = false;
    connection_.onSyncedAll(now());
  }
  // After a page that could not be stored the sync waits until writes work again: asking on
  // at once would only fetch the same page.
  if (!answer.written) return;
  if (more) {
    requestSync();
  } else if (resyncPending_ || syncOwed_ || !unstored_.empty()) {
    resyncPending_ = false;
    requestSync();
  }
}

void ChatEngine::settleAnswered(const std::map<std::string, uint64_t>& highest) {
  for (auto [convId, seq] : highest) {
    if (lastSyncRequest_.count(convId) == 0) continue;  // not asked for from a point
    // Not past a message still to store: it is asked for again.
    const auto gap = unstored_.find(convId);
    if (gap != unstored_.end()) seq = std::min(seq, gap->second - 1);
    seqs().settle(convId, seq);
  }
}

void ChatEngine::noteGaps(const Intake& intake) {
  const std::string* last = nullptr;
  for (const auto& [convId, seq] : intake.written) {
    if (last != nullptr && *last == convId) continue;
    last = &convId;
    noteGap(convId);
  }
}

void ChatEngine::noteGap(const std::string& convId) {
  const std::optional<SeqTracker::Held> held = seqs().held(convId);
  if (!held || held->upTo >= held->seen) return;
  Behind& behind = behind_[convId];
  if (held->seen > behind.want) {
    behind.want = held->seen;
    behind.asks = 0;
  }
  if (behind.asks >= kMaxAsks || behind.waiting) return;
  // Soon, not at once: the pushes that were skipped may still come, out of order.
  behind.waiting = true;
  scheduleRetry();
}

void ChatEngine::recheckBehind() {
  bool waiting = false;
  for (auto it = behind_.begin(); it != behind_.end();) {
    auto& [convId, behind] = *it;
    const std::optional<SeqTracker::Held> held = seqs().held(convId);
    if (held && held->upTo >= behind.want) {
      it = behind_.erase(it);
      continue;
    }
    if (lastSyncRequest_.count(convId) != 0 && behind.asks < kMaxAsks) {
      if (++behind.asks < kMaxAsks) {
        behind.waiting = true;
      } else if (held && held->upTo < held->seen) {
        // The service's last pages keep ending below what it pushed: it has no more to give.
        listener_->onLog("a sync left " + convId + " held up to " + std::to_string(held->upTo) +
                         " after " + std::to_string(kMaxAsks) + " tries: the rest counts as filled");
        seqs().settle(convId, held->seen);
        if (held->seen >= behind.want) {
          it = behind_.erase(it);
          continue;
        }
      }
    }
    waiting = waiting || behind.waiting;
    ++it;
  }
  if (waiting) {
    scheduleRetry();
  } else if (extraSyncConvs_.empty()) {
    // Everything asked for came: the next wait starts short again.
    syncRetry_.reset();
    syncRetryAtMs_ = 0;
  }
}

void ChatEngine::updateSyncCursor(const std::map<std::string, uint64_t>& highest, bool more) {
  // The cursor stays while a conversation has messages to fetch again.
  if (!more && unstored_.empty()) {
    syncCursor_.clear();
    lastSyncRequest_.clear();  // a later page comes from a later request
    seqs().clearFloors();
    store_->deleteMeta(kSyncCursorKey);
    cursorUnsaved_ = false;
    return;
  }
  std::map<std::string, uint64_t> cursor = lastSyncRequest_;
  for (const auto& [convId, seq] : highest) {
    uint64_t& at = cursor[convId];
    at = std::max(at, seq);
  }
  syncCursor_ = std::move(cursor);
  clampCursorToGaps();
  saveSyncCursor();
}

void ChatEngine::holdCursorAtRequest(const v1::SyncResp& response) {
  std::map<std::string, uint64_t> hold = lastSyncRequest_;
  // A conversation the request did not name stays where it is held now.
  const std::string* last = nullptr;
  for (const v1::Message& message : response.messages()) {
    if (last != nullptr && *last == message.conv_id()) continue;
    last = &message.conv_id();
    if (hold.count(*last) != 0) continue;
    const std::optional<SeqTracker::Held> held = seqs().held(*last);
    hold.emplace(*last, held ? held->upTo : 0);
  }
  for (const auto& [convId, seq] : hold) {
    const auto [it, inserted] = syncCursor_.emplace(convId, seq);
    if (!inserted) it->second = std::min(it->second, seq);
  }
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
  behind_.clear();
  gapsSaved_.clear();
  syncRetry_.reset();
  syncRetryAtMs_ = 0;
  cursorUnsaved_ = false;
  releaseSync();  // a new file
  fullSyncDue_ = true;
  // A request out now was made for the old file: its answer, or what is left of it to store,
  // counts for nothing, as do pushes not stored yet; the sync of all goes out now.
  dropWorkLeft();
  for (const auto& [convId, seq] : known) markChanged(convId);
  flushChanged();
  if (isOnline()) requestSync();
}

std::vector<std::string> ChatEngine::syncStateKeys() { return {kSyncCursorKey, kSelfOpVersionKey, kSyncGapsKey}; }

bool ChatEngine::saveSyncCursor() {
  cursorUnsaved_ = !store_->setMeta(kSyncCursorKey, seqLines(syncCursor_));
  return !cursorUnsaved_;
}

void ChatEngine::loadSyncCursor() { syncCursor_ = readSeqLines(store_->meta(kSyncCursorKey)); }

void ChatEngine::loadGaps() { gapsSaved_ = readSeqLines(store_->meta(kSyncGapsKey)); }

void ChatEngine::applySavedGaps() {
  // The sync of all at authentication names them from there.
  for (const auto& [convId, upTo] : gapsSaved_) {
    seqTracker_.lowerHeld(convId, upTo);
    const std::optional<SeqTracker::Held> held = seqTracker_.held(convId);
    if (held && held->upTo < held->seen) behind_[convId].want = held->seen;
  }
}

void ChatEngine::saveGaps() {
  std::map<std::string, uint64_t> gaps;
  for (const auto& [convId, behind] : behind_) {
    const std::optional<SeqTracker::Held> held = seqTracker_.held(convId);
    if (held && held->upTo < held->seen) gaps.emplace(convId, held->upTo);
  }
  if (gaps == gapsSaved_) return;
  const std::string text = seqLines(gaps);
  // Written again at the next change when this write fails.
  const bool saved = text.empty() ? store_->deleteMeta(kSyncGapsKey) : store_->setMeta(kSyncGapsKey, text);
  if (saved) gapsSaved_ = std::move(gaps);
}

}  // namespace pellumo
