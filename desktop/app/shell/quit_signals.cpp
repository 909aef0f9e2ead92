#include "desktop/app/shell/quit_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pellumo::desktop {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end, read by the handler; -1 while no QuitSignals is active.
volatile sig_atomic_t writeFd = -1;
int readFd = -1;
std::array<struct sigaction, kSignals.size()> previous{};

// The watchdog: one thread for the process, started with the first QuitSignals that has limits.
// Everything the handler touches is async-signal-safe: atomics of lock-free size and sem_post.
volatile sig_atomic_t watchdogArmed = 0;     // a QuitSignals with limits is active
volatile sig_atomic_t watchdogSignal = 0;    // the first signal received, 0 before
volatile sig_atomic_t watchdogTakeMs = 0;
volatile sig_atomic_t watchdogFinishMs = 0;
sem_t signalled;  // posted by the handler
sem_t taken;      // posted when the event loop took the request
bool watchdogStarted = false;

timespec monotonicIn(int ms) {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += ms / 1000;
  at.tv_nsec += long(ms % 1000) * 1000000L;
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

// True when `semaphore` was posted before `ms` passed.
bool postedWithin(sem_t* semaphore, int ms) {
  const timespec until = monotonicIn(ms);
  for (;;) {
    if (sem_clockwait(semaphore, CLOCK_MONOTONIC, &until) == 0) return true;
    if (errno != EINTR) return false;
  }
}

[[noreturn]] void endNow(const char* why) {
  const int signalNumber = watchdogSignal;
  (void)!::write(STDERR_FILENO, why, strlen(why));
  ::_exit(128 + signalNumber);
}

void watch() {
  for (;;) {
    while (sem_wait(&signalled) != 0) {
    }
    if (watchdogArmed == 0 || watchdogSignal == 0) continue;
    if (!postedWithin(&taken, watchdogTakeMs))
      endNow("quitting on a termination signal: the event loop did not take it, ending now\n");
    // The whole time, whatever else arrives: a session's end may send SIGHUP right after SIGTERM.
    const timespec until = monotonicIn(watchdogFinishMs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    endNow("quitting on a termination signal: the quit did not end the program in time, ending now\n");
  }
}

void onSignal(int signalNumber) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  // A full buffer already holds requests enough: the byte may be dropped.
  if (writeFd >= 0) (void)!::write(writeFd, &byte, 1);
  if (watchdogArmed != 0) {
    if (watchdogSignal == 0) watchdogSignal = signalNumber;
    sem_post(&signalled);
  }
  errno = saved;
}

void armWatchdog(const QuitSignals::Limits& limits) {
  if (limits.takeMs <= 0 || limits.finishMs <= 0) return;
  if (!watchdogStarted) {
    if (sem_init(&signalled, 0, 0) != 0 || sem_init(&taken, 0, 0) != 0) {
      qWarning("termination signals have no watchdog: no semaphore");
      return;
    }
    watchdogStarted = true;
    // The process may end while it waits: it holds nothing that needs letting go.
    std::thread(watch).detach();
  }
  watchdogTakeMs = limits.takeMs;
  watchdogFinishMs = limits.finishMs;
  watchdogArmed = 1;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QuitSignals(Limits{}, parent) {}

QuitSignals::QuitSignals(Limits limits, QObject* parent) : QObject(parent) {
  if (writeFd >= 0) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
    qWarning("termination signals cannot be handled: no socket pair");
    return;
  }
  readFd = fds[0];
  writeFd = fds[1];
  armWatchdog(limits);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous[i]);
  notifier_ = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
}

QuitSignals::~QuitSignals() { restore(); }

void QuitSignals::drain() {
  unsigned char bytes[16];
  for (;;) {
    const ssize_t got = ::read(readFd, bytes, sizeof bytes);
    if (got <= 0) return;
    // The event loop has the request: the watchdog now gives the quit its time.
    if (watchdogArmed != 0) sem_post(&taken);
    for (ssize_t i = 0; i < got; ++i) emit quitRequested(int(bytes[i]));
  }
}

void QuitSignals::restore() {
  if (notifier_ == nullptr) return;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  // Without a signal the watchdog has nothing to watch; with one, the process is on its way out.
  if (watchdogSignal == 0) watchdogArmed = 0;
  delete notifier_;
  notifier_ = nullptr;
  const int write = writeFd;
  writeFd = -1;
  ::close(write);
  ::close(readFd);
  readFd = -1;
}

}  // namespace pellumo::desktop
