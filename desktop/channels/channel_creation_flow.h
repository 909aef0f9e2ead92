// The controller's new-channel flow: the dialog, the create request and what its answer leads to.
#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace pellumo::desktop {

class ApiClient;
class ChannelCreateDialog;
class I18n;

// Opens the dialog window-modal over `parent` (it deletes itself when closed) and creates each
// channel it submits, with `context` holding the request. A failure goes back to the dialog as its
// error text; a success closes the dialog and then calls `opened` with the new conversation id,
// also when the user had closed the dialog meanwhile. Nothing runs once `context` is gone.
ChannelCreateDialog* startChannelCreation(ApiClient& api, const I18n& i18n, QWidget* parent, QObject* context,
                                          std::function<void(const QString& convId)> opened);

}  // namespace pellumo::desktop
