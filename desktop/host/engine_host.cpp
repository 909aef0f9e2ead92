#include "desktop/host/engine_host.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <google/protobuf/message_lite.h>

#include <limits>
#include <optional>
#include <utility>

#include "core/engine/chat_engine.h"
#include "core/store/local_carry_over.h"
#include "core/store/message_store.h"
#include "desktop/host/account_id.h"
#include "desktop/host/database_check.h"
#include "desktop/host/freed_memory.h"
#include "desktop/host/store_check.h"
#include "desktop/host/thread_pool_job.h"
#include "desktop/host/qt_transport.h"
#include "desktop/host/server_time.h"
#include "desktop/host/wal_checkpoint.h"

namespace pellumo::desktop {

namespace {

constexpr int kIndexFillIntervalMs = 50;
constexpr int64_t kSearchFillRows = 500;
// A step of a few milliseconds: the rows are only read, and the few unsent ones listed. A tick takes
// steps for a few milliseconds, so that the walk ends soon: until it does, every open lists the
// unsent rows again. One step when the file's pages come from the disk.
constexpr int64_t kUnsentFillRows = 5000;
constexpr int kUnsentStepsPerTick = 5;
constexpr qint64 kUnsentTickMs = 6;
// A step of a few milliseconds in a large store.
constexpr int kSearchMergeIntervalMs = 50;
constexpr int kSearchMergePages = 16;
// While messages keep coming, one step every this many ticks.
constexpr int kBusyTicksPerMergeStep = 5;

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

ChatEngine::Config engineConfig(const EngineHostOptions& options) {
  ChatEngine::Config config;
  config.userId = options.userId;
  config.token = options.token;
  config.platform = options.platform;
  config.deviceId = options.deviceId;
  config.model = options.model;
  config.appVersion = options.appVersion;
  config.language = options.language;
  config.mediaDir = options.mediaDir;
  return config;
}

}  // namespace

EngineHost::EngineHost(EngineHostOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      store_(std::make_unique<MessageStore>()),
      clock_(options_.localClock) {
  qRegisterMetaType<std::shared_ptr<const pellumo::ReadMembersResult>>();
  QtTransport::Callbacks callbacks;
  callbacks.opened = [this] {
    if (engine_) engine_->onTransportOpened();
  };
  callbacks.closed = [this] {
    if (engine_) engine_->onTransportClosed();
  };
  callbacks.frame = [this](std::string_view bytes) {
    if (engine_) engine_->onFrame(bytes);
  };
  transport_ = std::make_unique<QtTransport>(options_.webSocketUrl, std::move(callbacks));
  tick_.setInterval(options_.tickIntervalMs);
  connect(&tick_, &QTimer::timeout, this, &EngineHost::onTick);
  indexFill_.setInterval(kIndexFillIntervalMs);
  connect(&indexFill_, &QTimer::timeout, this, [this] {
    if (walCopyAwaited()) return;
    // The unsent rows first: every start reads them. A failed step leaves the walk as far as it
    // got until the next start; their query reads the list the open made meanwhile.
    if (!unsentListed_) {
      QElapsedTimer spent;
      spent.start();
      int filled = 0;
      for (int step = 0; step < kUnsentStepsPerTick && filled == 0 && (step == 0 || spent.elapsed() < kUnsentTickMs);
           ++step) {
        filled = store_->fillUnsentIndex(kUnsentFillRows);
      }
      unsentListed_ = filled != 0;
      return;
    }
    // One step a tick.
    if (store_->fillSearchIndex(kSearchFillRows) != 0) indexFill_.stop();
  });
  searchMerge_.setInterval(kSearchMergeIntervalMs);
  connect(&searchMerge_, &QTimer::timeout, this, [this] {
    if (walCopyAwaited()) return;
    if (store_->changeStamp() != tickStamp_ || !store_->mergeSearchIndex(kSearchMergePages)) searchMerge_.stop();
  });
}

void EngineHost::onTick() {
  if (engine_) engine_->tick();
  const quint64 stamp = store_->changeStamp();
  const bool quiet = stamp == tickStamp_;
  tickStamp_ = stamp;
  if (!engine_ || !store_->searchMergeOwed() || searchMerge_.isActive()) return;
  if (quiet) {
    busyTicks_ = 0;
    searchMerge_.start();
    return;
  }
  // A chat that never falls quiet still has its segments merged, slowly.
  if (++busyTicks_ % kBusyTicksPerMergeStep == 0 && !walCopyAwaited()) (void)store_->mergeSearchIndex(kSearchMergePages);
}

EngineHost::~EngineHost() {
  stopStoreCheck();
  stopWalCopy();
  indexFill_.stop();
  searchMerge_.stop();
  tick_.stop();
  if (engine_) engine_->shutdown();
  engine_.reset();
  retired_.clear();
  transport_->close();
  transport_.reset();
  store_->setFaultHandler({});
  store_->setRecoveryHandler({});
  store_.reset();
}

QString EngineHost::dbPath() const {
  // The id names a folder: anything but digits could point the store elsewhere.
  if (!isAccountId(options_.userId)) return {};
  return fromUtf8(databasePath(options_.dataDir.toStdString(), options_.userId));
}

QString EngineHost::filesDir() const {
  const QString db = dbPath();
  if (db.isEmpty()) return {};
  return QFileInfo(db).absolutePath() + QStringLiteral("/files");
}

bool EngineHost::start() {
  if (engine_) return true;
  const QString path = dbPath();
  if (path.isEmpty()) {
    qWarning("账号编号不合规，不打开本机库");
    return false;
  }
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  if (!openStore(path)) return false;
  // Every statement from now on may find the disk full or the file damaged, whoever runs it.
  store_->setFaultHandler([this](int fault) { onStoreFault(fault); });
  store_->setRecoveryHandler([this] { onStoreRecovered(); });
  // Called from inside a commit, like the fault handler.
  store_->setCheckpointHandler([this] { QMetaObject::invokeMethod(this, [this] { startWalCopy(); }, Qt::QueuedConnection); });
  workHeld_ = false;
  engine_ = std::make_unique<ChatEngine>(engineConfig(options_), store_.get(), transport_.get(), this, &clock_);
  ++engineStarts_;
  if (!networkAvailable_) engine_->setNetworkAvailable(false);
  engine_->start();
  tick_.start();
  unsentListed_ = false;
  indexFill_.start();
  if (!rebuilt_) startStoreCheck();
  return true;
}

void EngineHost::stop() {
  indexFill_.stop();
  searchMerge_.stop();
  tick_.stop();
  shutdownEngine();
  transport_->close();
}

void EngineHost::shutdownEngine() {
  if (!engine_) return;
  engine_->shutdown();
  // stop() may run inside a slot of one of the engine's own signals: free it once that call is over.
  retired_.push_back(std::move(engine_));
  QTimer::singleShot(0, this, [this] { retired_.clear(); });
}

void EngineHost::setNetworkAvailable(bool available) {
  networkAvailable_ = available;
  if (!engine_) return;
  engine_->setNetworkAvailable(available);
  if (available || !engine_) return;
  const ConnectionState state = engine_->connectionState();
  if (state != ConnectionState::connecting && state != ConnectionState::authenticating &&
      state != ConnectionState::online)
    return;
  // close() reports nothing: tell the engine itself, so it waits for the network instead of backing off.
  transport_->close();
  engine_->onTransportClosed();
}

bool EngineHost::openStore(const QString& path) {
  if (openStoreFile(path)) return true;
  if (isDatabaseCorrupt(path) != kDatabaseCorrupt) return false;
  const QString setAside = moveDamagedStoreAside(path);
  if (setAside.isEmpty() || !openStoreFile(path)) return false;
  const int lost = carryOverFrom(setAside);
  // Told once the start is over, when the window listens.
  QMetaObject::invokeMethod(this, [this, lost] { emit storeRebuilt(lost); }, Qt::QueuedConnection);
  return true;
}

// Closes the damaged store and moves its file aside.
QString EngineHost::moveDamagedStoreAside(const QString& path) {
  rebuilt_ = true;
  store_->close();  // so that the file can move
  const QString quarantine = moveDatabaseAside(path);
  if (quarantine.isEmpty()) {
    qWarning("本机库已损坏，但挪不走，本次不重建");
    return {};
  }
  qWarning("本机库已损坏，旧库挪到 %s，重建空库，历史从服务器重新拉", qUtf8Printable(quarantine));
  return quarantine + QLatin1Char('/') + QFileInfo(path).fileName();
}

int EngineHost::carryOverFrom(const QString& setAside) {
  const LocalCarryOver carried =
      carryOverLocalRows(QFile::encodeName(setAside).toStdString(), *store_, ChatEngine::syncStateKeys());
  qWarning("从损坏库带过来草稿 %d 条、未发消息 %d 条、本机设置 %d 条%s", carried.drafts, carried.unsent,
           carried.settings, carried.lost != 0 ? "，有些读不出来" : "");
  return carried.lost;
}

bool EngineHost::openStoreFile(const QString& path) {
  // A large store written before the ordered search index would hold up the start for a minute,
  // and before the unsent rows' index for seconds: both are filled in steps afterwards.
  store_->setSearchFillBudget(0);
  if (store_->open(path.toStdString())) return true;
  qWarning("本机库打开失败：%s", store_->lastError().c_str());
  return false;
}

void EngineHost::onStoreFault(int fault) {
  // Called from inside a store operation: everything waits until that has returned.
  if (fault == kStoreFaultDamaged) {
    if (rebuilt_ || rebuildQueued_) return;
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
      rebuildQueued_ = false;
      qWarning("本机库读写时发现损坏");
      rebuildDamagedStore();
    }, Qt::QueuedConnection);
    return;
  }
  // Told once per state: a full disk fails every write until there is room again.
  if (storageFault_ == fault) return;
  storageFault_ = fault;
  QMetaObject::invokeMethod(this, [this, fault] {
    qWarning("本机库写入失败：%s", store_->lastError().c_str());
    emit storageFailed(fault);
  }, Qt::QueuedConnection);
}

