// Follows the system's reachability information; online when the platform has none.
#pragma once

#include <QNetworkInformation>
#include <QObject>

namespace pellumo::desktop {

class NetworkWatch : public QObject {
  Q_OBJECT
 public:
  explicit NetworkWatch(QObject* parent = nullptr);

  [[nodiscard]] bool isOnline() const { return online_; }

  // Handler of the system's reachability changes.
  void onReachabilityChanged(QNetworkInformation::Reachability reachability);

 signals:
  void availabilityChanged(bool available);

 private:
  bool online_ = true;
};

}  // namespace pellumo::desktop
