// Building REST paths from ids that come from the server, the user or stored files.
#pragma once

#include <QString>

namespace pellumo::desktop {

// Percent-encodes one path segment (everything but ASCII letters, digits and "-._~", as UTF-8);
// "." and ".." are encoded whole. Ordinary ids come out unchanged.
[[nodiscard]] QString restPathSegment(const QString& id);

// Percent-encodes one query value (everything but ASCII letters, digits and "-._~", as UTF-8).
[[nodiscard]] QString restQueryValue(const QString& value);

// True when a segment of the (percent-encoded) path is "." or "..", also written as %2E: URL
// handling folds such segments away, which would send the request to another resource.
[[nodiscard]] bool hasDotSegment(const QString& path);

}  // namespace pellumo::desktop
