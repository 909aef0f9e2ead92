/*
 * Runs the real application controller inside the calling process against a local peer that
 * answers by "METHOD /path". Answers are registered first; signIn() then stores a session, builds
 * the controller on it and pumps events until the main window is there and the engine is online,
 * and signOut() takes it down again. The peer's list of requests and the finished replies counted
 * in answered_ are two sides of one tally, which waitAnswered() compares. The peer shares the
 * program's thread, so a wait has to keep the event loop turning.
 */
#include "tests/desktop/app/bulk/bulk_account.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/startup/startup_resources.h"
#include "desktop/ui/theme_controller.h"
#include "tests/desktop/app/fit/fit_account.h"

namespace pellumo::desktop::test {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

namespace {

// Access runs out after 3,600,000 ms, an hour, and refresh after 86,400,000 ms, a day, both
// counted from the construction of the account, since the text is built once and stored.
QByteArray tokens() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  return QStringLiteral(R"({"access_token":"a2","refresh_token":"r2","access_expire_ms":%1,"refresh_expire_ms":%2})")
      .arg(now + 3'600'000)
      .arg(now + 86'400'000)
      .toUtf8();
}

}  // namespace

BulkAccount::BulkAccount() : replies_(fitAccountReplies(fitNamesAsMostHaveThem())) {
  QSettings().clear();
  // The checks stop at the first failure, so the peer is not started without a valid directory,
  // and signIn() then returns false.
  ready_ = dir_.isValid() && peer.start() && i18n_.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
  credentials_ = std::make_unique<CredentialStore>(QStringLiteral("com.pellumo.desktop"),
                                                   dir_.filePath(QStringLiteral("credentials")), true);
  replies_.insert("POST /v1/auth/refresh", tokens());
  replies_.insert("POST /v1/auth/logout", "null");
  peer.setHandler([this](const PeerRequest& request) {
    const QByteArray key = request.method + ' ' + request.path;
    // A responder wins over a wrapped answer, and both win over the plain replies, whatever order
    // they were registered in; a path that nobody registered gets a successful "{}".
    if (const auto responder = responders_.constFind(key); responder != responders_.constEnd()) return (*responder)(request);
    if (const auto built = enveloped_.constFind(key); built != enveloped_.constEnd()) return *built;
    return PeerResponse::envelope(0, replies_.value(key, "{}"));
  });
}

BulkAccount::~BulkAccount() {
  // The controller goes first, so that settings written on its way down are cleared as well.
  signOut();
  QSettings().clear();
}

void BulkAccount::answer(const QByteArray& methodAndPath, const QByteArray& data) {
  replies_.insert(methodAndPath, data);
  // A long answer is wrapped once, here: the peer shares the program's thread, and wrapping megabytes
  // as it is asked would count as the program's turn.
  enveloped_.insert(methodAndPath, PeerResponse::envelope(0, data));
}

void BulkAccount::respond(const QByteArray& methodAndPath, Responder responder) {
  responders_.insert(methodAndPath, std::move(responder));
}

bool BulkAccount::signIn() {
  if (!ready_) return false;
  Session session;
  session.user_id = QStringLiteral("10001");
  session.nickname = fitNamesAsMostHaveThem().self;
  session.access_token = QStringLiteral("a");
  session.refresh_token = QStringLiteral("r");
  session.access_expire_ms = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
  session.refresh_expire_ms = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
  if (!saveSession(*credentials_, session)) return false;
  AppControllerOptions options;
  options.apiUrl = QUrl(peer.httpUrl());
  options.wsUrl = QUrl(peer.wsUrl());
  options.dataDir = dir_.filePath(QStringLiteral("data"));
  options.device.platform = 4;
  options.device.device_id = QStringLiteral("device-1");
  options.device.model = QStringLiteral("Test Machine");
  options.device.app_version = QStringLiteral("0.1.16");
  options.device.language = QStringLiteral("en");
  options.trayMode = true;
  options.enableUpdater = false;
  options.watchNetwork = false;
  if (withResources_) {
    // As the program's entry: the resources first, on a client of their own, the controller after.
    theme_ = std::make_unique<ThemeController>();
    startupApi_ = std::make_unique<ApiClient>(options.apiUrl, 15000);
    resources_ = std::make_unique<StartupResources>(options.dataDir, options.apiUrl, options.device.device_id, *startupApi_,
                                                    i18n_, *theme_, StartupResources::StickerCatalogSink{}, signer.keys());
    countAnswersOf(startupApi_.get());
  }
  controller_ = std::make_unique<AppController>(options, *credentials_, i18n_);
  if (resources_) controller_->setRemoteConfig(&resources_->remoteConfig());
  bool entered = false;
  // Connected before start(), so an emission during start() is not missed.
  QObject::connect(controller_.get(), &AppController::enteredMain, [this, &entered] {
    entered = true;
    if (this->entered) this->entered();
  });
  countAnswersOf(&controller_->api());
  controller_->start();
  if (resources_) resources_->start();
  // Two waits of up to 15 seconds each. The account and its engine may not exist yet in the early
  // turns, hence the null tests.
  return TestPeer::waitFor([&] { return entered; }, 15000) && TestPeer::waitFor([this] {
           Account* account = controller_->account();
           return account != nullptr && account->engineHost()->engine() != nullptr &&
                  account->engineHost()->engine()->connectionState() == ConnectionState::online;
         }, 15000);
}

