// Applying received messages, own-device operations and pushes to the store.
#include "core/engine/chat_engine.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/engine_listener.h"
#include "core/engine/message_index_text.h"
#include "core/engine/message_rows.h"
#include "core/engine/viewed_field.h"
#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

const char kSelfOpVersionKey[] = "self_op_ver";

uint64_t decimalOrZero(const std::string& text) {
  return static_cast<uint64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

// Puts `seq` under `convId` unless a lower one is there already.
void keepLowest(std::map<std::string, uint64_t>& firsts, const std::string& convId, uint64_t seq) {
  const auto [it, inserted] = firsts.emplace(convId, seq);
  if (!inserted && seq < it->second) it->second = seq;
}

// An operation acts on the messages before it. A target at or past its own sequence names no real
// message; marked as deleted there, it would hide the message that comes with that sequence, and
// count as the conversation's highest one once the store is read again.
std::vector<uint64_t> earlierTargets(const v1::MsgOp& op, uint64_t opSeq) {
  std::vector<uint64_t> targets;
  for (const uint64_t seq : op.seqs()) {
    if (seq < opSeq) targets.push_back(seq);
  }
  return targets;
}

}  // namespace

void ChatEngine::markChanged(const std::string& convId) {
  if (std::find(changedConvs_.begin(), changedConvs_.end(), convId) != changedConvs_.end()) return;
  changedConvs_.push_back(convId);
}

void ChatEngine::flushChanged() {
  // Marks made by the listener during the calls wait for the next flush.
  const std::vector<std::string> changed = std::move(changedConvs_);
  changedConvs_.clear();
  for (const std::string& convId : changed) listener_->onConversationChanged(convId);
}

void ChatEngine::Intake::note(const std::string& convId, uint64_t seq, bool ok) {
  (ok ? written : unwritten).emplace_back(convId, seq);
}

bool ChatEngine::acceptMessage(const std::string& bytes) {
  v1::Message message;
  if (!message.ParseFromString(bytes)) return false;
  Intake intake;
  beginIntake();
  const bool taken = acceptParsed(message, bytes, intake);
  storeRows(intake);
  if (endIntake(intake)) resyncGaps();
  noteGaps(intake);
  saveGaps();
  return taken;
}

// `bytes` is the serialization `message` was parsed from; it becomes the stored body, not copied.
bool ChatEngine::acceptParsed(const v1::Message& message, std::string bytes, Intake& intake) {
  const std::string& convId = message.conv_id();
  const uint64_t seq = message.seq();
  if (seq > kMaxStorableSeq) {
    if (intake.notices.take()) {
      listener_->onLog("dropped a message whose sequence " + std::to_string(seq) + " the store cannot hold");
    }
    return false;
  }
  if (intake.pushed && seqs().farAhead(convId, seq)) {
    // Taken, it would make every real message after it look too old; a sync brings it if it is real.
    if (intake.notices.take()) {
      listener_->onLog("a pushed sequence " + std::to_string(seq) +
                       " lies far beyond what its conversation has seen: left to a sync");
    }
    intake.syncNeeded = true;
    extraSyncConvs_.emplace(convId, 0);  // the sync that follows names it
    return false;
  }
  if (!seqs().take(convId, seq)) return false;
  if (const std::string values = outOfRangeValues(message); !values.empty() && intake.notices.take()) {
    listener_->onLog(values);
  }
  markChanged(convId);
  const bool operation = message.type() == v1::MSG_OP;
  if (!operation && !message.deleted()) {
    intake.rows.push_back(toStoredMessage(message, std::move(bytes)));
    return true;
  }
  storeRows(intake);  // earlier messages first
  bool ok = true;
  if (operation) {
    ok = applyOpMessage(convId, seq, message.has_op() ? message.op().SerializeAsString() : std::string());
  } else {
    ok = store_->dropSeqs(convId, {seq});
  }
  if (operation && !message.deleted()) {
    StoredMessage row = toStoredMessage(message, std::string());
    row.text.clear();
    ok = (store_->upsert(row) || store_->isSuppressed(convId, seq)) && ok;
  }
  intake.note(convId, seq, ok);
  return true;
}

void ChatEngine::storeRows(Intake& intake) {
  if (intake.rows.empty()) return;
  std::vector<bool> suppressed;
  const std::vector<bool> stored = store_->upsertAll(intake.rows, &suppressed);
  for (size_t i = 0; i < intake.rows.size(); ++i) {
    intake.note(intake.rows[i].convId, intake.rows[i].seq, stored[i] || suppressed[i]);
  }
  intake.rows.clear();
}

