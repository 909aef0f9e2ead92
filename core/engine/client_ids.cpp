/*
 * Builds an id from two 64-bit draws, sixteen hex digits each, lowest four bits first: a draw of
 * 0x1A begins "a1" and continues with zeros.
 */
#include "core/engine/client_ids.h"

#include <random>

namespace pellumo {

std::string newClientId() {
  thread_local std::mt19937_64 generator([] {
    std::random_device device("default");
    return static_cast<std::mt19937_64::result_type>(device());
  }());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (int draw = 0; draw < 2; ++draw) {
    uint64_t value = generator();
    for (int i = 0; i < 16; ++i) {
      id.push_back(kHex[value & 0xF]);
      value >>= 4;
    }
  }
  return id;
}

}  // namespace pellumo
