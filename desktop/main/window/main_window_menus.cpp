// The navigation menu, the plus menu, the phone indicator, feedback and the logout confirmation.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/host/api_client.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/popup_corners.h"
#include "desktop/ui/popup_placement.h"

namespace pellumo::desktop {

namespace {

// Builds the window's popup menus, the logout question and the feedback form, and turns the user's
// choices into signals, page changes or API requests. The navigation menu is kept and refilled at
// each opening; the other popups and dialogs are made anew and delete themselves on close. API
// replies may come after the window or the popup is gone, so their callbacks hold QPointers and
// test them first. The feedback form is built by one method and sent by another, which finds the
// widgets again by their object names.
constexpr int kFeedbackMaxCodePoints = 500;

// Counts code points, not UTF-16 units: a letter followed by an emoji outside the basic plane has
// size 3 but counts as 2.
int codePoints(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

void makeRoundPopup(QMenu* menu, const QString& name) {
  menu->setObjectName(name);
  applyPopupCorners(menu);
}

}  // namespace

// One menu object serves all openings. Its entries are rebuilt each time, so they follow what is
// available at that moment.
void MainWindow::showNavMenu() {
  if (!navMenu_) {
    navMenu_ = new QMenu(this);
    makeRoundPopup(navMenu_, QStringLiteral("roundMenu"));
    navMenu_->setProperty("navMenu", true);
    connect(navMenu_, &QMenu::aboutToHide, this, [this] {
      // Puts the check mark back on the button of the page still shown. The zero timer lets a
      // chosen action run first: showFilesTab sets lastNavId_ to NavMore, and then nothing has to
      // be put back.
      QTimer::singleShot(0, this, [this] {
        if (lastNavId_ == NavMore) return;
        if (QAbstractButton* button = navButton(lastNavId_)) button->setChecked(true);
      });
    });
  }
  // Deletes the old actions together with their connections, so entries do not pile up. The
  // aboutToHide connection belongs to the menu itself and stays.
  navMenu_->clear();
  if (filesMain_) {
    connect(navMenu_->addAction(i18n_->tr(QStringLiteral("files.title"))), &QAction::triggered, this,
            &MainWindow::showFilesTab);
  }
  if (lockAvailable_) {
    connect(navMenu_->addAction(i18n_->tr(QStringLiteral("applock.lock_now"))), &QAction::triggered, this,
            &MainWindow::lockNowRequested);
  }
  if (api_) {
    connect(navMenu_->addAction(i18n_->tr(QStringLiteral("me.feedback_title"))), &QAction::triggered, this,
            &MainWindow::showFeedback);
  }
  // Settings shows once the settings window exists.
  if (settingsOpener) {
    connect(navMenu_->addAction(i18n_->tr(QStringLiteral("me.settings"))), &QAction::triggered, this, [this] {
      // Tested again on the click, since the callback may have been reset after the entry was
      // added.
      if (settingsOpener) settingsOpener(0);
    });
  }
  // Beside the navigation bar, over the window: on its left in a right-to-left page.
  popupMenuAt(navMenu_, navButton(NavMore), PopupSide::Beside);
}

void MainWindow::showFilesTab() {
  if (!filesMain_) return;
  // The files page has no button of its own and counts as NavMore. Without this line the menu's
  // hide handler would check the button of the previous page.
  lastNavId_ = NavMore;
  if (QAbstractButton* button = navButton(NavMore)) button->setChecked(true);
  showPages(filesSide_, filesMain_);
  // Reached only from the navigation menu.
  showTabList();
  if (filesReload_) filesReload_();
}

// Only asks: the logout itself is left to whoever handles logoutRequested. A null parent puts the
// box over this window.
void MainWindow::confirmLogout(QWidget* parent) {
  auto* box = new QMessageBox(parent ? parent : this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Qt 6.4 has no native message boxes on this platform; the widget box is always used.
  box->setObjectName(QStringLiteral("logoutConfirm"));
  box->setWindowTitle(i18n_->tr(QStringLiteral("settings.logout")));
  box->setText(i18n_->tr(QStringLiteral("settings.logout")));
  // Without a callback the history counts as kept. Only a callback that answers false picks the
  // text about clearing chats.
  const bool keep = !keepHistoryEnabled || keepHistoryEnabled();
  box->setInformativeText(
      i18n_->tr(keep ? QStringLiteral("settings.logout_confirm") : QStringLiteral("storage.clear_chats_confirm")));
  QPushButton* cancel = box->addButton(i18n_->tr(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
  QPushButton* logout = box->addButton(i18n_->tr(QStringLiteral("settings.logout")), QMessageBox::DestructiveRole);
  logout->setObjectName(QStringLiteral("logoutConfirmButton"));
  // Cancel is both the default and the escape button, so logging out takes a deliberate choice.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  box->setWindowModality(Qt::WindowModal);
  // The box does not block, so the parent is tracked until the answer. With a null parent the
  // pointer is null and nothing gets hidden.
  QPointer<QWidget> owner(parent);
  connect(box, &QMessageBox::buttonClicked, this, [this, logout, owner](QAbstractButton* clicked) {
    if (clicked != logout) return;
    // Asked from the settings window: it goes away with the account.
    if (owner && owner != this && owner->isWindow()) owner->hide();
    emit logoutRequested();
  });
  box->open();
}

// The menu is made anew at each call, so the icons take the present palette colour and pixel
// ratio.
void MainWindow::showPlusMenu() {
  auto* menu = new QMenu(this);
  makeRoundPopup(menu, QStringLiteral("plusMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QColor color = menu->palette().color(QPalette::WindowText);
  const qreal dpr = devicePixelRatioF();
  struct Entry {
    const char* name;
    int icon;
    const char* key;
  };
  // The name serves both as object name and as the key that the triggered handler compares, so a
  // changed name must be changed there and in the notes check too.
  static constexpr Entry kEntries[] = {
      {"plusGroupChat", 83, "group.create"},
      {"plusAddFriend", 84, "menu.add_friend"},
      {"plusWriteNote", 85, "menu.write_note"},
      {"plusCreateChannel", 80, "channel.create"},
  };
  // An entry whose request nobody handles yet (notes arrive later) is left out.
  const bool notes = isSignalConnected(QMetaMethod::fromSignal(&MainWindow::writeNoteRequested));
  for (const Entry& entry : kEntries) {
    if (!notes && qstrcmp(entry.name, "plusWriteNote") == 0) continue;
    QAction* action = menu->addAction(QIcon(renderLineIcon(entry.icon, 18, color, dpr, false)),
                                      i18n_->tr(QString::fromLatin1(entry.key)));
    action->setObjectName(QString::fromLatin1(entry.name));
    const QString name = action->objectName();
    // Queued, so the handler runs from the event loop and not in the middle of the menu's closing.
    // It captures the name and not the action, which is deleted with the menu.
    connect(
        action, &QAction::triggered, this,
        [this, name] {
          if (name == QLatin1String("plusGroupChat")) emit createGroupRequested();
          if (name == QLatin1String("plusWriteNote")) emit writeNoteRequested();
          if (name == QLatin1String("plusCreateChannel")) emit createChannelRequested();
          if (name != QLatin1String("plusAddFriend")) return;
          showContactsTab();
          // Page 2 exists only once the stack holds three pages; until then the contacts tab opens
          // as it is.
          if (contactsStack_->count() > 2) showContactsPage(2);
        },
        Qt::QueuedConnection);
  }
  QPoint pos = plusButton_->mapToGlobal(QPoint(plusButton_->width() / 2, plusButton_->height() + 4));
  const int menuWidth = menu->sizeHint().width();
  // Centres the menu under the button: with the button's middle at 520 and a menu 200 wide, the
  // left edge lands at 420.
  pos.rx() -= menuWidth / 2;
  // Kept on the main window's screen, not on whichever screen the point falls on.
  if (QScreen* shownOn = this->screen()) {
    const QRect area = shownOn->availableGeometry();
    const int low = area.left() + 4;
    const int high = area.right() - 4 - menuWidth;
    // On a screen from 0 to 1919 with a menu 200 wide, low is 4 and high is 1715, so a position of
    // 1800 becomes 1715. A menu wider than the screen makes high smaller than low, which
    // std::clamp does not allow; the left edge then wins.
    pos.setX(high < low ? low : std::clamp(pos.x(), low, high));
  }
  menu->popup(pos);
}

// The menu starts with the unknown status, and the reply replaces that text if it arrives while
// the menu exists.
void MainWindow::showDeviceMenu() {
  auto* menu = new QMenu(deviceButton_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("deviceMenu"));
  // The action dies with the menu on close, perhaps before the reply, hence the QPointer. The
  // entry is disabled because it only informs.
  QPointer<QAction> status = menu->addAction(i18n_->tr(QStringLiteral("desktop.mobile_unknown")));
  status->setEnabled(false);
  QAction* helper = menu->addAction(i18n_->tr(QStringLiteral("desktop.file_helper")));
  helper->setObjectName(QStringLiteral("mobileFileHelper"));
  connect(helper, &QAction::triggered, this, &MainWindow::openFileHelper);
  popupMenuAt(menu, deviceButton_, PopupSide::Beside);
  // Without an API the status simply stays unknown.
  if (!api_) return;
  QPointer<MainWindow> self(this);
  api_->request("GET", QStringLiteral("/v1/users/me/devices?include_mobile_online=1"), QByteArray(),
                [self, status](const ApiResult& reply) {
                  if (!self || !status || reply.networkError || reply.code != 0) return;
                  const QJsonValue online = QJsonDocument::fromJson(reply.data).object().value(QStringLiteral("mobile_online"));
                  // toBool would turn a missing field into false and show the phone as offline, so
                  // anything but a real boolean leaves the text unknown.
                  if (!online.isBool()) return;
                  status->setText(self->i18n_->tr(online.toBool() ? QStringLiteral("desktop.mobile_online")
                                                                  : QStringLiteral("desktop.mobile_offline")));
                });
}

// Builds the form and returns at once. The dialog owns its widgets, and as the context of the edit
// and send connections it ends those too.
void MainWindow::showFeedback() {
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("feedbackDialog"));
  dialog->setWindowTitle(i18n_->tr(QStringLiteral("me.feedback_title")));
  dialog->resize(380, 240);
  auto* layout = new QVBoxLayout(dialog);
  auto* edit = new QPlainTextEdit(dialog);
  edit->setObjectName(QStringLiteral("feedbackContent"));
  // The hint and the too-long message both get the limit from the constant, so the texts follow a
  // change of it.
  const QHash<QString, QString> max{{QStringLiteral("max"), QString::number(kFeedbackMaxCodePoints)}};
  edit->setPlaceholderText(i18n_->trCount(QStringLiteral("me.feedback_hint"), kFeedbackMaxCodePoints, max));
  auto* label = new QLabel(dialog);
  label->setObjectName(QStringLiteral("feedbackMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->setObjectName(QStringLiteral("feedbackButtons"));
  QPushButton* ok = buttons->addButton(i18n_->tr(QStringLiteral("common.ok")), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("feedbackOk"));
  ok->setEnabled(false);
  buttons->addButton(i18n_->tr(QStringLiteral("common.cancel")), QDialogButtonBox::RejectRole);
  layout->addWidget(edit, 1);
  layout->addWidget(label);
  layout->addWidget(buttons);
  // The button that replaces the others after a successful send has the reject role too, so this
  // connection also closes the finished form.
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  connect(edit, &QPlainTextEdit::textChanged, dialog, [this, edit, label, ok, max] {
    const int n = codePoints(edit->toPlainText().trimmed());
    // The trimmed text counts: spaces alone give 0 and keep the button disabled, 500 code points
    // pass, 501 disable it and show the message.
    ok->setEnabled(n >= 1 && n <= kFeedbackMaxCodePoints);
    label->setText(n > kFeedbackMaxCodePoints ? i18n_->trCount(QStringLiteral("me.feedback_too_long"), kFeedbackMaxCodePoints, max)
                                              : QString());
  });
  connect(ok, &QPushButton::clicked, dialog, [this, dialog] { sendFeedback(dialog); });
  dialog->setWindowModality(Qt::WindowModal);
  dialog->show();
}

// Relies on the object names set in showFeedback; if one of the four is not found, nothing is
// sent.
void MainWindow::sendFeedback(QDialog* dialog) {
  auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("feedbackContent"));
  auto* label = dialog->findChild<QLabel*>(QStringLiteral("feedbackMessage"));
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("feedbackButtons"));
  auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("feedbackOk"));
  if (!edit || !label || !buttons || !ok) return;
  if (!api_) {
    label->setText(i18n_->tr(QStringLiteral("common.network_error")));
    return;
  }
  // Locked until the reply, so a second click cannot send the text twice and the text shown stays
  // the one sent.
  edit->setReadOnly(true);
  ok->setEnabled(false);
  QJsonObject body;
  body.insert(QStringLiteral("content"), edit->toPlainText().trimmed());
  // The server's platform names are those of the product's clients.
  body.insert(QStringLiteral("platform"), QStringLiteral("windows"));
  body.insert(QStringLiteral("app_version"), QCoreApplication::applicationVersion());
  body.insert(QStringLiteral("os_version"), QSysInfo::prettyProductName());
  // Both are needed: the window for the texts, the dialog for the widgets. The plain widget
  // pointers captured below are its children and valid only while it lives.
  QPointer<QDialog> guard(dialog);
  QPointer<MainWindow> self(this);
  api_->request("POST", QStringLiteral("/v1/feedback"), QJsonDocument(body).toJson(QJsonDocument::Compact),
                [self, guard, edit, label, buttons, ok](const ApiResult& reply) {
                  if (!self || !guard) return;
                  const I18n& i18n = *self->i18n_;
                  // Opens the form again with the text kept, so the user can send once more.
                  auto fail = [&](const QString& text) {
                    label->setText(text);
                    edit->setReadOnly(false);
                    ok->setEnabled(true);
                  };
                  if (reply.networkError) return fail(i18n.tr(QStringLiteral("common.network_error")));
                  if (reply.code != 0) return fail(i18n.errorText(reply.code));
                  const QJsonValue id = QJsonDocument::fromJson(reply.data).object().value(QStringLiteral("feedback_id"));
                  // A reply with code 0 still counts as failed unless it carries a non-empty
                  // string id, because the success message shows that id.
                  if (!id.isString() || id.toString().isEmpty()) return fail(i18n.errorText(1003));
                  label->setText(i18n.tr(QStringLiteral("me.feedback_done")) + QStringLiteral(" #") + id.toString());
                  // This deletes the old buttons, including ok, so fail must not be called from
                  // here on. The text stays read-only, and only closing is left.
                  buttons->clear();
                  buttons->addButton(i18n.tr(QStringLiteral("common.ok")), QDialogButtonBox::RejectRole);
                });
}

}  // namespace pellumo::desktop