void BulkAccount::signOut() {
  // The controller was given a pointer to the resources' remote configuration, and the resources
  // were given references to the client and the theme, so users go before what they use. Deletions
  // posted meanwhile are carried out at once, without waiting for an event loop.
  controller_.reset();
  resources_.reset();
  startupApi_.reset();
  theme_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

MainWindow* BulkAccount::window() const { return controller_ ? controller_->mainWindow() : nullptr; }

void BulkAccount::countAnswer(const QByteArray& path) { ++answered_[path]; }

// The finished signal comes for failed replies too, so an error counts as read. The client must
// have its access manager as a child object; otherwise nothing is counted for it.
void BulkAccount::countAnswersOf(QObject* client) {
  if (auto* manager = client->findChild<QNetworkAccessManager*>()) {
    QObject::connect(manager, &QNetworkAccessManager::finished, manager,
                     [this](QNetworkReply* reply) { countAnswer(reply->url().path().toUtf8()); });
  }
}

// Both sums run from the account's construction, so requests made before the call count too. With
// three asked and three read, unchanged for 400 ms, it returns true; paths that were not asked for
// end in false at the timeout.
bool BulkAccount::waitAnswered(const QList<QByteArray>& paths, int quietMs, int timeoutMs) {
  // Requests the peer received for the paths, and answers the program read for them.
  const auto counts = [&] {
    int asked = 0;
    int read = 0;
    for (const QByteArray& prefix : paths) {
      asked += requestsTo(prefix);
      for (auto it = answered_.cbegin(); it != answered_.cend(); ++it) read += it.key().startsWith(prefix) ? it.value() : 0;
    }
    return std::make_pair(asked, read);
  };
  QElapsedTimer clock;
  clock.start();
  QElapsedTimer quiet;
  quiet.start();
  std::pair<int, int> last{-1, -1};
  while (clock.elapsed() < timeoutMs) {
    settle(20);
    const auto now = counts();
    if (now != last) {
      last = now;
      quiet.restart();
      continue;
    }
    if (now.first > 0 && now.second >= now.first && quiet.elapsed() >= quietMs) return true;
  }
  return false;
}

int BulkAccount::requestsTo(const QByteArray& prefix) const {
  int count = 0;
  for (const PeerRequest& request : peer.requests()) count += request.path.startsWith(prefix);
  return count;
}

int BulkAccount::userLookups() const {
  int count = 0;
  for (const PeerRequest& request : peer.requests()) {
    if (request.method != "GET" || !request.path.startsWith("/v1/users/")) continue;
    // "/v1/users/" is ten characters long: "/v1/users/30000001" leaves an id and counts, while
    // "/v1/users/me/devices" leaves a slash and does not.
    const QByteArray id = request.path.mid(10);
    count += !id.isEmpty() && !id.contains('/') && id != "me" && id != "search";
  }
  return count;
}

void BulkAccount::settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  // Runs at least one turn, even for 0 ms. Deferred deletions are sent by hand because
  // processEvents() leaves them pending.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } while (clock.elapsed() < ms);
}

}  // namespace pellumo::desktop::test
