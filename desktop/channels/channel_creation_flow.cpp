/*
 * Joins the create dialog to the create request. An error goes back into the dialog without
 * closing it, so the user can submit again and each submission sends its own request. `api` and
 * `i18n` are captured by reference and have to outlive the dialog and the requests it started.
 */
#include "desktop/channels/channel_creation_flow.h"

#include <QPointer>

#include "desktop/channels/channel_create_dialog.h"
#include "desktop/channels/channel_creation.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

ChannelCreateDialog* startChannelCreation(ApiClient& api, const I18n& i18n, QWidget* parent, QObject* context,
                                          std::function<void(const QString& convId)> opened) {
  auto* dialog = new ChannelCreateDialog(i18n, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog is destroyed when it closes, perhaps before the answer comes; this pointer then
  // turns null and only the calls on the dialog are skipped.
  QPointer<ChannelCreateDialog> weak(dialog);
  QObject::connect(dialog, &ChannelCreateDialog::submitted, context,
                   [&api, &i18n, context, weak, opened](const QString& name, const QString& type,
                                                        const QString& username) {
                     createChannel(api, name, type, username, context,
                                   [&i18n, weak, opened](int code, const QString& convId) {
                                     if (code != 0) {
                                       if (weak) {
                                         // Code -1 is the network failure and has its own text;
                                         // the other codes are looked up.
                                         weak->showError(code == -1 ? i18n.tr(QStringLiteral("common.network_error"))
                                                                    : i18n.errorText(code));
                                       }
                                       return;
                                     }
                                     if (weak) weak->accept();
                                     if (opened) opened(convId);
                                   });
                   });
  dialog->open();
  return dialog;
}

}  // namespace pellumo::desktop
