// Creating a channel: the username rules and the create request.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ApiClient;

// Trimmed, one leading "@" removed, lower-cased: the form in which a username is tested and sent.
[[nodiscard]] QString normalizeChannelUsername(const QString& text);

// 5 to 32 characters: a lower-case ASCII letter, then lower-case letters, digits or "_".
[[nodiscard]] bool isValidChannelUsername(const QString& username);

// POST "/v1/channels". The callback gets 0 and the new "c_<id>", or the failure code and an empty
// id; it runs only while `context` lives.
void createChannel(ApiClient& api, const QString& name, const QString& type, const QString& username,
                   QObject* context, std::function<void(int code, const QString& convId)> done);

}  // namespace pellumo::desktop
