// The end of a desktop session on this platform: logout and `systemctl --user stop` send SIGTERM,
// a terminal SIGINT or SIGHUP. Instead of dying in the middle of a write, the program hears each
// of them as a request on the GUI thread and quits as its own Quit does. The handler only writes
// one byte into a socket pair (async-signal-safe); a socket notifier reads it in the event loop.
// With limits given, a watchdog thread sees to it that the process ends whatever the GUI thread
// does: when the event loop does not take the request in time (busy for long), or the quit it
// started has not ended the process in time, it ends the process at once. The stores stay
// consistent: SQLite's log keeps every committed write across such an end.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace pellumo::desktop {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // How long, after a signal, the event loop has to take the request, and then the quit to end
  // the process; 0 for either leaves the process to the event loop alone.
  struct Limits {
    int takeMs = 0;
    int finishMs = 0;
  };

  // Takes SIGTERM, SIGINT and SIGHUP over from their previous handlers until destroyed. One at a
  // time in a process: a second one stays inactive.
  explicit QuitSignals(QObject* parent = nullptr);
  QuitSignals(Limits limits, QObject* parent = nullptr);
  // Once a signal came, the watchdog keeps watching the rest of the way out.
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
