/*
 * Feeds reachability values straight into a NetworkWatch and checks the signals it emits and the
 * lines it logs. Only Disconnected counts as offline, and a value that leaves the availability as
 * it was is silent.
 */
#include "desktop/host/network_watch.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/desktop/host/host_test_support.h"

namespace pellumo::desktop {
namespace {

// A global, because a Qt message handler is a plain function pointer and cannot capture a local
// list.
QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message) { g_messages.append(message); }

TEST(NetworkWatch, ReportsOnlyChangesBetweenAvailableAndDisconnected) {
  test::qtApp();
  NetworkWatch watch;
  using R = QNetworkInformation::Reachability;
  watch.onReachabilityChanged(R::Online);  // a known starting point, whatever the system said
  ASSERT_TRUE(watch.isOnline());

  QSignalSpy spy(&watch, &NetworkWatch::availabilityChanged);
  g_messages.clear();
  // Put back before the first ASSERT below, which could otherwise return with the handler still
  // installed.
  const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
  watch.onReachabilityChanged(R::Local);  // still available
  watch.onReachabilityChanged(R::Site);
  watch.onReachabilityChanged(R::Unknown);
  EXPECT_EQ(spy.count(), 0);
  watch.onReachabilityChanged(R::Disconnected);
  watch.onReachabilityChanged(R::Disconnected);
  EXPECT_FALSE(watch.isOnline());
  watch.onReachabilityChanged(R::Online);
  qInstallMessageHandler(previous);

  ASSERT_EQ(spy.count(), 2);
  EXPECT_FALSE(spy.at(0).at(0).toBool());
  EXPECT_TRUE(spy.at(1).at(0).toBool());
  EXPECT_TRUE(watch.isOnline());
  EXPECT_EQ(g_messages, (QStringList{QStringLiteral("系统网络：已断开"), QStringLiteral("系统网络：已恢复")}));
}

}  // namespace
}  // namespace pellumo::desktop
