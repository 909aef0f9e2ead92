// Web and application links inside a message text, as the message list finds them.
#pragma once

#include <QList>
#include <QString>

namespace pellumo::desktop {

struct LinkSpan {
  qsizetype start = 0;
  qsizetype length = 0;
  QString url;  // "https://" is put before a bare "www." link

  bool operator==(const LinkSpan&) const = default;
};

// Links starting at "http://", "https://", "pellumo://" or "www.", up to white space, angle
// brackets, quotes or full-width punctuation, with trailing punctuation trimmed; in text order.
[[nodiscard]] QList<LinkSpan> findLinkSpans(const QString& text);

}  // namespace pellumo::desktop
