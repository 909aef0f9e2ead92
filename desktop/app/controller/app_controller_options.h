// What the program entry hands the application controller.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

#include "desktop/startup/device_descriptor.h"

namespace pellumo::desktop {

struct AppControllerOptions {
  QUrl apiUrl;                // base URL of the REST server
  QUrl wsUrl;                 // WebSocket endpoint of the chat engine
  QString dataDir;            // the data folder
  DeviceDescriptor device;    // every login flow gets its own copy
  bool loginStart = false;    // started by the launch-at-login entry: no window until asked for
  bool trayMode = true;       // keep running beside a tray icon, when the system shows one
  bool enableUpdater = false;
  bool watchNetwork = true;
  int storeCheckDelayMs = 2000;  // the account's store checked for damage this long after it opened; < 0: never
  // The chat engine's clock, in ms since the epoch; empty: the system's. Tests move it to pass waits.
  std::function<long long()> engineClock;
};

}  // namespace pellumo::desktop
