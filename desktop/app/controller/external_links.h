// Addresses the program may hand to the system browser on behalf of a link that came from outside.
#pragma once

class QUrl;

namespace pellumo::desktop {

// https anywhere, http only to this machine (a developer's local server); nothing else.
[[nodiscard]] bool isOpenableExternalUrl(const QUrl& url);
// Opens the address in the system browser when it may be opened; logs and refuses it otherwise.
bool openExternalUrl(const QUrl& url);

}  // namespace pellumo::desktop