void ChatEngine::beginIntake() {
  store_->beginBatch();
  // A gap noted while nothing could be written goes into the file with the first rows that can.
  if (cursorUnsaved_) saveSyncCursor();
}

bool ChatEngine::endIntake(Intake& intake, const std::map<std::string, uint64_t>* refetched) {
  if (const std::string left = intake.notices.summary(); !left.empty()) listener_->onLog(left);
  const bool committed = store_->endBatch();
  if (!committed) {
    // Nothing of the batch is in the file.
    intake.unwritten.insert(intake.unwritten.end(), intake.written.begin(), intake.written.end());
    intake.written.clear();
    cursorUnsaved_ = true;
  }
  // Per conversation, the first sequence of this handling that could not be written.
  std::map<std::string, uint64_t> firstUnwritten;
  for (const auto& [convId, seq] : intake.unwritten) keepLowest(firstUnwritten, convId, seq);
  for (const auto& [convId, seq] : firstUnwritten) keepLowest(unstored_, convId, seq);
  // A sync that asked from below a gap brought it again: now the page's own results count.
  if (refetched != nullptr) {
    for (const auto& [convId, first] : *refetched) {
      const auto gap = unstored_.find(convId);
      if (gap != unstored_.end() && gap->second == first && firstUnwritten.count(convId) == 0) {
        unstored_.erase(gap);
      }
    }
  }
  for (const auto& [convId, seq] : intake.unwritten) seqs().release(convId, seq);
  for (const auto& [convId, seq] : intake.written) {
    // Above a gap a message is fetched again with the gap and only then counts as seen.
    const auto gap = unstored_.find(convId);
    if (gap != unstored_.end() && seq >= gap->second) {
      seqs().release(convId, seq);
    } else {
      seqs().markSeen(convId, seq);
    }
  }
  if (intake.unwritten.empty()) {
    // Rows reached the file: whatever failed before, writes work now.
    if (committed && !intake.written.empty()) releaseSync();
    return committed;
  }
  holdSync();
  if (clampCursorToGaps() || cursorUnsaved_) saveSyncCursor();
  return false;
}

bool ChatEngine::applyOpMessage(const std::string& convId, uint64_t opSeq, const std::string& opBytes) {
  v1::MsgOp op;
  if (!op.ParseFromString(opBytes)) return true;
  const std::vector<uint64_t> targets = earlierTargets(op, opSeq);
  switch (op.type()) {
    case v1::OP_RECALL: {
      bool ok = true;
      for (const uint64_t seq : targets) ok = store_->recall(convId, seq, op.operator_id()) && ok;
      return ok;
    }
    case v1::OP_DELETE_BOTH:
      return store_->dropSeqs(convId, targets);
    case v1::OP_EDIT: {
      if (op.seqs().empty() || op.seqs(0) >= opSeq) return true;
      const uint64_t target = op.seqs(0);
      const std::optional<StoredMessage> row = store_->message(convId, target);
      if (!row) return true;
      v1::Message edited;
      if (!edited.ParseFromString(row->body)) return true;
      v1::TextContent content;
      if (op.has_edit() && op.edit().content_case() == v1::Message::kText) content = op.edit().text();
      *edited.mutable_text() = content;
      edited.set_edited(true);
      edited.set_edited_at_ms(op.op_time_ms());
      return store_->edit(convId, target, edited.SerializeAsString(), messageIndexText(edited));
    }
    default:
      return true;  // own-device operations arrive through applyOwnParsed
  }
}

bool ChatEngine::deleteOwnPart(const v1::MsgOp& op, int from, int to) {
  from = std::clamp(from, 0, op.seqs_size());
  to = std::clamp(to, from, op.seqs_size());
  const bool ok = store_->deleteSeqs(op.conv_id(), std::vector<uint64_t>(op.seqs().begin() + from, op.seqs().begin() + to));
  markChanged(op.conv_id());
  return ok;
}

bool ChatEngine::applyOwnParsed(const v1::MsgOp& op, bool raiseVersion, int from) {
  const std::string& convId = op.conv_id();
  bool ok = true;
  if (op.type() == v1::OP_DELETE_SELF) {
    ok = deleteOwnPart(op, from, op.seqs_size());
  } else if (op.type() == v1::OP_CLEAR && !op.seqs().empty()) {
    ok = store_->clearUpTo(convId, op.seqs(0));
  }
  // An operation that could not be applied keeps the version below it, so the next sync
  // brings it again.
  if (ok && raiseVersion) ok = raiseSelfOpVersion(op.op_version());
  markChanged(convId);
  return ok;
}