void EngineHost::onStoreRecovered() {
  // Called from inside a store operation too; queued after any failure queued before it, and a
  // failure after it is told again.
  storageFault_ = 0;
  QMetaObject::invokeMethod(this, [this] {
    qInfo("本机库又能写入了");
    emit storageRecovered();
    // What a sync could not store is fetched now, not at the end of its wait.
    if (engine_) engine_->onStoreWritable();
  }, Qt::QueuedConnection);
}

void EngineHost::rebuildDamagedStore() {
  if (rebuilt_ || !engine_) return;
  stopStoreCheck();
  stopWalCopy();
  indexFill_.stop();
  searchMerge_.stop();
  // What the old file holds is asked for again after the move.
  engine_->readStoredSequences();
  const QString path = dbPath();
  const QString setAside = moveDamagedStoreAside(path);
  // Unmoved, it runs on as it was: what can still be read stays readable.
  const bool opened = openStoreFile(path);
  // The copy its work waited for was stopped.
  resumeHeldWork();
  if (setAside.isEmpty()) return;
  const int lost = opened ? carryOverFrom(setAside) : 0;
  engine_->storeReplaced();
  if (opened) {
    emit storeRebuilt(lost);
  } else {
    emit storageFailed(kStoreFaultWrite);
  }
}

