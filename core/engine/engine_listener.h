#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine/connection_state.h"
#include "core/engine/read_members_result.h"

namespace google::protobuf {
class MessageLite;
}

namespace pellumo {

// The host's view of the engine. Every call is made synchronously from inside the engine
// operation that raised it; a listener may call back into the engine.
class EngineListener {
 public:
  virtual ~EngineListener() = default;

  virtual void onConnectionState(ConnectionState state, const ConnectionInfo& info) = 0;
  virtual void onConversationChanged(const std::string& convId) = 0;
  virtual void onSendFailed(const std::string& convId, const std::string& clientMsgId, int32_t code) = 0;
  virtual void onKickedOut(int32_t reason) = 0;
  virtual void onReadUpdated(const std::string& convId, const std::string& userId, uint64_t readSeq) {}
  virtual void onTyping(const std::string& convId, const std::string& userId) {}
  virtual void onPresence(const std::string& userId, bool online, int64_t lastSeenMs) {}
  // `payload` lives only for the call: a listener copies what it keeps.
  virtual void onNotify(const std::string& type, std::string_view payload) {}
  virtual void onOpResult(const std::string& convId, const std::string& clientOpId, int32_t code) {}
  virtual void onReadMembersResult(uint64_t queryId, const ReadMembersResult& result, int32_t code) {}
  // The answer to queryReadMembers, still encoded: `head` names the message, `payload` is the
  // ReadMembersResp. By default it is decoded here and handed to onReadMembersResult (code -1 when it
  // does not parse); a host that decodes large answers on a thread of its own overrides this.
  virtual void onReadMembersAnswer(uint64_t queryId, ReadMembersResult head, std::string payload) {
    const bool decoded = decodeReadMembers(payload, head);
    onReadMembersResult(queryId, head, decoded ? 0 : -1);
  }
  // A frame longer than the engine reads in one turn (a sync answer, a push, an own operation), still
  // encoded. By default the engine reads it itself, a part per turn; a host that decodes long frames
  // on a thread of its own takes `payload`, returns true, parses it there into a message made by
  // `prototype.New()` (made here: `prototype` lives only for the call) and hands that message to
  // ChatEngine::onFrameDecoded with `ticket` on a later turn, null when it did not parse.
  virtual bool decodeFrame(uint64_t ticket, std::string& payload, const google::protobuf::MessageLite& prototype) {
    return false;
  }
  // A line for the log: something the service sent was dropped.
  virtual void onLog(const std::string& line) {}
  // The engine has work left (ChatEngine::hasWorkLeft): call continueWork on a later turn of the
  // event loop, so that other events run first.
  virtual void onWorkLeft() {}
};

}  // namespace pellumo
