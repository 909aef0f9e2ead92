/*
 * Puts a permission request in front of a call and shows a message box when the microphone is
 * refused. The request's callback either continues the call or opens the notice, which can also be
 * opened directly. Both routes share one static pointer to the open box, so a new notice replaces
 * the last.
 */
#include "desktop/calls/call_permissions.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "desktop/ui/i18n.h"
#include "desktop/ui/url_launcher.h"

namespace pellumo::desktop {
namespace {

// The QPointer clears itself when the box is deleted, so a notice the user has closed leaves no
// dangling pointer for the next one.
QPointer<QMessageBox>& openNotice() {
  static QPointer<QMessageBox> notice;
  return notice;
}

QString noticeKey(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Microphone: return QStringLiteral("call.need_mic");
    case PermissionKind::Camera: return QStringLiteral("call.need_camera");
    default: return QStringLiteral("capture.permission");
  }
}

// Only Windows has privacy pages to open; elsewhere the notice only tells.
constexpr bool kHasPrivacySettings =
#ifdef Q_OS_WIN
    true;
#else
    false;
#endif

}  // namespace

void ensureCallPermissions(QWidget* parent, const I18n& i18n, bool video, std::function<void()> then) {
  QList<PermissionKind> kinds{PermissionKind::Microphone};
  if (video) kinds.append(PermissionKind::Camera);
  const QPointer<QWidget> guard(parent);
  const bool hadParent = parent != nullptr;
  // Kept as a bare pointer until the answer arrives, so the I18n object must outlive the request.
  const I18n* texts = &i18n;
  requestMediaPermissions(kinds, parent,
                          [guard, hadParent, texts, then = std::move(then)](std::optional<PermissionKind> refused) {
                            // A refused camera passes as if nothing was refused; only the
                            // microphone holds the call back.
                            if (!refused || *refused != PermissionKind::Microphone) {
                              if (then) then();
                              return;
                            }
                            // The parent may be destroyed while the request is pending; the guard
                            // then reads null and the notice opens without an owner.
                            QWidget* owner = hadParent && guard ? guard.data() : nullptr;
                            showPermissionNotice(owner, *texts, PermissionKind::Microphone);
                          });
}

QMessageBox* showPermissionNotice(QWidget* parent, const I18n& i18n, PermissionKind kind) {
  QPointer<QMessageBox>& notice = openNotice();
  if (notice) notice->close();
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("permissionNotice"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::NoIcon);
  box->setText(i18n.tr(noticeKey(kind)));
  box->setTextFormat(Qt::PlainText);
  if (kHasPrivacySettings) {
    QPushButton* settings = box->addButton(i18n.tr(QStringLiteral("update.go_settings")), QMessageBox::AcceptRole);
    settings->setObjectName(QStringLiteral("permissionSettings"));
    box->setDefaultButton(settings);
    QObject::connect(settings, &QPushButton::clicked, box,
                     [kind] { UrlLauncher::open(openPrivacySettingsUrl(kind), nullptr); });
  }
  QPushButton* cancel = box->addButton(i18n.tr(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("permissionCancel"));
  if (!kHasPrivacySettings) box->setDefaultButton(cancel);
  notice = box;
  // Returns at once instead of waiting for an answer, so the returned pointer is good only until
  // the box closes and deletes itself.
  box->open();
  return box;
}

}  // namespace pellumo::desktop
