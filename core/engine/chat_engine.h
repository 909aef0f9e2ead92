#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/backoff.h"
#include "core/engine/connection_actions.h"
#include "core/engine/connection_machine.h"
#include "core/engine/connection_state.h"
#include "core/engine/engine_records.h"
#include "core/engine/forwarding.h"
#include "core/engine/notice_tally.h"
#include "core/engine/part_reader.h"
#include "core/engine/seq_tracker.h"
#include "core/engine/slice_pace.h"
#include "core/proto/protocol.pb.h"
#include "core/store/stored_message.h"

namespace pellumo {

class EngineListener;
class MessageStore;
struct HistoryPage;
class ServerClock;
class Transport;
struct UploadResult;

// The messaging engine of one signed-in account. It speaks the real-time protocol over a
// Transport, keeps the account's MessageStore current and reports through EngineListener.
// It starts no thread and no timer: the host drives it with tick(), continueWork(), the
// transport's three events, reachability and token changes, all on one thread.
class ChatEngine : private ConnectionActions {
 public:
  struct Config {
    std::string userId;
    std::string token;
    int32_t platform = 0;
    std::string deviceId;
    std::string model;
    std::string appVersion;
    std::string language;
    std::string mediaDir;
    // What the frames waiting behind a long push may hold; a push or own operation beyond it is
    // not kept but asked for by a sync, so that a service sending faster than the store writes
    // cannot fill the memory.
    size_t maxWaitingBytes = size_t(64) << 20;
  };

  // Keeps the four pointers for its whole life and owns none of them. An empty id
  // generator selects newClientId.
  ChatEngine(Config&& config, MessageStore* store, Transport* transport, EngineListener* listener,
             ServerClock* clock, std::function<std::string()> idGenerator = {});
  ~ChatEngine() override;
  ChatEngine(const ChatEngine&) = delete;
  ChatEngine& operator=(const ChatEngine&) = delete;

  // --- Lifecycle and transport events, from the host (chat_engine.cpp) ---
  void start();
  void shutdown();
  void setToken(const std::string& token);
  void setNetworkAvailable(bool up);
  void tick();
  void onTransportOpened();
  void onTransportClosed();
  // `bytes` is read where it lies: only what is held past the call is copied, once.
  void onFrame(std::string_view bytes);
  [[nodiscard]] ConnectionState connectionState() const { return connection_.state(); }
  // A long sync answer or push is stored a slice per call, so that the host's other events run
  // between the slices: while work is left, the listener's onWorkLeft asks the host for another
  // call. Pushes and answers that come meanwhile wait behind a push, in the order they came. An own
  // deletion naming more messages than a slice holds is applied the same way, a part per call.
  // A long sync answer, push or own operation the listener decodes elsewhere (decodeFrame) holds
  // what comes after it, with no work left, until it is handed back.
  [[nodiscard]] bool hasWorkLeft() const {
    if (syncAnswer_ != nullptr) return syncAnswer_->decodeTicket == 0;
    return !inbound_.empty() && inbound_.front().decodeTicket == 0;
  }
  void continueWork();
  // The frame the listener took to decode with `ticket`, decoded into the message its prototype
  // made: null when it did not parse. It is stored as one read here would have been, its slices on
  // the turns asked for; it counts for nothing once it was dropped (its connection ended, its
  // request or the store it was for is gone), and the same ticket counts once.
  void onFrameDecoded(uint64_t ticket, google::protobuf::MessageLite* decoded);
  // The frame the listener took with `ticket` was not decoded there after all (its job was let go
  // unrun): its `payload` is read here, a part per turn, as a long frame not handed away is.
  void onFrameLeftUndecoded(uint64_t ticket, std::string payload);

  // --- Text messages (chat_engine_send.cpp) ---
  std::string composeText(const std::string& convId, int32_t convType, const std::string& text,
                          const QuoteRef& quote, const std::vector<std::string>& mentions);
  std::string sendText(const std::string& convId, int32_t convType, const std::string& text);
  bool retry(const std::string& convId, const std::string& clientMsgId);
  bool deleteFailedMessage(const std::string& convId, const std::string& clientMsgId);

  // --- Media messages (chat_engine_media.cpp): stored pointing at the local file, sent once
  // the upload is attached ---
  std::string composeMedia(const std::string& convId, int32_t convType, int32_t msgType, const MediaDraft& draft);
  bool attachUpload(const std::string& convId, const std::string& clientMsgId, const UploadResult& result);
  [[nodiscard]] std::vector<PendingUpload> pendingUploads() const;
  void failMessage(const std::string& convId, const std::string& clientMsgId, int32_t code);

