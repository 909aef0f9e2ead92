#include "desktop/host/engine_host.h"

#include <QDir>
#include <QFileInfo>

#include <limits>
#include <utility>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/host/account_id.h"
#include "desktop/host/database_check.h"
#include "desktop/host/qt_transport.h"
#include "desktop/host/server_time.h"

namespace pellumo::desktop {

namespace {

constexpr int kSearchFillIntervalMs = 50;
constexpr int64_t kSearchFillRows = 500;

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
  qRegisterMetaType<pellumo::ReadMembersResult>();
  QtTransport::Callbacks callbacks;
  callbacks.opened = [this] {
    if (engine_) engine_->onTransportOpened();
  };
  callbacks.closed = [this] {
    if (engine_) engine_->onTransportClosed();
  };
  callbacks.frame = [this](const std::string& bytes) {
    if (engine_) engine_->onFrame(bytes);
  };
  transport_ = std::make_unique<QtTransport>(options_.webSocketUrl, std::move(callbacks));
  tick_.setInterval(options_.tickIntervalMs);
  connect(&tick_, &QTimer::timeout, this, [this] {
    if (engine_) engine_->tick();
  });
  searchFill_.setInterval(kSearchFillIntervalMs);
  connect(&searchFill_, &QTimer::timeout, this, [this] {
    if (store_->fillSearchIndex(kSearchFillRows) != 0) searchFill_.stop();
  });
}

EngineHost::~EngineHost() {
  searchFill_.stop();
  tick_.stop();
  if (engine_) engine_->shutdown();
  engine_.reset();
  retired_.clear();
  transport_->close();
  transport_.reset();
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
  engine_ = std::make_unique<ChatEngine>(engineConfig(options_), store_.get(), transport_.get(), this, &clock_);
  if (!networkAvailable_) engine_->setNetworkAvailable(false);
  engine_->start();
  tick_.start();
  searchFill_.start();
  return true;
}

void EngineHost::stop() {
  searchFill_.stop();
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
  const std::string utf8 = path.toStdString();
  // A large store written before the ordered search index would hold up the start for a minute:
  // the index is filled in steps afterwards.
  store_->setSearchFillBudget(0);
  if (store_->open(utf8)) return true;
  qWarning("本机库打开失败：%s", store_->lastError().c_str());
  if (isDatabaseCorrupt(path) != kDatabaseCorrupt) return false;
  store_ = std::make_unique<MessageStore>();  // closes the old handle so the file can move
  const QString quarantine = moveDatabaseAside(path);
  if (quarantine.isEmpty()) {
    qWarning("本机库已损坏，但挪不走，本次不重建");
    return false;
  }
  qWarning("本机库已损坏，旧库挪到 %s，重建空库，历史从服务器重新拉", qUtf8Printable(quarantine));
  store_->setSearchFillBudget(0);
  return store_->open(utf8);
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

void EngineHost::onNotify(const std::string& type, const std::string& payload) {
  const QString name = fromUtf8(type);
  emit notified(name);
  emit notifiedPayload(name, QByteArray(payload.data(), qsizetype(payload.size())));
}

void EngineHost::onOpResult(const std::string& convId, const std::string& clientOpId, int32_t code) {
  emit opResult(fromUtf8(convId), fromUtf8(clientOpId), code);
}

void EngineHost::onReadMembersResult(uint64_t queryId, const ReadMembersResult& result, int32_t code) {
  emit readMembersResult(qulonglong(queryId), result, code);
}

}  // namespace pellumo::desktop