bool ChatEngine::raiseSelfOpVersion(uint64_t version) {
  if (decimalOrZero(store_->meta(kSelfOpVersionKey)) >= version) return true;
  return store_->setMeta(kSelfOpVersionKey, std::to_string(version));
}

void ChatEngine::onPushMsg(std::string payload) {
  if (!inbound_.empty()) {
    queueInbound(Inbound::Kind::Push, std::move(payload));
    return;
  }
  inbound_.emplace_back().payload = std::move(payload);
  takeInbound();
  askForTurn();
}

void ChatEngine::queueInbound(Inbound::Kind kind, std::string payload, uint64_t requestSeq) {
  // An answer is asked for, one at a time: it always waits its turn.
  if (kind != Inbound::Kind::SyncAnswer && waitingBytes_ + payload.size() > maxWaitingBytes_) {
    leaveToSync(kind, payload);
    return;
  }
  waitingBytes_ += payload.size();
  Inbound& work = inbound_.emplace_back();
  work.kind = kind;
  work.payload = std::move(payload);
  work.requestSeq = requestSeq;
  work.waiting = true;
}

void ChatEngine::leaveToSync(Inbound::Kind kind, std::string_view payload) {
  listener_->onLog("a frame of " + std::to_string(payload.size()) + " bytes came while " +
                   std::to_string(waitingBytes_) + " waited to be stored: left to a sync");
  // Every sync brings the own operations above the stored version; a push's conversations are
  // named up to what it held, new ones too.
  if (kind == Inbound::Kind::Push) {
    v1::PushMsg push;
    if (!parseView(payload, push)) return;
    for (const v1::Message& message : push.messages()) {
      if (message.seq() > kMaxStorableSeq) continue;
      uint64_t& want = extraSyncConvs_[message.conv_id()];
      want = std::max(want, message.seq());
    }
  }
  if (isOnline()) requestSync();
}

void ChatEngine::takeInbound() {
  Inbound& work = inbound_.front();
  if (work.waiting) waitingBytes_ -= work.payload.size();
  work.waiting = false;
  if (work.kind == Inbound::Kind::Push) {
    if (readInbound(work, work.push)) storePushSlice();
    return;
  }
  if (work.kind == Inbound::Kind::OwnOp) {
    if (readInbound(work, work.op)) storeOpPart();
    return;
  }
  Inbound taken = std::move(work);
  inbound_.pop_front();
  // The request was dropped meanwhile: its answer counts for nothing.
  if (taken.requestSeq != syncInFlight_) return;
  onSyncResp(std::move(taken.payload));
}

bool ChatEngine::readInbound(Inbound& work, google::protobuf::MessageLite& into) {
  if (work.read) return true;
  // A long frame is decoded away from this turn when the listener can: what comes after it waits.
  if (decodeAway(work.payload, work.offered, into, work.decodeTicket)) return false;
  const PartReader::Step step = work.reader.next(work.payload, into);
  if (step == PartReader::Step::more) return false;
  std::string().swap(work.payload);
  if (step == PartReader::Step::failed) {
    inbound_.pop_front();
    return false;
  }
  work.read = true;
  return true;
}

void ChatEngine::onInboundDecoded(google::protobuf::MessageLite* decoded) {
  Inbound& work = inbound_.front();
  if (decoded == nullptr) {
    // As a frame read here that does not parse.
    inbound_.pop_front();
  } else {
    if (work.kind == Inbound::Kind::Push) {
      work.push.Swap(static_cast<v1::PushMsg*>(decoded));
    } else {
      work.op.Swap(static_cast<v1::MsgOp*>(decoded));
    }
    work.read = true;
  }
  // Its slices, and what waits behind it, take the turns the host gives.
  askForTurn();
}

