// Arbitrary bytes as a received Frame, then its payload as every message that
// the frame's command carries in either direction. Whatever parses must
// serialise, parse again and serialise to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include "core/proto/auth.pb.h"
#include "core/proto/frame.pb.h"
#include "core/proto/message.pb.h"
#include "core/proto/protocol.pb.h"

namespace {

using namespace pellumo;

// Map entries come out in key order, so equal messages give equal bytes.
std::string serialise(const google::protobuf::MessageLite& message) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
  }
  return out;
}

template <typename M>
void exercise(const std::string& bytes) {
  M message;
  if (!message.ParseFromString(bytes)) return;
  const std::string once = serialise(message);
  if (once.size() != message.ByteSizeLong()) __builtin_trap();

  M again;
  if (!again.ParseFromString(once)) __builtin_trap();
  if (serialise(again) != once) __builtin_trap();

  M merged;
  merged.MergeFrom(message);
  merged.MergeFrom(again);
  (void)merged.ByteSizeLong();
}

// Both directions of each command, as the wire's command table gives them.
void exercisePayload(int cmd, const std::string& payload) {
  switch (cmd) {
    case v1::CMD_HEARTBEAT:
      exercise<v1::HeartbeatReq>(payload);
      break;
    case v1::CMD_AUTH:
      exercise<v1::AuthReq>(payload);
      exercise<v1::AuthResp>(payload);
      break;
    case v1::CMD_KICK_OUT:
      exercise<v1::KickOut>(payload);
      break;
    case v1::CMD_SEND_MSG:
      exercise<v1::SendMsgReq>(payload);
      exercise<v1::SendMsgAck>(payload);
      break;
    case v1::CMD_PUSH_MSG:
      exercise<v1::PushMsg>(payload);
      break;
    case v1::CMD_PUSH_ACK:
      exercise<v1::PushAck>(payload);
      break;
    case v1::CMD_SYNC:
      exercise<v1::SyncReq>(payload);
      exercise<v1::SyncResp>(payload);
      break;
    case v1::CMD_MSG_OP:
      exercise<v1::MsgOp>(payload);
      exercise<v1::MsgOpAck>(payload);
      break;
    case v1::CMD_READ_REPORT:
      exercise<v1::ReadReport>(payload);
      break;
    case v1::CMD_READ_NOTIFY:
      exercise<v1::ReadNotify>(payload);
      break;
    case v1::CMD_TYPING:
      exercise<v1::Typing>(payload);
      break;
    case v1::CMD_PRESENCE:
      exercise<v1::Presence>(payload);
      break;
    case v1::CMD_READ_MEMBERS:
      exercise<v1::ReadMembersReq>(payload);
      exercise<v1::ReadMembersResp>(payload);
      break;
    case v1::CMD_NOTIFY:
      exercise<v1::Notify>(payload);
      break;
    default:
      break;  // unlisted commands are ignored by the client
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Invalid UTF-8 is an expected input; keep the runtime's complaints quiet.
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  exercise<v1::Frame>(bytes);

  v1::Frame frame;
  if (!frame.ParseFromString(bytes)) return 0;
  exercisePayload(static_cast<int>(frame.cmd()), frame.payload());
  return 0;
}