void EngineHost::startStoreCheck() {
  if (options_.storeCheckDelayMs < 0) return;
  QTimer::singleShot(options_.storeCheckDelayMs, this, [this] { runStoreCheck(); });
}

bool EngineHost::checkStoreNow() { return runStoreCheck(); }

bool EngineHost::runStoreCheck() {
  if (!engine_ || rebuilt_ || storeCheck_ || storeChecked_) return false;
  storeChecked_ = true;
  auto check = std::make_shared<StoreCheck>(dbPath());
  auto verdict = std::make_shared<std::atomic<int>>(kDatabaseUnjudgeable);
  storeCheck_.reset(QThread::create([check, verdict] { verdict->store(check->run()); }));
  storeCheckRun_ = std::move(check);
  connect(storeCheck_.get(), &QThread::finished, this, [this, verdict] {
    stopStoreCheck();
    // The check's thread read much of the file; its heap keeps what it freed.
    releaseFreedMemorySoon();
    if (verdict->load() == kDatabaseCorrupt) {
      qWarning("本机库检查发现损坏");
      rebuildDamagedStore();
    }
    emit storeCheckEnded();
  });
  storeCheck_->start(QThread::LowestPriority);
  return true;
}

void EngineHost::stopStoreCheck() {
  if (!storeCheck_) return;
  // A quit or a rebuild during the check waits only for SQLite to see the stop.
  storeCheckRun_->stop();
  storeCheck_->wait();
  storeCheck_.reset();
  storeCheckRun_.reset();
}

