// What became of a link the user opened, where no chat toast can say it: a small box over the
// window the link came from.
#pragma once

class QMessageBox;
class QString;
class QWidget;

namespace pellumo::desktop {

class I18n;

// Opens, without waiting, a box with the text of `key` and an OK button over `parent`'s window
// ("linkNotice"); it deletes itself when closed.
QMessageBox* showLinkNotice(QWidget* parent, const I18n& i18n, const QString& key);

}  // namespace pellumo::desktop
