// Call media for the signalling tests: records every call and emits its signals on demand.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "desktop/calls/media/call_media.h"
#include "desktop/calls/media/group_call_media.h"

namespace pellumo::desktop::test {

// Stands in for the media classes so that tests can see what a session asks of them. Each command
// is appended to the log as text with its arguments, which lets a test compare both values and
// order. The three offer and answer methods log first and then run an optional hook, which
// receives the fake itself and can emit signals from it as a reply. The queries return plain
// fields that the test sets.
class FakeCallMedia : public CallMedia {
 public:
  explicit FakeCallMedia(QObject* parent) : CallMedia(parent) {}

  void start(const QList<IceServer>& servers, bool isVideo) override {
    // A bool is written as 0 or 1 and the servers as their count, so one server with video gives
    // start:1:1.
    log.append(QStringLiteral("start:%1:%2").arg(servers.size()).arg(isVideo));
    video = isVideo;
  }
  void createOffer() override {
    log.append(QStringLiteral("createOffer"));
    // Hooks are empty until a test sets them, and calling an empty std::function throws.
    if (onCreateOffer) onCreateOffer(*this);
  }
  void acceptOffer(const QString& sdp) override {
    log.append(QStringLiteral("acceptOffer:") + sdp);
    if (onAcceptOffer) onAcceptOffer(*this, sdp);
  }
  void applyAnswer(const QString& sdp) override {
    log.append(QStringLiteral("applyAnswer:") + sdp);
    if (onApplyAnswer) onApplyAnswer(*this, sdp);
  }
  void restartIce() override { log.append(QStringLiteral("restartIce")); }
  void addRemoteCandidate(const QString& candidate, const QString& mid, int index) override {
    log.append(QStringLiteral("candidate:%1:%2:%3").arg(candidate, mid).arg(index));
  }
  void setMicEnabled(bool on) override { log.append(QStringLiteral("mic:%1").arg(on)); }
  void setCameraEnabled(bool on) override { log.append(QStringLiteral("camera:%1").arg(on)); }
  [[nodiscard]] bool videoReady() const override { return ready; }
  [[nodiscard]] qint64 silentForMs() const override { return silentMs; }
  void stop() override {
    log.append(QStringLiteral("stop"));
    stopped = true;
  }

  // Matches by prefix, so "mic" counts both mic:0 and mic:1, and an empty prefix counts the whole
  // log.
  [[nodiscard]] int count(const QString& prefix) const {
    int n = 0;
    for (const QString& entry : log) n += entry.startsWith(prefix) ? 1 : 0;
    return n;
  }

  QStringList log;
  bool video = false;
  bool ready = false;
  bool stopped = false;
  qint64 silentMs = -1;
  std::function<void(FakeCallMedia&)> onCreateOffer;
  std::function<void(FakeCallMedia&, const QString&)> onAcceptOffer;
  std::function<void(FakeCallMedia&, const QString&)> onApplyAnswer;
};

class FakeGroupCallMedia : public GroupCallMedia {
 public:
  explicit FakeGroupCallMedia(QObject* parent) : GroupCallMedia(parent) {}

  void join(const QString& url, const QString& token) override { log.append(QStringLiteral("join:") + url + QLatin1Char(':') + token); }
  void setMicEnabled(bool on) override { log.append(QStringLiteral("mic:%1").arg(on)); }
  void setCameraEnabled(bool on) override { log.append(QStringLiteral("camera:%1").arg(on)); }
  void leave() override { log.append(QStringLiteral("leave")); }
  [[nodiscard]] QList<livekit::Participant> participants() const override { return roster; }

  QStringList log;
  // Setting the roster emits nothing. The test has to emit participantsChanged itself afterwards.
  QList<livekit::Participant> roster;
};

}  // namespace pellumo::desktop::test
