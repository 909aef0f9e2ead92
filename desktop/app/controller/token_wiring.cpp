/*
 * Gives the account a TokenKeeper and connects both of its sides. A request from the REST client
 * or a refused engine connection becomes requestRefresh, and the keeper answers with refreshed,
 * refreshFailed or expired. Success spreads the new token and then releases the waiting uploads,
 * while failure ends those uploads. Expiry is passed on to the neighbour in a later turn of the
 * event loop.
 */
#include "desktop/app/controller/token_wiring.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

#include "core/engine/chat_engine.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/login_info.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"

namespace pellumo::desktop {

namespace {

// The engine's state when the service refused its token.
constexpr int kAuthExpiredState = 6;

}  // namespace

TokenWiring::TokenWiring(Account& account, Neighbours neighbours)
    : account_(account), neighbours_(std::move(neighbours)) {
  const AppControllerOptions& options = account_.options();
  account_.setTokenKeeper(std::make_unique<TokenKeeper>(account_.api(), account_.credentialStore(), account_.session(),
                                                        options.device.device_id));
  TokenKeeper* keeper = account_.tokenKeeper();
  // The keeper is looked up at each call, because the account can drop it while the client lives
  // on.
  account_.api().setTokenRefresher([this] {
    if (account_.tokenKeeper()) account_.tokenKeeper()->requestRefresh();
  });
  if (EngineHost* host = account_.engineHost()) {
    // With the keeper as context, Qt cuts this connection when the keeper is deleted, so the
    // captured pointer is not used afterwards.
    connect(host, &EngineHost::connectionStateChanged, keeper, [keeper](int state) {
      if (state == kAuthExpiredState) keeper->requestRefresh();
    });
  }
  connect(keeper, &TokenKeeper::refreshed, this, &TokenWiring::onRefreshed);
  connect(keeper, &TokenKeeper::refreshFailed, this, [this](bool networkError) {
    if (account_.chatBinder()) account_.chatBinder()->failHeldUploads(networkError);
  });
  QPointer<TokenKeeper> weakKeeper(keeper);
  connect(keeper, &TokenKeeper::expired, this, [this, weakKeeper](const QString& reasonKey) {
    // Leaving the account deletes the keeper: act once its signal has returned.
    QMetaObject::invokeMethod(
        this,
        [this, weakKeeper, reasonKey] {
          if (weakKeeper && neighbours_.expired) neighbours_.expired(reasonKey);
        },
        Qt::QueuedConnection);
  });
}

TokenWiring::~TokenWiring() {
  // The refresher captures this object, so it is taken from the client before the keeper and this
  // object go.
  account_.api().setTokenRefresher({});
  account_.dropTokenKeeper();
}

// The order matters: the uploader has the new token before the held uploads are flushed at the
// end, or they would start with the old one. Each holder is optional and skipped when absent.
void TokenWiring::onRefreshed(const QString& accessToken) {
  const std::string token = accessToken.toStdString();
  if (EngineHost* host = account_.engineHost(); host && host->engine()) host->engine()->setToken(token);
  if (account_.uploader()) account_.uploader()->setAccessToken(token);
  if (account_.downloader()) account_.downloader()->setAccessToken(token);
  if (neighbours_.renewed) neighbours_.renewed(accessToken);
  if (account_.chatBinder()) account_.chatBinder()->flushQueuedUploads();
}

}  // namespace pellumo::desktop
