/*
 * Converts between hex text and raw bytes so that tests can state wire data readably. Bad digits
 * or an unpaired digit throw std::invalid_argument.
 */
#include "tests/core/proto/hex.h"

#include <stdexcept>

namespace pellumo::test {
namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("bad hex digit");
}

}  // namespace

std::string fromHex(std::string_view hex) {
  std::string out;
  // -1 means no first digit is waiting.
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int value = nibble(c);
    if (high < 0) {
      high = value;
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + value));
    high = -1;
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, since a negative char would index kDigits out of range.
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace pellumo::test