void ChatEngine::storePushSlice() {
  const int64_t began = now();
  Inbound& work = inbound_.front();
  const auto& messages = work.push.messages();
  SliceBudget budget(slicePace_);
  int end = work.next;
  while (end < messages.size() && budget.fits(1, messages[end].ByteSizeLong())) ++end;
  Intake intake;
  intake.pushed = true;
  beginIntake();
  for (int i = work.next; i < end; ++i) {
    // Each its own: the stored row takes it over, a long record's megabytes uncopied.
    std::string bytes;
    messages[i].SerializeToString(&bytes);
    acceptParsed(messages[i], std::move(bytes), intake);
  }
  storeRows(intake);
  work.next = end;
  // The listener's calls below may drop what waits, so the push is let go first.
  if (end == messages.size()) inbound_.pop_front();
  const bool written = endIntake(intake);
  noteGaps(intake);
  saveGaps();
  // Acknowledged only what is committed; then the listener hears of it.
  sendPushAcks();
  flushChanged();
  if (intake.syncNeeded && isOnline()) {
    requestSync();
  } else if (written) {
    resyncGaps();
  }
  slicePace_.noteSlice(budget.count, now() - began);
}

void ChatEngine::onOpPush(std::string payload) {
  Inbound& work = inbound_.emplace_back();
  work.kind = Inbound::Kind::OwnOp;
  work.payload = std::move(payload);
  takeInbound();
  askForTurn();
}

void ChatEngine::storeOpPart() {
  const int64_t began = now();
  Inbound& work = inbound_.front();
  const v1::MsgOp& op = work.op;
  // A deletion naming more messages than a slice holds is applied a part per turn; its version
  // rises with its last part, so that one cut off comes again with the next sync.
  const int to = int(std::min<size_t>(size_t(op.seqs_size()), size_t(work.next) + slicePace_.messages()));
  const size_t taken = size_t(std::max(1, to - work.next));
  if (op.type() == v1::OP_DELETE_SELF && to < op.seqs_size()) {
    (void)deleteOwnPart(op, work.next, to);
    work.next = to;
  } else {
    // The listener's calls below may drop what waits, so the operation is let go first.
    const Inbound part = std::move(work);
    inbound_.pop_front();
    applyOwnParsed(part.op, true, part.next);
  }
  flushChanged();
  slicePace_.noteSlice(taken, now() - began);
}

void ChatEngine::sendPushAcks() {
  if (!seqsSeeded_) return;  // nothing taken yet, so nothing to acknowledge
  for (const auto& [convId, seq] : seqs().takeAcks()) {
    v1::PushAck ack;
    ack.set_conv_id(convId);
    ack.set_seq(seq);
    sendFrame(v1::CMD_PUSH_ACK, ack.SerializeAsString(), false);
  }
}

void ChatEngine::onPush(int32_t command, std::string_view payload) {
  switch (command) {
    case v1::CMD_READ_NOTIFY: {
      v1::ReadNotify notify;
      if (!parseView(payload, notify)) break;
      // Stored as a signed number, a larger position would read back negative, then huge.
      if (notify.read_seq() > kMaxStorableSeq) {
        listener_->onLog("dropped a read position " + std::to_string(notify.read_seq()) +
                         " the store cannot hold");
        break;
      }
      store_->saveRead(notify.conv_id(), notify.user_id(), notify.read_seq());
      listener_->onReadUpdated(notify.conv_id(), notify.user_id(), notify.read_seq());
      markChanged(notify.conv_id());
      break;
    }
    case v1::CMD_TYPING: {
      v1::Typing typing;
      if (!parseView(payload, typing)) break;
      listener_->onTyping(typing.conv_id(), typing.user_id());
      break;
    }
    case v1::CMD_PRESENCE: {
      v1::Presence presence;
      if (!parseView(payload, presence)) break;
      listener_->onPresence(presence.user_id(), presence.online(), presence.last_seen_ms());
      break;
    }
    case v1::CMD_NOTIFY: {
      // Its payload too is viewed where it lies: the listener copies what it keeps.
      v1::Notify notify;
      std::string_view body;
      if (!parseViewingField(payload, v1::Notify::kPayloadFieldNumber, notify, body)) break;
      onDeliveredNotify(notify.type(), body);
      listener_->onNotify(notify.type(), body);
      break;
    }
    default:
      break;
  }
  flushChanged();
}

void ChatEngine::onDeliveredNotify(const std::string& type, std::string_view payload) {
  if (type != "delivered") return;
  const std::optional<JsonValue> root = parseJson(payload);
  if (!root) return;
  const std::string convId = root->get("conv_id").stringOr("");
  const std::string userId = root->get("user_id").stringOr("");
  const int64_t seq = root->get("seq").intOr(0);
  if (convId.empty() || userId.empty() || seq <= 0) return;
  store_->saveDelivered(convId, userId, static_cast<uint64_t>(seq));
  markChanged(convId);
}

}  // namespace pellumo
