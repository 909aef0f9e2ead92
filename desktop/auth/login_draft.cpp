/*
 * Stores the login form's entries in a settings group and hands them back a single time. Saving
 * and taking use the same key names, so a key changed on one side must change on the other. The
 * time stamp serves both as the sign that a draft exists and as the measure of its age.
 */
#include "desktop/auth/login_draft.h"

#include <QSettings>

namespace pellumo::desktop {

namespace {

const QString kGroup = QStringLiteral("ui/login_draft");
constexpr qint64 kFreshMs = 600000;

}  // namespace

void saveLoginDraft(QSettings& settings, const LoginDraft& draft, qint64 nowMs) {
  settings.beginGroup(kGroup);
  settings.setValue(QStringLiteral("saved_ms"), nowMs);
  settings.setValue(QStringLiteral("page"), draft.page);
  settings.setValue(QStringLiteral("account"), draft.account);
  settings.setValue(QStringLiteral("region"), draft.region);
  settings.setValue(QStringLiteral("phone"), draft.phone);
  settings.setValue(QStringLiteral("agree"), draft.agree);
  settings.setValue(QStringLiteral("reg_region"), draft.reg_region);
  settings.setValue(QStringLiteral("reg_target"), draft.reg_target);
  settings.setValue(QStringLiteral("reg_nickname"), draft.reg_nickname);
  settings.setValue(QStringLiteral("reg_from_password"), draft.reg_from_password);
  settings.setValue(QStringLiteral("forgot_target"), draft.forgot_target);
  // Without a position no key is written, and a missing key reads back as no position.
  if (draft.window_pos) settings.setValue(QStringLiteral("window_pos"), *draft.window_pos);
  settings.endGroup();
  // Written out at once, so that the relaunched program can find the draft.
  settings.sync();
}

std::optional<LoginDraft> takeLoginDraft(QSettings& settings, qint64 nowMs) {
  settings.beginGroup(kGroup);
  if (!settings.contains(QStringLiteral("saved_ms"))) {
    settings.endGroup();
    return std::nullopt;
  }
  const qint64 savedMs = settings.value(QStringLiteral("saved_ms")).toLongLong();
  LoginDraft draft;
  // Missing keys fall back to the QR page, empty texts and false.
  draft.page = settings.value(QStringLiteral("page"), QStringLiteral("qr")).toString();
  draft.account = settings.value(QStringLiteral("account")).toString();
  draft.region = settings.value(QStringLiteral("region")).toString();
  draft.phone = settings.value(QStringLiteral("phone")).toString();
  draft.agree = settings.value(QStringLiteral("agree"), false).toBool();
  draft.reg_region = settings.value(QStringLiteral("reg_region")).toString();
  draft.reg_target = settings.value(QStringLiteral("reg_target")).toString();
  draft.reg_nickname = settings.value(QStringLiteral("reg_nickname")).toString();
  draft.reg_from_password = settings.value(QStringLiteral("reg_from_password"), false).toBool();
  draft.forgot_target = settings.value(QStringLiteral("forgot_target")).toString();
  if (const QVariant pos = settings.value(QStringLiteral("window_pos")); pos.canConvert<QPoint>() && pos.isValid())
    draft.window_pos = pos.toPoint();
  // The group must be closed before the removal below, because remove takes its key relative to
  // the open group and would look for the name nested inside itself.
  settings.endGroup();
  // Taken once: a stale or future-dated draft goes as well.
  settings.remove(kGroup);
  settings.sync();
  // A draft saved at 1000000 is still returned at 1600000 but not at 1600001. A clock set back
  // gives a negative age, which the second test catches.
  if (nowMs - savedMs > kFreshMs || savedMs > nowMs) return std::nullopt;
  return draft;
}

}  // namespace pellumo::desktop
