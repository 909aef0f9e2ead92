// Addresses the program may hand to the system browser on behalf of a link that came from outside.
#pragma once

#include <functional>

class QObject;
class QUrl;

namespace pellumo::desktop {

// https anywhere, http only to this machine (a developer's local server); nothing else.
[[nodiscard]] bool isOpenableExternalUrl(const QUrl& url);
// Hands the address to the system browser when it may be opened (true); logs and refuses it
// otherwise (false). `browserFailed` runs later when no browser took it, unless `context` is gone.
bool openExternalUrl(const QUrl& url, const QObject* context = nullptr, std::function<void()> browserFailed = {});

}  // namespace pellumo::desktop
