// A local group media server for tests, on 127.0.0.1: it checks the signalling URL, speaks the
// signalling messages from an independent schema, keeps a room of participants and forwards each
// published RTP stream to every other participant's subscriber connection. Knobs make it fail in
// the ways a real server or network can.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace pellumo::desktop {
class RtcPeer;
class RtcTrack;
}  // namespace pellumo::desktop

namespace pellumo::testing {

class LiveKitPeer : public QObject {
  Q_OBJECT
 public:
  struct Track {
    QString sid;
    QString cid;
    int type = 0;  // 0 audio, 1 video
    bool muted = false;
  };
  struct Member;

  LiveKitPeer();
  ~LiveKitPeer() override;

  [[nodiscard]] bool start();
  [[nodiscard]] QString url() const;
  // A port that accepts connections and never answers the upgrade.
  [[nodiscard]] QString silentUrl();

  // Knobs.
  int pingIntervalSeconds = 10;
  bool answerPublisher = true;
  bool answerPings = true;
  bool publishTracks = true;
  QList<QStringList> iceServers;  // urls; user and credential below apply to all
  QString iceUser;
  QString iceCredential;
  std::atomic<bool> dropForwarded{false};  // published RTP goes nowhere

  void dropSocket(const QString& identity);
  void sendLeave(const QString& identity);
  void sendRaw(const QString& identity, const QByteArray& bytes);
  // Speakers by identity; inactive ones listed after "!".
  void sendSpeakers(const QStringList& identities);
  // Publishes the tracks held back while publishTracks was false.
  void releaseTracks();

  // What was seen.
  [[nodiscard]] QStringList identities() const;
  [[nodiscard]] QStringList requestProblems() const { return problems_; }
  [[nodiscard]] QList<QPair<QString, bool>> muteRequests(const QString& identity) const;
  [[nodiscard]] int leaveRequests() const { return leaveRequests_; }
  [[nodiscard]] int heldTracks(const QString& identity) const;
  [[nodiscard]] QString sidOf(const QString& identity) const;

 private:
  void onConnection();
  void onMessage(Member* member, const QByteArray& bytes);
  void onClosed(Member* member);
  void send(Member* member, const QByteArray& bytes);
  void broadcastUpdate(Member* about, bool left);
  void publishHeld(Member* member);
  void onPublishedTrack(Member* member, const std::shared_ptr<desktop::RtcTrack>& track);
  void subscribe(Member* viewer, Member* sender, const Track& track);
  void renegotiate(Member* viewer);
  void makeServerPeers(Member* member);
  void forward(const QString& trackSid, const QByteArray& packet);
  [[nodiscard]] Member* byIdentity(const QString& identity) const;

  QWebSocketServer* server_ = nullptr;
  QTcpServer* silent_ = nullptr;
  std::vector<std::unique_ptr<Member>> members_;
  int nextParticipant_ = 1;
  int nextTrack_ = 1;
  QStringList problems_;
  int leaveRequests_ = 0;
  std::mutex forwardMutex_;
  // Published track sid -> the subscriber tracks that carry it, with the SSRC each writes.
  struct Forward {
    std::weak_ptr<desktop::RtcTrack> track;
    uint32_t ssrc = 0;
    bool primed = false;  // the sender was asked for a key frame once this viewer could take it
  };
  std::map<QString, std::vector<Forward>> forwards_;
  std::map<QString, std::shared_ptr<std::pair<std::mutex, QStringList>>> subscriberSections_;
  std::vector<std::shared_ptr<desktop::RtcTrack>> publisherTracks_;
  std::map<QString, std::weak_ptr<desktop::RtcTrack>> publishedBySid_;  // under forwardMutex_
  std::vector<std::shared_ptr<desktop::RtcTrack>> subscriberTracks_;
};

}  // namespace pellumo::testing
