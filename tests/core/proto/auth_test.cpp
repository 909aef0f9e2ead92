/*
 * Compares the protobuf wire form of the sign-in and kick-out messages with literal bytes, both
 * when writing and when parsing. Messages are filled through the generated setters or read from
 * hex, and toHex and fromHex make the bytes readable. Since the bytes are spelled out, a field
 * that is renumbered or changes its type in the schema fails here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/proto/auth.pb.h"
#include "tests/core/proto/hex.h"

namespace pellumo {
namespace {

using test::fromHex;
using test::toHex;

TEST(AuthReq, EncodesToExactBytes) {
  struct Case {
    const char* name;
    v1::AuthReq req;
    const char* hex;
  };
  // Calling mutable_device is enough to make the record present, so it is written as 12 00: the
  // tag of field 2 and a length of 0.
  v1::AuthReq emptyDevice;
  emptyDevice.mutable_device();

  v1::AuthReq tokenOnlyDevice;
  tokenOnlyDevice.set_token("t");
  tokenOnlyDevice.mutable_device();

  // The record's length 0F is 15 bytes. Its tags go from 1A, field 3, to 2A, field 5, because a
  // field left unset takes no bytes.
  v1::AuthReq windows;
  windows.set_token("t");
  v1::DeviceInfo* device = windows.mutable_device();
  device->set_platform(v1::PLATFORM_WINDOWS);
  device->set_device_id("d");
  device->set_model("m");
  device->set_app_version("1");
  device->set_language("zh");

  const Case cases[] = {
      {"device present even when empty", emptyDevice, "12 00"},
      {"token then empty device", tokenOnlyDevice, "0A 01 74 12 00"},
      {"full device record without os_version", windows,
       "0A 01 74 12 0F 08 04 12 01 64 1A 01 6D 2A 01 31 32 02 7A 68"},
      {"no device set writes nothing for it", v1::AuthReq{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(c.req.SerializeAsString()), c.hex);
  }
}

// Proto3 leaves out a scalar holding its default, even one that was set explicitly.
TEST(DeviceInfo, UnspecifiedPlatformIsNotWritten) {
  v1::DeviceInfo device;
  device.set_platform(v1::PLATFORM_UNSPECIFIED);
  device.set_device_id("d");
  EXPECT_EQ(toHex(device.SerializeAsString()), "12 01 64");
}

// Times are plain varints: E8 07 is 104 + 7 * 128 = 1000. A negative value is extended to 64 bits
// and takes ten bytes.
TEST(AuthResp, ReadsServerTimeAsSignedValue) {
  struct Case {
    const char* name;
    const char* hex;
    bool ok;
    std::int64_t serverTimeMs;
  };
  const Case cases[] = {
      {"user and time", "0A 02 75 31 10 E8 07", true, 1000},
      {"empty payload reads 0", "", true, 0},
      {"negative time", "10 FB FF FF FF FF FF FF FF FF 01", true, -5},
      {"real clock value", "10 80 D0 95 FF BC 31", true, 1700000000000},
      {"user id with invalid UTF-8 fails", "0A 01 FF 10 01", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::AuthResp resp;
    ASSERT_EQ(resp.ParseFromString(fromHex(c.hex)), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(resp.server_time_ms(), c.serverTimeMs);
  }
}

// Proto3 enums are open, so the unlisted reason 9 survives both parsing and writing back.
TEST(KickOut, ReasonIsHandedOnAsANumber) {
  struct Case {
    const char* name;
    const char* hex;
    int reason;
    bool hasDevice;
  };
  const Case cases[] = {
      {"empty payload is unspecified", "", 0, false},
      {"listed reason", "08 03", 3, false},
      {"unlisted reason keeps its number", "08 09", 9, false},
      {"device record alongside", "08 01 12 02 08 04", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::KickOut kick;
    ASSERT_TRUE(kick.ParseFromString(fromHex(c.hex)));
    EXPECT_EQ(static_cast<int>(kick.reason()), c.reason);
    EXPECT_EQ(kick.has_device(), c.hasDevice);
    EXPECT_EQ(toHex(kick.SerializeAsString()), c.hex);
  }
}

}  // namespace
}  // namespace pellumo
