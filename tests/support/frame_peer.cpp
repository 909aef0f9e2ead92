/*
 * Plays the server for a client: onBinary parses what the TestPeer receives and answers it as the
 * setters' switches say. Sends go to ackSend or wait in held_, sync requests go to answerSync, and
 * frames leave through answer and push. assignSeq numbers acknowledged sends and makeIncoming's
 * messages from one counter per conversation, so the two kinds share one sequence. With history
 * on, keep files both by that number for answerSync to read.
 */
#include "tests/support/frame_peer.h"

#include <QByteArray>
#include <QDateTime>

#include "core/proto/auth.pb.h"
#include "tests/support/test_peer.h"

namespace pellumo::testing {

FramePeer::FramePeer(TestPeer* peer, QObject* parent) : QObject(parent), peer_(peer)
{
    peer_->setBinaryHandler([this](const QByteArray& bytes) { onBinary(bytes); });
}

void FramePeer::setRecording(bool record)
{
    // Affects new frames only: frames_ and sent_ keep what they already hold.
    record_ = record;
    peer_->setRecordBinary(record);
}

std::vector<v1::Frame> FramePeer::framesOf(v1::Cmd cmd) const
{
    std::vector<v1::Frame> out;
    for (const v1::Frame& f : frames_) {
        if (f.cmd() == cmd)
            out.push_back(f);
    }
    return out;
}

int FramePeer::count(v1::Cmd cmd) const
{
    int n = 0;
    for (const v1::Frame& f : frames_)
        n += f.cmd() == cmd ? 1 : 0;
    return n;
}

std::vector<v1::PushAck> FramePeer::pushAcks() const
{
    std::vector<v1::PushAck> out;
    for (const v1::Frame& f : framesOf(v1::CMD_PUSH_ACK)) {
        v1::PushAck ack;
        // A payload that does not parse is skipped, so this list can be shorter than
        // count(CMD_PUSH_ACK).
        if (ack.ParseFromString(f.payload()))
            out.push_back(ack);
    }
    return out;
}

uint64_t FramePeer::seqOf(const std::string& convId, const std::string& clientMsgId) const
{
    const auto it = assigned_.find({convId, clientMsgId});
    // 0 can stand for "none" because assignSeq starts each conversation at 1.
    return it == assigned_.end() ? 0 : it->second;
}

bool FramePeer::answer(const v1::Frame& request, int code, const std::string& payload)
{
    const TestPeer::Work work(peer_);
    v1::Frame frame;
    // The request's command and sequence are echoed, which ties the answer to its request.
    frame.set_cmd(request.cmd());
    frame.set_seq(request.seq());
    frame.set_code(code);
    frame.set_payload(payload);
    const std::string bytes = frame.SerializeAsString();
    return peer_->sendBinary(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

bool FramePeer::push(v1::Cmd cmd, const std::string& payload)
{
    const TestPeer::Work work(peer_);
    v1::PushMsg pushed;
    // Kept before the loss check below, so a message whose push is lost can still be fetched by a
    // later sync.
    if (keepHistory_ && cmd == v1::CMD_PUSH_MSG && pushed.ParseFromString(payload)) {
        for (const v1::Message& message : pushed.messages())
            keep(message);
    }
    if (losePushes_ && cmd == v1::CMD_PUSH_MSG) {
        ++lostPushes_;
        // A lost push reports success to the caller. Notifications and kick-outs are sent even
        // while pushes are being lost.
        return true;
    }
    // No frame sequence is set: a push answers no request.
    v1::Frame frame;
    frame.set_cmd(cmd);
    frame.set_payload(payload);
    const std::string bytes = frame.SerializeAsString();
    return peer_->sendBinary(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

bool FramePeer::pushMessage(const v1::Message& message)
{
    const TestPeer::Work work(peer_);
    v1::PushMsg push;
    *push.add_messages() = message;
    return this->push(v1::CMD_PUSH_MSG, push.SerializeAsString());
}

bool FramePeer::notify(const std::string& type, const std::string& payload)
{
    const TestPeer::Work work(peer_);
    v1::Notify notify;
    notify.set_type(type);
    notify.set_payload(payload);
    return push(v1::CMD_NOTIFY, notify.SerializeAsString());
}

bool FramePeer::kickOut(int reason)
{
    const TestPeer::Work work(peer_);
    v1::KickOut kick;
    kick.set_reason(static_cast<v1::KickReason>(reason));
    return push(v1::CMD_KICK_OUT, kick.SerializeAsString());
}

int FramePeer::ackHeldSends()
{
    const TestPeer::Work work(peer_);
    const std::vector<v1::Frame> held = std::move(held_);
    // A moved-from vector has no promised content; clearing it makes heldSends() 0 for certain.
    held_.clear();
    for (const v1::Frame& f : held)
        ackSend(f);
    return int(held.size());
}

v1::Message FramePeer::makeIncoming(const std::string& convId, const std::string& senderId, const std::string& text)
{
    v1::Message message;
    message.set_conv_id(convId);
    // Tests the start of the id only: "g_7" is a group, "x_g_7" is a single conversation.
    message.set_conv_type(convId.rfind("g_", 0) == 0 ? v1::CONV_GROUP : v1::CONV_SINGLE);
    // An empty client id takes a fresh number on every call. The message is neither sent nor kept
    // until it is pushed.
    message.set_seq(assignSeq(convId, std::string()));
    message.set_sender_id(senderId);
    message.set_send_time_ms(QDateTime::currentMSecsSinceEpoch());
    message.set_type(v1::MSG_TEXT);
    message.mutable_text()->set_text(text);
    return message;
}

uint64_t FramePeer::assignSeq(const std::string& convId, const std::string& clientMsgId)
{
    // In a new conversation, a send "a" gets 1, an incoming message 2, "a" sent again 1 once more,
    // and a send "b" 3.
    if (!clientMsgId.empty()) {
        const auto it = assigned_.find({convId, clientMsgId});
        if (it != assigned_.end())
            return it->second;
    }
    const uint64_t seq = ++nextSeq_[convId];
    if (!clientMsgId.empty())
        assigned_[{convId, clientMsgId}] = seq;
    return seq;
}

void FramePeer::ackSend(const v1::Frame& request)
{
    v1::SendMsgReq send;
    if (!send.ParseFromString(request.payload())) {
        // An unreadable send uses up no sequence and is not counted in acksSent_.
        answer(request, 1003, std::string());
        return;
    }
    const v1::Message& message = send.message();
    v1::SendMsgAck ack;
    ack.set_client_msg_id(message.client_msg_id());
    ack.set_conv_id(message.conv_id());
    ack.set_seq(assignSeq(message.conv_id(), message.client_msg_id()));
    ack.set_send_time_ms(QDateTime::currentMSecsSinceEpoch());
    if (keepHistory_) {
        v1::Message kept = message;
        // The kept copy carries the sequence and time of the acknowledgement, so a sync returns
        // what the client was told.
        kept.set_seq(ack.seq());
        kept.set_send_time_ms(ack.send_time_ms());
        keep(kept);
    }
    // Counted only if the answer went out. The sequence stays assigned either way, so a retry gets
    // the same one.
    if (answer(request, 0, ack.SerializeAsString()))
        ++acksSent_;
}

void FramePeer::keep(const v1::Message& message)
{
    // Keyed by sequence: a repeated send replaces its entry, and the ordered map lets answerSync
    // search by number.
    history_[message.conv_id()][message.seq()] = message;
}

void FramePeer::answerSync(const v1::Frame& request)
{
    const TestPeer::Work work(peer_);
    // The error code comes before history: while it is set, no kept message is returned.
    if (syncCode_ != 0) {
        answer(request, syncCode_, std::string());
        return;
    }
    v1::SyncReq sync;
    v1::SyncResp resp;
    resp.set_has_more(false);
    if (keepHistory_ && sync.ParseFromString(request.payload())) {
        for (const v1::ConvSeq& conv : sync.convs()) {
            const auto kept = history_.find(conv.conv_id());
            if (kept == history_.end())
                continue;
            // upper_bound starts strictly above the client's number: with 1, 2 and 3 kept and 2
            // named, only 3 is returned. Conversations the request does not name are left out.
            for (auto it = kept->second.upper_bound(conv.seq()); it != kept->second.end(); ++it)
                *resp.add_messages() = it->second;
        }
    }
    answer(request, 0, resp.SerializeAsString());
}

void FramePeer::onBinary(const QByteArray& bytes)
{
    v1::Frame frame;
    // Bytes that are not a frame are dropped without record or answer.
    if (!frame.ParseFromArray(bytes.constData(), int(bytes.size())))
        return;
    if (record_)
        frames_.push_back(frame);
    switch (frame.cmd()) {
    case v1::CMD_AUTH: {
        v1::AuthResp resp;
        if (serverTimeMs_ != 0)
            resp.set_server_time_ms(serverTimeMs_);
        answer(frame, authCode_, authCode_ == 0 ? resp.SerializeAsString() : std::string());
        return;
    }
    case v1::CMD_HEARTBEAT:
    case v1::CMD_READ_REPORT:
        answer(frame, 0, std::string());
        return;
    case v1::CMD_SYNC:
        if (answerSync_)
            answerSync(frame);
        return;
    case v1::CMD_SEND_MSG: {
        v1::SendMsgReq send;
        if (record_ && send.ParseFromString(frame.payload()))
            sent_.push_back(send.message());
        if (ackSends_)
            ackSend(frame);
        else
            held_.push_back(frame);
        return;
    }
    default:
        // Push acknowledgements end here: recorded above for pushAcks(), but not answered.
        return;
    }
}

}  // namespace pellumo::testing
