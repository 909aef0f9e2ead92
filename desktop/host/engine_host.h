// Runs the signed-in account's chat engine inside the GUI thread and re-emits its events as signals.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_listener.h"
#include "core/engine/read_members_result.h"
#include "core/engine/server_clock.h"
#include "desktop/host/engine_host_options.h"

namespace pellumo {
class ChatEngine;
class MessageStore;
}  // namespace pellumo

// Who read a message, decoded once and shared, never copied: a large group's answer lists as
// many ids as it has members.
Q_DECLARE_METATYPE(std::shared_ptr<const pellumo::ReadMembersResult>)

class QThread;

namespace pellumo::desktop {

class QtTransport;
class StoreCheck;
class WalCopy;

class EngineHost : public QObject, public EngineListener {
  Q_OBJECT
 public:
  explicit EngineHost(EngineHostOptions options, QObject* parent = nullptr);
  ~EngineHost() override;
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // Opens the store (quarantining a corrupt one) and starts the engine; true when it runs.
  // Damage found later, by any statement or by a check of the file after the start, moves the
  // file aside the same way and has the engine fetch the history again, once per start.
  bool start();
  // Shuts the engine down and closes the transport; the store stays open.
  void stop();
  void setNetworkAvailable(bool available);

  // Empty when the user id cannot name an account folder.
  [[nodiscard]] QString dbPath() const;
  [[nodiscard]] QString filesDir() const;
  [[nodiscard]] ChatEngine* engine() const { return engine_.get(); }
  [[nodiscard]] MessageStore* store() const { return store_.get(); }
  [[nodiscard]] const ServerClock& serverClock() const { return clock_; }

  bool openStore(const QString& path);
  // Checks the file for damage now rather than after the start's delay (once per start either
  // way); storeCheckEnded follows. False when no check can start (none to run, one ran or runs).
  bool checkStoreNow();

 signals:
  void connectionStateChanged(int state);
  void conversationChanged(QString convId);
  void sendFailed(QString convId, QString clientMsgId, int code);
  void kickedOut(int reason);
  void opResult(QString convId, QString clientOpId, int code);
  // A successful answer is decoded on a worker first; failures come at once.
  void readMembersResult(qulonglong queryId, std::shared_ptr<const pellumo::ReadMembersResult> result, int code);
  void readUpdated(QString convId, QString userId, qulonglong readSeq);
  void notified(QString type);
  void notifiedPayload(QString type, QByteArray payload);
  // The store could not write: kStoreFaultFull (the disk is full) or kStoreFaultWrite.
  void storageFailed(int fault);
  // After storageFailed, a write reached the file again.
  void storageRecovered();
  // A damaged store was moved aside and replaced by an empty one filled again from the server.
  // What existed only on this computer came over from the old file; `lostLocalRows` names the
  // kinds (LocalRowKind bits) of which some could not be read or kept, 0 when nothing was lost.
  void storeRebuilt(int lostLocalRows);
  // The check of the file for damage has ended (a damaged file has been replaced by then).
  void storeCheckEnded();

 private:
  // EngineListener
  void onConnectionState(ConnectionState state, const ConnectionInfo& info) override;
  void onConversationChanged(const std::string& convId) override;
  void onSendFailed(const std::string& convId, const std::string& clientMsgId, int32_t code) override;
  void onKickedOut(int32_t reason) override;
  void onReadUpdated(const std::string& convId, const std::string& userId, uint64_t readSeq) override;
  void onNotify(const std::string& type, std::string_view payload) override;
  void onOpResult(const std::string& convId, const std::string& clientOpId, int32_t code) override;
  void onReadMembersResult(uint64_t queryId, const ReadMembersResult& result, int32_t code) override;
  void onReadMembersAnswer(uint64_t queryId, ReadMembersResult head, std::string payload) override;
  // Decoded on the thread pool, handed back to the engine that asked on a later turn.
  bool decodeFrame(uint64_t ticket, std::string& payload, const google::protobuf::MessageLite& prototype) override;
  void onLog(const std::string& line) override;
  void onWorkLeft() override;

  void shutdownEngine();
  void onStoreFault(int fault);
  void onStoreRecovered();
  void startStoreCheck();
  bool runStoreCheck();
  void stopStoreCheck();
  void startWalCopy();
  void stopWalCopy();
  // The store awaits the WAL's copy before more of a long write: the engine's next slice, a step of
  // the search index's filling or merging. Else the copy never catches up and the WAL grows.
  [[nodiscard]] bool walCopyAwaited() const;
  // The slice held for it goes on once the copy is over, or held back by a reader.
  void resumeHeldWork();
  void rebuildDamagedStore();
  // The set-aside copy of the database, or empty when it could not be moved.
  QString moveDamagedStoreAside(const QString& path);
  bool openStoreFile(const QString& path);
  // Takes the drafts, unsent messages and settings over from the set-aside copy; the kinds lost.
  int carryOverFrom(const QString& setAside);

  EngineHostOptions options_;
  std::unique_ptr<MessageStore> store_;
  bool networkAvailable_ = true;
  ServerClock clock_;
  std::unique_ptr<QtTransport> transport_;
  std::unique_ptr<ChatEngine> engine_;
  // Counts the engines started: a decoded answer goes back only to the engine that handed it out.
  quint64 engineStarts_ = 0;
  // An engine stopped from inside one of its own calls; freed once that call has returned.
  std::vector<std::unique_ptr<ChatEngine>> retired_;
  QTimer tick_;
  // The engine's next step of work is queued for a later turn of the event loop.
  bool workQueued_ = false;
  // Its next step waits for the WAL's copy (walCopyAwaited()).
  bool workHeld_ = false;
  bool walCopyHeldBack_ = false;  // a reader's older snapshot holds the copy running back
  // Fills the list of unsent rows and the ordered search index of a file written before them, in
  // small steps between events.
  QTimer indexFill_;
  bool unsentListed_ = false;  // complete, or given up until the next start
  // Merges the search indexes' segments in small steps once a tick found no message written
  // since the one before; a write stops it until the next such tick. Busy ticks step rarely.
  QTimer searchMerge_;
  quint64 tickStamp_ = 0;
  int busyTicks_ = 0;
  void onTick();
  bool rebuilt_ = false;  // a damaged store is replaced once per start
  bool rebuildQueued_ = false;
  int storageFault_ = 0;  // the write fault last told, 0 while writes work
  // The check of the file for damage, on its own thread.
  std::unique_ptr<QThread> storeCheck_;
  std::shared_ptr<StoreCheck> storeCheckRun_;
  bool storeChecked_ = false;  // the check ran, or runs, in this start
  // Copies a large write's WAL into the file on its own thread when a reader kept the commit
  // from doing it: a later commit would otherwise do it on the GUI thread.
  std::unique_ptr<QThread> walCopyThread_;
  std::shared_ptr<WalCopy> walCopy_;
};

}  // namespace pellumo::desktop