  // --- Cards, notes, locations and any fully built message (chat_engine_compose.cpp).
  // Each returns the new client message id, empty when nothing was stored ---
  std::string sendComposed(v1::Message& message);
  std::string sendCard(const std::string& convId, v1::ConvType convType, const UserCardRef& card);
  std::string sendNote(const std::string& convId, v1::ConvType convType, const NoteRef& note);
  std::string sendLocation(const std::string& convId, v1::ConvType convType, const LocationRef& location);

  // --- Forwarding stored messages (chat_engine_forward.cpp) ---
  std::string forwardOne(const std::string& convId, v1::ConvType convType, const std::string& body);
  ForwardResult forward(const ForwardRequest& request);

  // --- Sync (chat_engine_sync.cpp) ---
  // Conversations the conversation list shows. A sync goes out only for those the engine does not
  // know yet, or whose listed highest sequence lies beyond what it has seen, and names only them:
  // the rest are followed by pushes, and were named by the sync of all at authentication.
  void addSyncConversations(const std::vector<std::string>& convIds);
  // The same with the list's highest sequence of each (0 when it shows none).
  void addListedConversations(const std::vector<std::pair<std::string, uint64_t>>& listed);
  // The store was moved aside and opened empty under the same object: forget what was seen
  // and fetch every conversation known so far again.
  void storeReplaced();
  // The store's metadata keys that record how far it has followed the server: a store filled
  // again from the start must not take them over from the one it replaces.
  [[nodiscard]] static std::vector<std::string> syncStateKeys();
  // A write reached the store's file again after writes had failed: a sync held back by the
  // failure goes out now instead of at the end of its wait.
  void onStoreWritable();

  // --- Read positions and typing (chat_engine_reads.cpp) ---
  void markRead(const std::string& convId, uint64_t readSeq, bool force);
  void sendTyping(const std::string& convId);

  // --- History pages fetched over REST (chat_engine_history.cpp) ---
  // Reads the page (readHistoryPage: `beforeSeq` and `limit` bound what it keeps) and stores it.
  static constexpr size_t kMaxHistoryPage = 500;
  HistoryImport importHistory(const std::string& convId, const std::string& pageText, uint64_t beforeSeq = 0,
                              size_t limit = kMaxHistoryPage);
  // Stores a page read beforehand, maybe on another thread: only the rows it kept are written.
  HistoryImport storeHistory(const std::string& convId, const HistoryPage& page);

  // --- Operations on sequenced messages (chat_engine_ops.cpp); they need the connection
  // and queue nothing ---
  std::string sendOp(v1::OpType type, const std::string& convId, const std::vector<uint64_t>& seqs,
                     const std::string& editText);
  std::string recall(const std::string& convId, uint64_t seq);
  std::string deleteMessages(const std::string& convId, const std::vector<uint64_t>& seqs, bool forBoth);
  std::string edit(const std::string& convId, uint64_t seq, const std::string& text);
  std::string clearHistory(const std::string& convId, uint64_t upToSeq);
  // Returns the query id (the request frame's seq), 0 when nothing was sent.
  uint64_t queryReadMembers(const std::string& convId, uint64_t seq);

  // --- Local store only (chat_engine_ops.cpp) ---
  [[nodiscard]] uint64_t localMaxSeq(const std::string& convId) const;
  // Reads every conversation's highest stored sequence now, if that was not done yet: before the
  // store is replaced, so that the next sync asks for each of them again.
  void readStoredSequences();
  bool clearLocalUpTo(const std::string& convId, uint64_t seq);
  bool clearLocal(const std::string& convId);
  bool wipeLocalHistory();

 private:
  [[nodiscard]] SeqTracker& seqs();

  struct PendingSend {
    std::string convId;
    std::string clientMsgId;
  };
  struct PendingReadQuery {
    std::string convId;
    uint64_t seq = 0;
  };

  // ConnectionActions
  void openTransport() override;
  void closeTransport() override;
  void sendAuth() override;
  void sendHeartbeat() override;
  void onConnectionState(ConnectionState state, const ConnectionInfo& info) override;

  [[nodiscard]] int64_t now() const;
  // Forgets every request of the ended connection; operations and queries are reported lost.
  void dropOutstanding();
  // After the connection machine closed the transport itself (time-outs, refused
  // authentication, kick-out), when no closed event will follow.
  void settleClosedByMachine();
  [[nodiscard]] bool isOnline() const { return connection_.state() == ConnectionState::online; }

