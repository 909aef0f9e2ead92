// The end of a desktop session on this platform: logout and `systemctl --user stop` send SIGTERM,
// a terminal SIGINT or SIGHUP. Instead of dying in the middle of a write, the program hears each
// of them as a request on the GUI thread and quits as its own Quit does. The handler only writes
// one byte into a socket pair (async-signal-safe); a socket notifier reads it in the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace pellumo::desktop {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Takes SIGTERM, SIGINT and SIGHUP over from their previous handlers until destroyed. One at a
  // time in a process: a second one stays inactive.
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  [[nodiscard]] bool isActive() const { return notifier_ != nullptr; }

 signals:
  // Once per signal received, on the thread that owns this object.
  void quitRequested(int signalNumber);

 private:
  void drain();
  void restore();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pellumo::desktop
