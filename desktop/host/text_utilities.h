// Small text helpers shared by several windows.
#pragma once

#include <QString>
#include <QUrl>

namespace pellumo::desktop {

// One line of at most maxChars code points around the first match of query (case ignored),
// with "…" where text was cut off; the cuts fall between graphemes.
[[nodiscard]] QString searchSnippet(const QString& text, const QString& query, int maxChars);
// Loopback hosts and the service's test deployment.
[[nodiscard]] bool isTestServerUrl(const QUrl& url);
// "a***@example.com" for an e-mail address, "138***678" for a phone number.
[[nodiscard]] QString maskContact(const QString& contact);
// The text inside a left-to-right isolate, for right-to-left interfaces.
[[nodiscard]] QString bidiIsolate(const QString& text);

}  // namespace pellumo::desktop
