/*
 * Walks the answer once with a single cursor by recursive descent and records only where the raw
 * bytes of code, msg and data lie. Each parsing method moves the cursor past what it accepts and
 * returns false at the first doubt. That false goes straight up to scanEnvelope(), and since
 * nothing rewinds the cursor, a Scanner serves one pass. Strings and numbers are checked but their
 * values are not kept. After a false, the members may already hold some ranges, so they count only
 * after true.
 */
#include "desktop/host/envelope_scan.h"

namespace pellumo::desktop {

namespace {

// Far below Qt's own nesting limit; answers nest a few levels.
constexpr int kMaxDepth = 256;
// Digits and exponents small enough that every number read stays finite and normal.
constexpr int kMaxNumberDigits = 40;
// With at most 40 digits a number stays below 1e40, so the largest is under 1e290; the smallest
// nonzero one, 39 places after "0." with e-250, is 1e-289. Both fit a normal double.
constexpr int kMaxExponent = 250;

[[nodiscard]] bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[nodiscard]] int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Refuses noncharacters too: whether a decoder takes them is its own choice.
[[nodiscard]] bool isNoncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

class Scanner {
 public:
  explicit Scanner(QByteArrayView body) : begin_(body.data()), p_(body.data()), end_(body.data() + body.size()) {}

  bool envelope(EnvelopeMembers* members) {
    skipSpace();
    if (!take('{')) return false;
    skipSpace();
    if (take('}')) return atEnd();
    for (;;) {
      const char* keyBegin = p_;
      if (!string()) return false;
      // string() stops just past the closing quote, so both quotes are dropped: "code" spans 6
      // bytes and gives a key of 4.
      const QByteArrayView key(keyBegin + 1, p_ - keyBegin - 2);
      EnvelopeMember* member = memberFor(key, members);
      if (member == nullptr && key.contains('\\')) return false;  // might spell an envelope key
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      const char* valueBegin = p_;
      if (!value(1)) return false;
      if (member != nullptr) {
        if (member->present()) return false;  // which one counts is the parser's choice
        member->begin = valueBegin - begin_;
        member->size = p_ - valueBegin;
      }
      skipSpace();
      if (take('}')) return atEnd();
      if (!take(',')) return false;
      skipSpace();
    }
  }

 private:
  static EnvelopeMember* memberFor(QByteArrayView key, EnvelopeMembers* members) {
    if (key == QByteArrayView("code")) return &members->code;
    if (key == QByteArrayView("msg")) return &members->msg;
    if (key == QByteArrayView("data")) return &members->data;
    return nullptr;
  }

  bool atEnd() {
    skipSpace();
    return p_ == end_;
  }

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool take(char c) {
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool word(QByteArrayView w) {
    // The length is compared first so that the view never reaches past the end. "truex" passes
    // here but fails in the caller, which then needs a comma or a closing bracket.
    if (end_ - p_ < w.size() || QByteArrayView(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  bool value(int depth) {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return string();
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      // Also takes every stray character, such as the "]" after a trailing comma, and refuses it
      // because no digit is found.
      default: return number();
    }
  }

  bool object(int depth) {
    // Bounds the recursion, and with it the stack; the envelope's own values start at depth 1.
    if (depth > kMaxDepth) return false;
    ++p_;
    skipSpace();
    if (take('}')) return true;
    for (;;) {
      if (!string()) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (!value(depth + 1)) return false;
      skipSpace();
      if (take('}')) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    skipSpace();
    if (take(']')) return true;
    for (;;) {
      if (!value(depth + 1)) return false;
      skipSpace();
      if (take(']')) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

  // Adds to the caller's count, so integer and fraction digits share one limit: "1.25" counts 3.
  // Each run adds at most 41, enough to exceed the limit without overflowing an int.
  bool digits(int* count) {
    const char* start = p_;
    while (p_ < end_ && isDigit(*p_)) ++p_;
    *count += int(qMin<qsizetype>(p_ - start, kMaxNumberDigits + 1));
    return p_ > start;
  }

  bool number() {
    take('-');
    int count = 0;
    // A leading zero stands alone: for "01" only the 0 is taken, and the closing check refuses the
    // number because a digit follows.
    if (p_ < end_ && *p_ == '0') {
      ++p_;
      ++count;
    } else if (!digits(&count)) {
      return false;
    }
    if (take('.') && !digits(&count)) return false;
    if (count > kMaxNumberDigits) return false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (!take('+')) take('-');
      int exponent = 0;
      const char* start = p_;
      while (p_ < end_ && isDigit(*p_)) {
        // Sticks at 251, so a long exponent cannot overflow: "1e9999" goes 9, 99, 251, 251 and is
        // refused.
        exponent = qMin(exponent * 10 + (*p_ - '0'), kMaxExponent + 1);
        ++p_;
      }
      if (p_ == start || exponent > kMaxExponent) return false;
    }
    // A number runs into nothing but a separator or the end of its value.
    return p_ < end_ && !isDigit(*p_) && *p_ != '.' && *p_ != 'e' && *p_ != 'E';
  }

  bool hexUnit(char32_t* unit) {
    if (end_ - p_ < 4) return false;
    char32_t u = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(p_[i]);
      if (h < 0) return false;
      u = (u << 4) | char32_t(h);
    }
    p_ += 4;
    *unit = u;
    return true;
  }

  bool escape() {
    if (p_ >= end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case 'u': break;
      default: return false;
    }
    char32_t unit = 0;
    if (!hexUnit(&unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low = 0;
      if (!take('\\') || !take('u') || !hexUnit(&low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    return !isNoncharacter(unit);
  }

  bool continuation(char32_t* c) {
    if (p_ >= end_ || (uchar(*p_) & 0xC0) != 0x80) return false;
    *c = (*c << 6) | (uchar(*p_++) & 0x3F);
    return true;
  }

  // Shortest forms only, no surrogates, nothing past U+10FFFF.
  bool utf8() {
    // Reads without a bounds check: string() calls this only while a byte is left.
    const uchar lead = uchar(*p_++);
    char32_t c = 0;
    int more = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      c = lead & 0x1F;
      more = 1;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      c = lead & 0x0F;
      more = 2;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      c = lead & 0x07;
      more = 3;
      least = 0x10000;
    } else {
      return false;
    }
    for (int i = 0; i < more; ++i)
      if (!continuation(&c)) return false;
    // The lower bound catches overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that three
    // bytes must reach.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    return !isNoncharacter(c);
  }

  bool string() {
    if (!take('"')) return false;
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
      // be refused here as control characters.
      if (uchar(c) < 0x20) return false;
      if (c == '\\') {
        ++p_;
        if (!escape()) return false;
      } else if (uchar(c) >= 0x80) {
        if (!utf8()) return false;
      } else {
        ++p_;
      }
    }
    return false;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace

bool scanEnvelope(QByteArrayView body, EnvelopeMembers* members) {
  *members = EnvelopeMembers();
  if (body.isEmpty()) return false;
  return Scanner(body).envelope(members);
}

}  // namespace pellumo::desktop
