// What the application controller hands to EngineHost for one signed-in account.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <string>

namespace pellumo::desktop {

struct EngineHostOptions {
  QUrl webSocketUrl;
  QString dataDir;       // root of the account folders
  std::string userId;    // the account; also names its folder, so digits only
  std::string token;
  int platform = 0;
  std::string deviceId;
  std::string model;
  std::string appVersion;
  std::string language;
  std::string mediaDir;  // base of relative local media paths
  int tickIntervalMs = 1000;
  // How long after the start the store's file is checked for damage on a thread of its own;
  // negative: never.
  int storeCheckDelayMs = 2000;
  // The engine's local clock in ms since the epoch; empty selects the system clock.
  std::function<long long()> localClock;
  // Runs the decoding of a long frame (sync answer, push, own operation) away from the GUI thread;
  // empty selects the global thread pool (tests hold the jobs).
  std::function<void(std::function<void()> job)> decodeRunner;
};

}  // namespace pellumo::desktop
