// The account's chat-lock password, kept by the server: its status, setting, changing, disabling,
// resetting and verifying. A reply runs its callback only while the context object lives; a null
// context drops it. Local refusals (1001) answer at once, before the call returns, and send nothing.
#pragma once

#include <QtGlobal>

#include <functional>

class QObject;
class QString;

namespace pellumo::desktop {

class ApiClient;
class I18n;

struct ChatLockStatus {
  bool enabled = false;
  qint64 retryAfterMs = 0;  // positive while wrong passwords have locked verification out
};

// Too many wrong passwords: verification is refused until the retry time has passed.
inline constexpr int kChatLockLockedOut = 2013;
// The account has no chat-lock password yet.
inline constexpr int kChatLockNotSet = 2014;

void loadChatLockStatus(ApiClient& api, QObject* context, std::function<void(int code, const ChatLockStatus&)> callback);
// A first set passes an empty old password; a change passes the current one.
void setChatLockPassword(ApiClient& api, const QString& password, const QString& oldPassword, QObject* context,
                         std::function<void(int code)> callback);
void disableChatLock(ApiClient& api, const QString& password, QObject* context, std::function<void(int code)> callback);
// Spaces typed into the code are dropped.
void resetChatLock(ApiClient& api, const QString& code, const QString& password, QObject* context,
                   std::function<void(int code)> callback);
// On 2013 the retry time is read from the status; the code stays 2013 whatever that read answers.
void verifyChatLock(ApiClient& api, const QString& password, QObject* context,
                    std::function<void(int code, qint64 retryAfterMs)> callback);

// Exactly six ASCII digits, nothing around them.
[[nodiscard]] bool isChatLockPassword(const QString& text);
// Started minutes of a lockout, at least one.
[[nodiscard]] qint64 lockoutMinutes(qint64 ms);
// The user text of any chat-lock result.
[[nodiscard]] QString chatLockErrorText(const I18n& i18n, int code, qint64 retryAfterMs);

}  // namespace pellumo::desktop