void EngineHost::startWalCopy() {
  if (walCopyThread_ || !store_->checkpointOwed()) return;
  auto copy = std::make_shared<WalCopy>(dbPath());
  walCopyHeldBack_ = false;
  // The copy's thread ends before the host does: the call is queued to it, or dropped with it.
  copy->setHeldBack([this, weak = std::weak_ptr<WalCopy>(copy)] {
    QMetaObject::invokeMethod(this, [this, weak] {
      if (walCopy_ == nullptr || walCopy_ != weak.lock()) return;
      walCopyHeldBack_ = true;
      resumeHeldWork();
    }, Qt::QueuedConnection);
  });
  walCopyThread_.reset(QThread::create([copy] { (void)copy->run(); }));
  walCopy_ = copy;
  connect(walCopyThread_.get(), &QThread::finished, this, [this, copy] {
    // Stopped: the thread is gone already (and the store may be another file).
    if (walCopy_ != copy) return;
    stopWalCopy();
    // Copied, given up or failed: another copy is asked for what came after it, else the
    // store's own commits copy what is left from now on.
    store_->checkpointCaughtUp(copy->copiedFrames());
    resumeHeldWork();
  });
  walCopyThread_->start(QThread::LowestPriority);
}

void EngineHost::stopWalCopy() {
  if (!walCopyThread_) return;
  walCopy_->stop();
  walCopyThread_->wait();
  walCopyThread_.reset();
  walCopy_.reset();
  walCopyHeldBack_ = false;
}

bool EngineHost::walCopyAwaited() const {
  // A copy a reader's older snapshot holds back may wait long, and the WAL cannot start over
  // before that reader is done anyway.
  return store_->walAwaitsCopy() && !walCopyHeldBack_;
}

void EngineHost::resumeHeldWork() {
  if (!workHeld_) return;
  workHeld_ = false;
  onWorkLeft();
}

// --- EngineListener ---

void EngineHost::onConnectionState(ConnectionState state, const ConnectionInfo& info) {
  if (state == ConnectionState::online && clock_.bestRttMs.load() != std::numeric_limits<int64_t>::max())
    setServerClockOffsetFromEngine(clock_.offsetMs.load());
  emit connectionStateChanged(static_cast<int>(state));
}

void EngineHost::onConversationChanged(const std::string& convId) { emit conversationChanged(fromUtf8(convId)); }

void EngineHost::onSendFailed(const std::string& convId, const std::string& clientMsgId, int32_t code) {
  emit sendFailed(fromUtf8(convId), fromUtf8(clientMsgId), code);
}