  // Frame exchange (chat_engine.cpp)
  uint64_t sendFrame(int32_t command, const std::string& payload, bool track);
  uint64_t sendTracked(int32_t command, const std::string& payload);
  void onResponse(int32_t command, uint64_t seq, int32_t code, std::string_view payload);
  void onAuthResponse(int32_t code, std::string_view payload);

  // Sending (chat_engine_send.cpp)
  bool sendPending(const StoredMessage& row);
  void resendPending();
  void onSendAck(uint64_t seq, int32_t code, std::string_view payload);

  // What one inbound handling did with the messages it took: which were written, which not.
  struct Intake {
    std::vector<StoredMessage> rows;  // plain messages waiting to be stored together
    std::vector<std::pair<std::string, uint64_t>> written;
    std::vector<std::pair<std::string, uint64_t>> unwritten;
    bool pushed = false;       // a push: a sequence far beyond the highest seen is left to a sync
    bool syncNeeded = false;   // such a sequence was left
    NoticeTally notices;
    void note(const std::string& convId, uint64_t seq, bool ok);
  };

  // Counts what a slice takes, however long the service made a frame: its first entry always,
  // then as many as stay within the pace's bounds.
  struct SliceBudget {
    explicit SliceBudget(const SlicePace& pace) : most(pace.messages()), mostBytes(pace.bytes()) {}
    size_t most;
    size_t mostBytes;
    size_t count = 0;
    size_t bytes = 0;
    [[nodiscard]] bool fits(size_t weight, size_t size);
  };

  // A frame that waits behind a push still being stored, or that push itself.
  struct Inbound {
    enum class Kind { Push, OwnOp, SyncAnswer };
    Kind kind = Kind::Push;
    std::string payload;      // read when its turn comes, a part per turn when long
    uint64_t requestSeq = 0;  // of a sync answer: the request it answers, still in flight
    bool waiting = false;     // its payload counts in waitingBytes_ until its reading begins
    // While the listener decodes it: the ticket it was handed with, 0 otherwise.
    uint64_t decodeTicket = 0;
    bool offered = false;  // to the listener to decode, once
    PartReader reader;
    bool read = false;        // parsed into `push` or `op`, its payload let go
    v1::PushMsg push;
    v1::MsgOp op;
    int next = 0;  // the push's first message not stored yet, or the operation's first sequence not applied
  };

  // A sync answer being stored a slice at a time: its messages, then its operations.
  struct SyncAnswer {
    uint64_t requestSeq = 0;  // the request it answers, still in flight
    // Read into `response` a part per turn when long, then let go.
    std::string payload;
    PartReader reader;
    bool read = false;
    // While the listener decodes it: the ticket it was handed with, 0 otherwise.
    uint64_t decodeTicket = 0;
    bool offered = false;  // to the listener to decode, once
    v1::SyncResp response;
    int nextMessage = 0;
    int nextOp = 0;
    int nextOpSeq = 0;    // of the operation at nextOp, the messages applied by earlier slices
    bool written = true;  // every slice so far was written
    // The highest version of the operations applied by slices before the last: raised with the
    // last, so that an answer cut off brings every operation again, in whatever order it came.
    uint64_t opVersion = 0;
    // What the stored slices held: per conversation the highest storable sequence, and the
    // conversations written (in order, each run of one named once).
    std::map<std::string, uint64_t> highest;
    std::vector<std::pair<std::string, uint64_t>> writtenConvs;
  };

