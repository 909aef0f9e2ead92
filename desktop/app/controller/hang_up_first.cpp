#include "desktop/app/controller/hang_up_first.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace pellumo::desktop {

HangUpFirst::HangUpFirst(EndCalls endCalls, int waitMs, QObject* parent)
    : QObject(parent), endCalls_(std::move(endCalls)) {
  limit_.setSingleShot(true);
  limit_.setInterval(waitMs);
  connect(&limit_, &QTimer::timeout, this, [this] { finish(round_); });
}

bool HangUpFirst::deferUntilHungUp(std::function<void()> action) {
  if (waiting_) {
    actions_.append(std::move(action));
    return true;
  }
  const quint64 round = ++round_;
  waiting_ = true;
  actions_.append(std::move(action));
  limit_.start();
  QPointer<HangUpFirst> self(this);
  if (endCalls_ && endCalls_([self, round] {
        if (self) self->finish(round);
      }))
    return true;
  waiting_ = false;
  limit_.stop();
  actions_.clear();
  return false;
}

void HangUpFirst::finish(quint64 round) {
  if (!waiting_ || round != round_) return;
  waiting_ = false;
  limit_.stop();
  // On a later turn: the answer's own handling ends first, and an action that quits never runs
  // inside the quit it held back.
  QMetaObject::invokeMethod(
      this,
      [actions = std::exchange(actions_, {})] {
        for (const std::function<void()>& action : actions) action();
      },
      Qt::QueuedConnection);
}

}  // namespace pellumo::desktop
