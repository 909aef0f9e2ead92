// Quitting or logging out during a call ends the call first, while the event loop still runs: the
// hang-up (or the group call's leave) goes out and what was asked waits for the server's answers,
// a short while at most. Left to the account's teardown, the requests would never leave: at quit
// that teardown comes only after the event loop has ended, and a logout ends the session the
// hang-up needs.
#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

namespace pellumo::desktop {

class HangUpFirst : public QObject {
  Q_OBJECT

 public:
  // Ends every call there is and runs its argument once the server answered all of it; false, its
  // argument dropped, when there was no call.
  using EndCalls = std::function<bool(std::function<void()> answered)>;

  // How long at most an action waits for the answers.
  static constexpr int kWaitMs = 2000;

  explicit HangUpFirst(EndCalls endCalls, int waitMs = kWaitMs, QObject* parent = nullptr);

  // False when no call is up and none is being ended: the caller goes on now. Otherwise the calls
  // are ended (unless they are already) and `action` runs on a later turn of the event loop, once
  // the server answered or the wait is over; the caller stops.
  [[nodiscard]] bool deferUntilHungUp(std::function<void()> action);
  [[nodiscard]] bool waiting() const { return waiting_; }

 private:
  void finish(quint64 round);

  EndCalls endCalls_;
  QTimer limit_;
  quint64 round_ = 0;
  bool waiting_ = false;
  QList<std::function<void()>> actions_;
};

}  // namespace pellumo::desktop