  // Sync (chat_engine_sync.cpp)
  // Sends a sync request unless one is in flight (it is then asked again after its answer) or
  // syncs are held back while the store cannot write (it then goes out when the wait is over).
  void requestSync();
  // Sends nothing when no conversation is left to ask for and no sync of all is due.
  void sendSync();
  // An answer or push could not be stored: syncs wait, longer after each failure.
  void holdSync();
  // Writes work: syncs go out as they come again.
  void releaseSync();
  // Keeps the request in flight until the answer's last slice is stored.
  void onSyncResp(std::string payload);
  // Hands a payload longer than a part to the listener to decode elsewhere, unless it was `offered`
  // already: true when the listener took it, `ticket` then naming it.
  [[nodiscard]] bool decodeAway(std::string& payload, bool& offered, const google::protobuf::MessageLite& prototype,
                                uint64_t& ticket);
  // A long answer decoded away is back: its slices follow.
  void onSyncAnswerDecoded(v1::SyncResp* response);
  // The push or own operation first in line, decoded away, is back.
  void onInboundDecoded(google::protobuf::MessageLite* decoded);
  // Reads the next part of a long answer, else stores its next slice; after its last, the sync
  // ends as the answer says. An answer that does not parse ends the sync as failed.
  void storeSyncSlice();
  // The answer's last slice is stored: the request is over.
  void endSyncAnswer(const SyncAnswer& answer);
  // The request in flight counts for nothing any more, and so does what is left of its answer.
  void forgetSyncRequest();
  // The connection or the store the work left was for is gone: the pushes not stored yet and the
  // answer of the request in flight count for nothing; the sync after it asks for them again.
  void dropWorkLeft();
  // Asks the host for another turn while work is left.
  void askForTurn();
  // An error answer, or none that can be read: asked again by the ticks after a growing wait.
  void onSyncFailed();
  // Whether a listed conversation wants a sync of its own.
  [[nodiscard]] bool listedNeedsSync(const std::string& convId, uint64_t listedSeq);
  // Whether every message of the conversation up to `seq` is held.
  [[nodiscard]] bool holds(const std::string& convId, uint64_t seq);
  // A request that got no usable answer: what it named is asked for again by the next one.
  void requeueUnansweredSync();
  void loadSyncCursor();
  bool saveSyncCursor();
  // `highest`: per conversation, the highest sequence the answer brought.
  void updateSyncCursor(const std::map<std::string, uint64_t>& highest, bool more);
  // With the first slice of an answer stored in slices: the cursor stays below everything the
  // answer brings until its last slice, so that what an interrupted answer did not store, in
  // whatever order it came, is asked for again, after a restart too.
  void holdCursorAtRequest(const v1::SyncResp& response);
  // Keeps every cursor entry below the first message not yet stored of its conversation.
  bool clampCursorToGaps();
  // Asks again for what could not be stored, once writes work again.
  void resyncGaps();
  // Each conversation a page named is held up to the highest sequence the page carried of it.
  void settleAnswered(const std::map<std::string, uint64_t>& highest);
  // Conversations of an intake whose messages skipped sequences: asked for from below the first
  // one missing, after a wait.
  void noteGaps(const Intake& intake);
  void noteGap(const std::string& convId);
  // After a sync's last page: what is still missing is asked for again after a wait, a few times.
  void recheckBehind();
  // The next retry of what a sync did not bring, unless one is due already.
  void scheduleRetry();
  void retryBehind();
  // The gaps, kept in the store so that a restart asks for them too.
  void loadGaps();
  void saveGaps();
  void applySavedGaps();

  // Read reports (chat_engine_reads.cpp)
  void flushReadReports();

  // Receiving (chat_engine_receive.cpp)
  void markChanged(const std::string& convId);
  void flushChanged();
  bool acceptMessage(const std::string& bytes);
  // Takes a message the tracker finds new. Plain messages wait in the intake's rows and are
  // stored together by storeRows, which runs before any other store write of the loop. A
  // sequence the store cannot hold is dropped.
  bool acceptParsed(const v1::Message& message, std::string bytes, Intake& intake);
  void storeRows(Intake& intake);
  // The writes of one handling form one batch. Ending it marks what was committed as seen
  // (to be acknowledged) and keeps the sync below whatever was not.
  void beginIntake();
  // `refetched`: the gaps the sync request that this handling answers asked for again.
  bool endIntake(Intake& intake, const std::map<std::string, uint64_t>* refetched = nullptr);
  // `opSeq`: the sequence of the message that carries the operation.
  bool applyOpMessage(const std::string& convId, uint64_t opSeq, const std::string& opBytes);
  // `raiseVersion` false: the own operation version is left for the caller to raise. `from`: the
  // messages the operation names before it were applied already, by earlier parts.
  bool applyOwnParsed(const v1::MsgOp& op, bool raiseVersion = true, int from = 0);
  // Deletes the messages [from, to) of an own deletion: a part of it.
  bool deleteOwnPart(const v1::MsgOp& op, int from, int to);
  // Applies the next part of the own operation first in line, and lets it go after its last.
  void storeOpPart();
  bool raiseSelfOpVersion(uint64_t version);
  void onPushMsg(std::string payload);
  // Stores the next slice of the push first in line, and lets it go after its last.
  void storePushSlice();
  // The next step of what waits in line: a slice of a push, an own operation or a sync answer.
  void takeInbound();
  // Reads the frame first in line, a part per turn when long: true once it is read whole; false
  // while parts are left, or when it does not parse (the frame let go).
  [[nodiscard]] bool readInbound(Inbound& work, google::protobuf::MessageLite& into);
  void queueInbound(Inbound::Kind kind, std::string payload, uint64_t requestSeq = 0);
  // A push or own operation that finds no room behind a long push: what it holds is asked for by
  // a sync instead.
  void leaveToSync(Inbound::Kind kind, std::string_view payload);
  void onOpPush(std::string payload);
  void onPush(int32_t command, std::string_view payload);
  void sendPushAcks();
  void onDeliveredNotify(const std::string& type, std::string_view payload);

