#include "desktop/app/shell/quit_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace pellumo::desktop {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end, read by the handler; -1 while no QuitSignals is active.
volatile sig_atomic_t writeFd = -1;
int readFd = -1;
std::array<struct sigaction, kSignals.size()> previous{};

void onSignal(int signalNumber) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  // A full buffer already holds requests enough: the byte may be dropped.
  if (writeFd >= 0) (void)!::write(writeFd, &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (writeFd >= 0) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
    qWarning("termination signals cannot be handled: no socket pair");
    return;
  }
  readFd = fds[0];
  writeFd = fds[1];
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
    for (ssize_t i = 0; i < got; ++i) emit quitRequested(int(bytes[i]));
  }
}

void QuitSignals::restore() {
  if (notifier_ == nullptr) return;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  delete notifier_;
  notifier_ = nullptr;
  const int write = writeFd;
  writeFd = -1;
  ::close(write);
  ::close(readFd);
  readFd = -1;
}

}  // namespace pellumo::desktop
