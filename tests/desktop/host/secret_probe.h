// Direct look at the Secret Service for the credential store tests.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace pellumo::desktop::test {

struct SecretEntry {
  QString label;
  QMap<QString, QString> attributes;
  QByteArray secret;
};

// True when a Secret Service answers on the session bus.
[[nodiscard]] bool secretServiceAnswers();
// The single item whose "target" attribute is the target name, of any schema.
[[nodiscard]] std::optional<SecretEntry> findSecretItem(const QString& targetName);
// Number of items with that target name.
[[nodiscard]] int countSecretItems(const QString& targetName);

}  // namespace pellumo::desktop::test