  // Operation and read-member answers (chat_engine_ops.cpp)
  void onOpAck(uint64_t seq, int32_t code, std::string_view payload);
  void onReadMembersResp(uint64_t queryId, int32_t code, std::string_view payload);
  void failPendingOps();
  void failPendingReadQueries();

  std::string userId_;
  std::string token_;
  int32_t platform_;
  std::string deviceId_;
  std::string model_;
  std::string appVersion_;
  std::string language_;
  std::string mediaDir_;
  MessageStore* store_;
  Transport* transport_;
  EngineListener* listener_;
  ServerClock* clock_;
  std::function<std::string()> idGenerator_;
  ConnectionMachine connection_;
  // Seeded from the store on first use (seqs()): reading every conversation's highest
  // sequence takes a long while in a large store, and nothing needs it before a sync or a push.
  SeqTracker seqTracker_;
  bool seqsSeeded_ = false;
  uint64_t nextFrameSeq_ = 1;
  int64_t authSentAtMs_ = 0;
  std::map<uint64_t, int32_t> pendingRequests_;
  std::map<uint64_t, PendingSend> pendingSends_;
  std::map<uint64_t, std::string> pendingOps_;
  std::map<uint64_t, PendingReadQuery> pendingReadQueries_;
  std::vector<std::string> changedConvs_;
  // Conversations the next sync names even when nothing of them is stored, each with the sequence
  // it should bring them to (0: none in particular); held until it goes out. One whose sequence
  // has arrived meanwhile is left out.
  std::map<std::string, uint64_t> extraSyncConvs_;
  // The next sync names every known conversation: from authentication (or a replaced store) until
  // such a sync has had its last page. Otherwise a sync names only what asked for it.
  bool fullSyncDue_ = true;
  bool lastSyncWasFull_ = false;
  // Conversations a sync should bring up to a sequence: one the list shows beyond what is held, or
  // one seen past a gap. Asked for again with a growing wait while a sync's last page leaves them
  // behind, a few times; then a gap counts as filled, and a listed sequence waits for a higher one.
  struct Behind {
    uint64_t want = 0;
    int asks = 0;          // last pages that left it behind
    bool waiting = false;  // named again by the next retry
  };
  std::map<std::string, Behind> behind_;
  Backoff syncRetry_;
  int64_t syncRetryAtMs_ = 0;  // 0: no retry due
  // The gaps as last written to the store.
  std::map<std::string, uint64_t> gapsSaved_;
  std::map<std::string, uint64_t> syncCursor_;
  // The first sequence per conversation that was taken but could not be stored; messages
  // from there on are not counted as seen until a sync has fetched them again.
  std::map<std::string, uint64_t> unstored_;
  // The gaps the sync request in flight asks for again.
  std::map<std::string, uint64_t> gapsAsked_;
  bool cursorUnsaved_ = false;
  // While the store cannot write, syncs wait until this time (0: no wait); each failure waits
  // longer, as after failed connection attempts, and a sync asked for meanwhile is owed until then.
  Backoff storeBackoff_;
  int64_t syncHeldUntilMs_ = 0;
  bool syncOwed_ = false;
  std::map<std::string, uint64_t> lastSyncRequest_;
  uint64_t syncInFlight_ = 0;
  bool resyncPending_ = false;
  // The answer to the request in flight while slices of it are left to store.
  std::unique_ptr<SyncAnswer> syncAnswer_;
  // The last ticket a long frame was handed to the listener with.
  uint64_t lastDecodeTicket_ = 0;
  // A push being stored in slices first, then what came after it, each stored once in order.
  std::deque<Inbound> inbound_;
  // The bounds of the next slice, from how long the last ones took.
  SlicePace slicePace_;
  // The payloads waiting in inbound_ and not read yet, and the most they may hold.
  size_t waitingBytes_ = 0;
  size_t maxWaitingBytes_;
  std::map<std::string, int64_t> lastTypingMs_;
  std::map<std::string, uint64_t> deferredReads_;
  bool closedByMachine_ = false;
};

}  // namespace pellumo
