/*
 * Reduces the system's reachability states to one online flag, read once at construction and then
 * updated by a signal that listeners hear only when the flag flips.
 */
#include "desktop/host/network_watch.h"

#include <QtGlobal>

namespace pellumo::desktop {

NetworkWatch::NetworkWatch(QObject* parent) : QObject(parent) {
  if (QNetworkInformation::instance() == nullptr)
    QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  QNetworkInformation* info = QNetworkInformation::instance();
  if (info == nullptr || !info->supports(QNetworkInformation::Feature::Reachability)) {
    qInfo("系统不支持网络通断监听，按一直有网处理");
    return;
  }
  // Every state but Disconnected counts as online, Unknown included.
  online_ = info->reachability() != QNetworkInformation::Reachability::Disconnected;
  connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkWatch::onReachabilityChanged);
}

void NetworkWatch::onReachabilityChanged(QNetworkInformation::Reachability reachability) {
  const bool available = reachability != QNetworkInformation::Reachability::Disconnected;
  // Several states map to one flag: a change from Online to Local emits nothing.
  if (available == online_) return;
  online_ = available;
  qInfo("系统网络：%s", available ? "已恢复" : "已断开");
  emit availabilityChanged(available);
}

}  // namespace pellumo::desktop