void EngineHost::onKickedOut(int32_t reason) { emit kickedOut(reason); }

void EngineHost::onReadUpdated(const std::string& convId, const std::string& userId, uint64_t readSeq) {
  emit readUpdated(fromUtf8(convId), fromUtf8(userId), qulonglong(readSeq));
}

void EngineHost::onNotify(const std::string& type, std::string_view payload) {
  const QString name = fromUtf8(type);
  emit notified(name);
  // The one copy of the payload on its way in: the receivers share it.
  emit notifiedPayload(name, QByteArray(payload.data(), qsizetype(payload.size())));
}

void EngineHost::onLog(const std::string& line) { qWarning("%s", line.c_str()); }

void EngineHost::onWorkLeft() {
  if (workQueued_) return;
  // The copy of the WAL is started (or asked for) on a queued call, and its end resumes the work.
  if (walCopyAwaited()) {
    workHeld_ = true;
    return;
  }
  workQueued_ = true;
  // A zero-delay timer runs after the events already waiting: input, paint and frames come first.
  QTimer::singleShot(0, this, [this] {
    workQueued_ = false;
    if (engine_ && engine_->hasWorkLeft()) engine_->continueWork();
  });
}

void EngineHost::onOpResult(const std::string& convId, const std::string& clientOpId, int32_t code) {
  emit opResult(fromUtf8(convId), fromUtf8(clientOpId), code);
}

void EngineHost::onReadMembersResult(uint64_t queryId, const ReadMembersResult& result, int32_t code) {
  emit readMembersResult(qulonglong(queryId), std::make_shared<const ReadMembersResult>(result), code);
}

namespace {

struct DecodedReadMembers {
  std::shared_ptr<const ReadMembersResult> result;
  bool decoded = false;
};

// Null when the frame did not parse.
using DecodedFrame = std::shared_ptr<google::protobuf::MessageLite>;

}  // namespace

// An answer of a large group is a list of every member: it is decoded (and its parsed frame freed)
// on a worker, and handed on whole; a host gone meanwhile hands on nothing.
void EngineHost::onReadMembersAnswer(uint64_t queryId, ReadMembersResult head, std::string payload) {
  runForReceiver(
      this,
      [head = std::move(head), payload = std::move(payload)]() mutable {
        auto result = std::make_shared<ReadMembersResult>(std::move(head));
        const bool decoded = decodeReadMembers(payload, *result);
        return DecodedReadMembers{std::move(result), decoded};
      },
      [this, queryId](std::optional<DecodedReadMembers> done) {
        if (!done) return;
        emit readMembersResult(qulonglong(queryId), std::move(done->result), done->decoded ? 0 : -1);
      });
}

bool EngineHost::decodeFrame(uint64_t ticket, std::string& payload, const google::protobuf::MessageLite& prototype) {
  std::shared_ptr<google::protobuf::MessageLite> into(prototype.New());
  // Shared with the hand-back, which takes it back when the job was let go unrun; a job that ran
  // frees it on its thread.
  auto held = std::make_shared<std::string>(std::move(payload));
  runForReceiver(
      this,
      [held, into = std::move(into)]() mutable {
        if (!into->ParseFromString(*held)) into.reset();
        std::string().swap(*held);
        return into;
      },
      [this, ticket, held, starts = engineStarts_](std::optional<DecodedFrame> done) {
        if (!engine_ || starts != engineStarts_) return;
        // A decoding its runner let go unrun is read by the engine itself, a part per turn: the
        // engine waits for it, and what came after it with it.
        if (!done) {
          engine_->onFrameLeftUndecoded(ticket, std::move(*held));
          return;
        }
        engine_->onFrameDecoded(ticket, done->get());
      },
      options_.decodeRunner ? options_.decodeRunner : PoolRunner(runInThreadPool));
  return true;
}

}  // namespace pellumo::desktop
