#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/proto/frame.pb.h"
#include "core/proto/message.pb.h"
#include "core/proto/protocol.pb.h"

namespace pellumo::testing {

class TestPeer;

// Speaks the server side of pellumo.v1 over a TestPeer's WebSocket: answers authentication,
// heartbeats, sync and read reports, acknowledges sends with per-conversation sequences (the
// same sequence again for a client message id it has seen), and pushes on request. Making a frame
// and sending it is the peer's work (TestPeer::Work): benchmarks leave it out of the program's turns.
class FramePeer : public QObject {
    Q_OBJECT
public:
    explicit FramePeer(TestPeer* peer, QObject* parent = nullptr);

    void setAuthCode(int code) { authCode_ = code; }
    // server_time_ms of the authentication answer; 0 sends none.
    void setServerTimeMs(int64_t ms) { serverTimeMs_ = ms; }
    // false: send requests are recorded and held until ackHeldSends().
    void setAckSends(bool ack) { ackSends_ = ack; }
    // false: nothing is recorded, by this peer or its TestPeer (long benchmark runs).
    void setRecording(bool record);
    // true: every message pushed or acknowledged is kept, and a sync request is answered with the
    // kept messages above each conversation's named sequence, in one page. Off: empty answers.
    void setKeepHistory(bool keep) { keepHistory_ = keep; }
    // false: sync requests are recorded but not answered.
    void setAnswerSync(bool answer) { answerSync_ = answer; }
    // Non-zero: every sync request is answered with this error code.
    void setSyncCode(int code) { syncCode_ = code; }
    // Pushes are kept (as the service keeps what failed to reach the client) but not sent while on.
    void setLosePushes(bool lose) { losePushes_ = lose; }
    [[nodiscard]] int lostPushes() const { return lostPushes_; }

    [[nodiscard]] const std::vector<v1::Frame>& frames() const { return frames_; }
    [[nodiscard]] std::vector<v1::Frame> framesOf(v1::Cmd cmd) const;
    [[nodiscard]] int count(v1::Cmd cmd) const;
    // Every message of a SendMsgReq in arrival order, repeats included.
    [[nodiscard]] const std::vector<v1::Message>& sentMessages() const { return sent_; }
    [[nodiscard]] std::vector<v1::PushAck> pushAcks() const;
    [[nodiscard]] int acksSent() const { return acksSent_; }
    [[nodiscard]] int heldSends() const { return int(held_.size()); }
    // The sequence given to a client message id, 0 when never acknowledged.
    [[nodiscard]] uint64_t seqOf(const std::string& convId, const std::string& clientMsgId) const;

    // Answers one request frame of the client.
    bool answer(const v1::Frame& request, int code, const std::string& payload);
    bool push(v1::Cmd cmd, const std::string& payload);
    bool pushMessage(const v1::Message& message);
    bool notify(const std::string& type, const std::string& payload);
    bool kickOut(int reason);
    // Acknowledges every held send in arrival order; returns how many were answered.
    int ackHeldSends();
    // Answers a sync request now, as it answers one when it comes.
    void answerSync(const v1::Frame& request);
    // A text message from another user with the conversation's next sequence.
    v1::Message makeIncoming(const std::string& convId, const std::string& senderId, const std::string& text);

private:
    void onBinary(const QByteArray& bytes);
    void keep(const v1::Message& message);
    void ackSend(const v1::Frame& request);
    uint64_t assignSeq(const std::string& convId, const std::string& clientMsgId);

    TestPeer* peer_;
    int authCode_ = 0;
    int64_t serverTimeMs_ = 0;
    bool ackSends_ = true;
    bool record_ = true;
    bool keepHistory_ = false;
    bool answerSync_ = true;
    int syncCode_ = 0;
    bool losePushes_ = false;
    int lostPushes_ = 0;
    std::map<std::string, std::map<uint64_t, v1::Message>> history_;
    std::vector<v1::Frame> frames_;
    std::vector<v1::Message> sent_;
    std::vector<v1::Frame> held_;
    std::map<std::string, uint64_t> nextSeq_;
    std::map<std::pair<std::string, std::string>, uint64_t> assigned_;
    int acksSent_ = 0;
};

}  // namespace pellumo::testing
