// Runs a started test peer on a thread of its own, as a server is, so that it goes on sending
// while the program's thread is busy; the peer comes back to the main thread when this goes.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "tests/support/test_peer.h"

namespace pellumo::testing {

class PeerThread {
 public:
  // Routes and handlers are set before: the peer is not to be touched from here while it runs.
  explicit PeerThread(TestPeer& peer) : peer_(peer) {
    peer_.moveToThread(&thread_);
    thread_.start();
  }
  ~PeerThread() {
    TestPeer* peer = &peer_;
    QMetaObject::invokeMethod(
        peer, [peer] { peer->moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  PeerThread(const PeerThread&) = delete;
  PeerThread& operator=(const PeerThread&) = delete;

 private:
  TestPeer& peer_;
  QThread thread_;
};

}  // namespace pellumo::testing
