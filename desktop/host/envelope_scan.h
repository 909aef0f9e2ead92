// Finds the members of a REST answer's {code, msg, data} envelope without building a tree of it.
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace pellumo::desktop {

// Where one top-level member's value lies in the answer; `begin` is -1 when the member is absent.
struct EnvelopeMember {
  qsizetype begin = -1;
  qsizetype size = 0;

  [[nodiscard]] bool present() const { return begin >= 0; }
};

struct EnvelopeMembers {
  EnvelopeMember code;
  EnvelopeMember msg;
  EnvelopeMember data;
};

// True when `body` is one JSON object, well formed through every nested value, that Qt's JSON
// parser surely reads the same way: strict grammar only, valid UTF-8, paired surrogate escapes,
// numbers that stay finite, a bounded depth, and envelope keys written plainly and once. Anything
// else is refused (false), and the caller decodes the answer the whole way, which then decides.
[[nodiscard]] bool scanEnvelope(QByteArrayView body, EnvelopeMembers* members);

}  // namespace pellumo::desktop
