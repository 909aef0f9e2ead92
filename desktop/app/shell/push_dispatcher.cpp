#include "desktop/app/shell/push_dispatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <utility>

#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

constexpr int kOnline = 4;

void run(const PushHooks::Action& action) {
  if (action) action();
}

void run(const PushHooks::PayloadAction& action, const QByteArray& payload) {
  if (action) action(payload);
}

void run(const PushHooks::EveryAction& action, const QString& type, const QByteArray& payload) {
  if (action) action(type, payload);
}

const QSet<QString>& titleEvents() {
  static const QSet<QString> events{QStringLiteral("friend_added"), QStringLiteral("friend_deleted"),
                                    QStringLiteral("friend_changed"), QStringLiteral("group_info_changed"),
                                    QStringLiteral("group_remark_changed")};
  return events;
}

const QSet<QString>& friendRequestEvents() {
  static const QSet<QString> events{QStringLiteral("friend_request"), QStringLiteral("friend_added"),
                                    QStringLiteral("friend_requests_seen")};
  return events;
}

}  // namespace

PushDispatcher::PushDispatcher(const I18n& i18n, QObject* parent) : QObject(parent), i18n_(i18n) {
  owedReload_.setSingleShot(true);
  connect(&owedReload_, &QTimer::timeout, this, [this] {
    // Offline now: the next connection reloads, the spacing being over.
    if (online_) reloadAfterReconnect();
  });
}

void PushDispatcher::attach(EngineHost& host) {
  connect(&host, &EngineHost::notified, this, &PushDispatcher::handlePush);
  connect(&host, &EngineHost::notifiedPayload, this, &PushDispatcher::handlePushPayload);
  connect(&host, &EngineHost::connectionStateChanged, this, &PushDispatcher::onConnectionState);
}

void PushDispatcher::handlePush(const QString& type) {
  if (titleEvents().contains(type)) run(hooks.refreshTitles);
  if (friendRequestEvents().contains(type)) run(hooks.loadFriendRequests);
  if (type == QLatin1String("stickers_changed")) run(hooks.loadStickers);
  if (type == QLatin1String("folders_changed")) run(hooks.loadFolders);
  if (type == QLatin1String("security_changed")) {
    run(hooks.loadProfile);
    run(hooks.reloadDeviceLock);
  }
  if (type == QLatin1String("conv_changed") || type == QLatin1String("chat_lock_changed"))
    run(hooks.refreshConversations);
}

void PushDispatcher::handlePushPayload(const QString& type, const QByteArray& payload) {
  if (type == QLatin1String("wallet_changed")) run(hooks.loadWalletBalance);
  if (type == QLatin1String("cash_order_status")) run(hooks.cashOrderStatus, payload);
  run(hooks.groupCalls, type, payload);
  if (type == QLatin1String("vip_changed")) run(hooks.loadProfile);
  run(hooks.coinStatus, type, payload);
  if (type == QLatin1String("favorites_changed")) run(hooks.favoritesChanged, payload);
  if (type == QLatin1String("conv_changed")) handleConversationChanged(payload);
  if (type == QLatin1String("notes_changed")) run(hooks.notesChanged, payload);
  run(hooks.groupPins, type, payload);
  if (type == QLatin1String("channel_comment_reply")) run(hooks.commentReply, payload);
  run(hooks.moments, type, payload);
  run(hooks.updater, type, payload);
}

void PushDispatcher::handleConversationChanged(const QByteArray& payload) {
  if (!hooks.mainWindowExists || !hooks.mainWindowExists()) return;
  const QJsonObject object = QJsonDocument::fromJson(payload).object();
  const QString convId = object.value(QStringLiteral("conv_id")).toString();
  const QString reason = object.value(QStringLiteral("reason")).toString();
  if (reason == QLatin1String("profile") && hooks.refreshChannelProfile) hooks.refreshChannelProfile(convId);
  const QString key = removalNoticeKey(convId, reason);
  if (key.isEmpty() || convId.isEmpty()) return;
  // A removed or dissolved conversation stays open: its list row carries the notice.
  if (reason == QLatin1String("removed") || reason == QLatin1String("dissolved")) return;
  if (hooks.closeConversation) hooks.closeConversation(convId, i18n_.tr(key));
}

void PushDispatcher::onConnectionState(int state) {
  online_ = state == kOnline;
  if (!online_) return;
  // A service that ends every connection soon after sign-in must not have every list asked for
  // again at each of them.
  if (!std::exchange(reloadedOnce_, true)) {
    reload();
    return;
  }
  if (sinceReload_.isValid() && sinceReload_.elapsed() < reloadSpacingMs_) {
    if (!owedReload_.isActive()) owedReload_.start(int(reloadSpacingMs_ - sinceReload_.elapsed()));
    return;
  }
  reloadAfterReconnect();
}

void PushDispatcher::reloadAfterReconnect() {
  sinceReload_.start();
  reload();
}

void PushDispatcher::reload() {
  owedReload_.stop();
  run(hooks.refreshConversations);
  run(hooks.refreshTitles);
  run(hooks.loadFriendRequests);
  run(hooks.recountMomentNotices);
  run(hooks.syncNotes);
  run(hooks.resetCoinPending);
  run(hooks.fetchPeerRead);
  run(hooks.refreshGroupRoles);
}

QString reminderCaption(const I18n& i18n, const QString& conversationTitle) {
  QString caption = i18n.tr(QStringLiteral("remind.notify_title"));
  if (!conversationTitle.isEmpty()) caption += QStringLiteral(" · ") + conversationTitle;
  return caption;
}

}  // namespace pellumo::desktop
