// The interface language at start-up: the user's pick, else the server's suggestion on a first run,
// else the system's languages.
#pragma once

#include <QString>
#include <QStringList>

class QByteArray;
class QSettings;
class QUrl;

namespace pellumo::desktop {

// The user has picked a language at least once, or one is stored.
[[nodiscard]] bool languageChosenManually(QSettings& settings);
// Decides once per installation whether the server may suggest; then whether it still should ask.
[[nodiscard]] bool isIpLanguageEligible(QSettings& settings, bool firstRun);
// The stored suggestion; empty once the user picked a language.
[[nodiscard]] QString storedIpLanguage(QSettings& settings);
// The codes a suggestion may name.
[[nodiscard]] const QStringList& ipLanguageCodes();
// The accepted code of a GET /v1/app/locale reply, or empty.
[[nodiscard]] QString parseLocaleReply(const QByteArray& body);
// Stores an accepted code unless the user picked a language; true when stored.
bool storeIpLanguage(QSettings& settings, const QString& code);
// Asks the server for its suggestion, blocking in a nested event loop for at most `timeoutMs`.
[[nodiscard]] QString fetchIpLanguage(const QUrl& apiBase, int timeoutMs);
// The code to load.
[[nodiscard]] QString chooseUiLanguage();

}  // namespace pellumo::desktop
