// Text conversions of the directory: ids read from replies and UTF-8 texts crossing into the core.
#pragma once

#include <QString>

#include <string>

class QJsonValue;

namespace pellumo::desktop {

// A number's integer value in decimal, a string unchanged, anything else empty; "0" counts as empty.
[[nodiscard]] QString jsonIdText(const QJsonValue& value);

[[nodiscard]] std::string utf8Text(const QString& text);
[[nodiscard]] QString fromUtf8Text(const std::string& text);

}  // namespace pellumo::desktop
