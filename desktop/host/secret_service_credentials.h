// Generic credentials kept in the freedesktop Secret Service (libsecret): the platform store used
// where the Windows Credential Manager does not exist.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pellumo::desktop {

// Each entry is one item of the default collection, found by its target name; it also carries
// the user name, and its secret is the value's bytes unchanged. Without an answering Secret
// Service every operation fails: there is no fallback.
class SecretServiceCredentials {
 public:
  // Creates or replaces the entry of the target.
  [[nodiscard]] static bool write(const QString& targetName, const QString& userName, const QByteArray& value);
  // Nothing when the entry is missing or cannot be read.
  [[nodiscard]] static std::optional<QByteArray> read(const QString& targetName);
  // True when the entry is gone afterwards, also when it never existed.
  [[nodiscard]] static bool remove(const QString& targetName);
};

}  // namespace pellumo::desktop
