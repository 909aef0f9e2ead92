// What the user entered on the login pages, kept across one relaunch (a language change).
#pragma once

#include <QPoint>
#include <QString>

#include <optional>

class QSettings;

namespace pellumo::desktop {

struct LoginDraft {
  QString page = QStringLiteral("qr");  // "qr", "code", "password", "register" or "forgot"
  QString account;
  QString region;
  QString phone;
  bool agree = false;
  QString reg_region;
  QString reg_target;
  QString reg_nickname;
  bool reg_from_password = false;
  QString forgot_target;
  // Where the window stood, so that the relaunched program opens it there.
  std::optional<QPoint> window_pos;

  friend bool operator==(const LoginDraft&, const LoginDraft&) = default;
};

// Writes the draft under "ui/login_draft", stamped with `nowMs` (wall clock, epoch ms).
void saveLoginDraft(QSettings& settings, const LoginDraft& draft, qint64 nowMs);
// Reads and removes the stored draft; present only when it was saved at most 10 minutes before
// `nowMs` and not after it.
[[nodiscard]] std::optional<LoginDraft> takeLoginDraft(QSettings& settings, qint64 nowMs);

}  // namespace pellumo::desktop
