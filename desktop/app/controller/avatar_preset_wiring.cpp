// The animated profile photo picker: one at a time over the main window, reached from the Me
// pane. A chosen preset is saved on the profile; the picker stays open with the reason when that
// fails, and its upload button hands over to the user's own upload.
#include <QPointer>
#include <QUrl>

#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/directory/my_profile.h"
#include "desktop/remote/avatar_preset_dialog.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

AvatarPresetDialog* AppController::avatarPresetDialog() const { return presetDialog_.data(); }

void AppController::openAvatarPresets() {
  if (!mainWindow() || !me_ || !me_->detail() || !myProfile() || !api_) return;
  if (presetDialog_) {
    presetDialog_->raise();
    presetDialog_->activateWindow();
    return;
  }
  auto* dialog = new AvatarPresetDialog(*api_, QUrl(options_.apiUrl), i18n_, myProfile()->profile().avatarPreset,
                                        mainWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  presetDialog_ = dialog;
  connect(dialog, &AvatarPresetDialog::presetChosen, this, &AppController::saveAvatarPreset);
  QPointer<AvatarPresetDialog> weak(dialog);
  connect(dialog, &AvatarPresetDialog::uploadRequested, this, [this, weak] {
    if (weak) weak->close();
    changeMyAvatarVideo();
  });
  dialog->open();
}

void AppController::saveAvatarPreset(const QString& presetId) {
  if (!myProfile()) return;
  QPointer<AvatarPresetDialog> dialog(presetDialog_);
  QPointer<MeDetail> pane(me_ ? me_->detail() : nullptr);
  myProfile()->setAvatarPreset(presetId, [this, dialog, pane](int code) {
    if (code == 0) {
      if (pane) pane->showToast(i18n_.tr(QStringLiteral("me.saved")), true);
      if (dialog) dialog->accept();
      return;
    }
    // The picker stays open so that the user can try again or pick another.
    if (!dialog) return;
    dialog->setStatus(code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code));
  });
}

void AppController::setupAvatarPresets() {
  if (!me_ || !me_->detail()) return;
  connect(me_->detail(), &MeDetail::avatarVideoChangeRequested, this, &AppController::openAvatarPresets,
          Qt::UniqueConnection);
}

}  // namespace pellumo::desktop
