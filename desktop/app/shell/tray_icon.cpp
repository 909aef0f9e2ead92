/*
 * Keeps the latest notice in three shared fields (conversation, title, body): the notify methods
 * fill them before calling showBalloon, and a later click reads the conversation from them. A
 * balloon goes through the tray icon when that is visible and can show messages, otherwise through
 * the desktop service if the constructor created one. Blinking runs beside this: notifyMessages
 * starts the timer, and an unread count of zero, a click on the icon or a direct call stops it.
 */
#include "desktop/app/shell/tray_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

#include "desktop/ui/logo_painting.h"
#include "desktop/app/shell/desktop_notifications.h"
#include "desktop/app/shell/launcher_badge.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// Qt menus take a single "&" as the mark of a shortcut letter, so "A & B" has to be passed as "A
// && B" to show as written.
QString menuText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

}  // namespace

QString unreadBadgeText(qint64 count) {
  if (count >= 100) return QStringLiteral("99+");
  return QString::number(count);
}

QString messageNotificationBody(const MessageNotification& item, bool showPreview, const I18n& i18n) {
  if (!showPreview)
    return i18n.trCount(QStringLiteral("notify.new_messages"), item.newCount,
                        {{QStringLiteral("count"), QString::number(item.newCount)}});
  QString prefix;
  if (item.newCount > 1) {
    prefix += i18n.tr(QStringLiteral("notify.count_prefix"), {{QStringLiteral("count"), QString::number(item.newCount)}});
    prefix += u' ';
  }
  if (item.mentioned) {
    prefix += i18n.tr(QStringLiteral("conv.mentioned"));
    prefix += u' ';
  }
  // The limit bounds the preview alone here; showBalloon clips the joined text again. Three new
  // messages with a mention give count prefix, space, mention mark, space, preview, while a single
  // message without one gives just the preview.
  return prefix + clippedText(item.preview, kLineTextLimit);
}

TrayIcon::TrayIcon(const I18n& i18n, QObject* parent)
    : QObject(parent), i18n_(i18n), tray_(nullptr), menu_(new QMenu), flashTimer_(new QTimer(this)) {
  logoIcon_ = trayLogoIcon();
  const QString iconPath = QStringLiteral(":/app/app_icon.png");
  balloonIcon_ = QFile::exists(iconPath) ? QIcon(iconPath) : logoIcon_;
  // Blinking swaps in this transparent image instead of hiding the icon, so the isVisible() test
  // in showBalloon gives the same answer in both halves of a blink.
  QPixmap blank(32, 32);
  blank.fill(Qt::transparent);
  blankIcon_ = QIcon(blank);

  QAction* open = menu_->addAction(menuText(i18n_.tr(QStringLiteral("tray.open"))));
  connect(open, &QAction::triggered, this, &TrayIcon::showRequested);
  menu_->addSeparator();
  QAction* quit = menu_->addAction(menuText(i18n_.tr(QStringLiteral("tray.quit"))));
  connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);

  tray_ = new QSystemTrayIcon(logoIcon_, this);
  tray_->setContextMenu(menu_);
  tray_->setToolTip(i18n_.tr(QStringLiteral("app.name")));
  connect(tray_, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
  connect(tray_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::onMessageClicked);
  flashTimer_->setInterval(kFlashIntervalMs);
  connect(flashTimer_, &QTimer::timeout, this, &TrayIcon::blinkStep);

  // Has to come before the isVisible() test below: an icon not yet shown would look like a missing
  // notification area.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->setVisible(true);
  // Balloons need a notification area; without one the desktop's notification service shows them.
  if (!tray_->isVisible() || !QSystemTrayIcon::supportsMessages()) {
    // When this is false too, desktop_ stays null and showBalloon only records and counts the
    // notice.
    if (DesktopNotifications::isAvailable()) {
      desktop_ = new DesktopNotifications(this);
      connect(desktop_, &DesktopNotifications::clicked, this, &TrayIcon::onMessageClicked);
    }
  }
}

TrayIcon::~TrayIcon() {
  if (QCoreApplication::instance()) sendLauncherCount(0);
  // A menu can only have a widget as parent and this object is none, so nothing else deletes it.
  delete menu_;
}

QString TrayIcon::toolTip() const { return tray_->toolTip(); }

bool TrayIcon::isFlashing() const { return flashTimer_->isActive(); }

void TrayIcon::setUnreadCount(qint64 count) {
  unreadCount_ = count;
  const QString app = i18n_.tr(QStringLiteral("app.name"));
  if (count != 0) {
    // trCount gets the real number beside the capped text: 150 goes in as 150 and as "99+".
    tray_->setToolTip(app + QStringLiteral(" · ") +
                      i18n_.trCount(QStringLiteral("tray.unread"), count, {{QStringLiteral("count"), unreadBadgeText(count)}}));
  } else {
    tray_->setToolTip(app);
    stopFlashing();
  }
  if (QCoreApplication::instance()) sendLauncherCount(count);
}

void TrayIcon::notifyMessages(const QList<MessageNotification>& items, int detailMode) {
  // Returns before any field changes, so an empty list leaves the last conversation and text in
  // place.
  if (items.isEmpty()) return;
  const MessageNotification& item = items.first();
  // A locked chat, or the whole program under its app lock, shows nothing of the conversation.
  const bool hidden = item.locked || (appLocked && appLocked());
  const int mode = hidden ? 2 : detailMode;
  // Kept even when details are hidden: a click on the balloon still asks for the conversation,
  // while title and text are withheld.
  lastConvId_ = item.convId;
  lastTitle_ = (mode != 2 && !item.title.isEmpty()) ? item.title : i18n_.tr(QStringLiteral("app.name"));
  // Only mode 0 shows the message text; mode 1 keeps the real title above a plain count, and mode
  // 2 puts the program's name there.
  lastBody_ = messageNotificationBody(item, mode == 0, i18n_);
  showBalloon();
  // Starting a running timer would begin its interval anew, so messages coming faster than every
  // 500 ms would keep putting off the next blink.
  if (!flashTimer_->isActive()) flashTimer_->start();
}

void TrayIcon::notifyFriendRequest(const QString& name, int detailMode, int count) {
  count = std::max(count, 1);
  if (detailMode == 2) {
    lastTitle_ = i18n_.tr(QStringLiteral("app.name"));
    lastBody_ = i18n_.trCount(QStringLiteral("notify.new_messages"), count,
                              {{QStringLiteral("count"), QString::number(count)}});
  } else {
    const QString who = name.isEmpty() ? i18n_.tr(QStringLiteral("conv.title.user")) : clippedText(name, kLineTextLimit);
    lastTitle_ = i18n_.tr(QStringLiteral("contacts.new_friends"));
    lastBody_ = i18n_.tr(QStringLiteral("notify.friend_request"), {{QStringLiteral("name"), who}});
    // As a conversation's balloon counts its new messages.
    if (count > 1) {
      lastBody_ = i18n_.tr(QStringLiteral("notify.count_prefix"), {{QStringLiteral("count"), QString::number(count)}}) +
                  u' ' + lastBody_;
    }
  }
  // A friend request belongs to no conversation. With the id empty, a click on the balloon does
  // nothing and one on the icon asks for the main window, instead of both leading to an earlier
  // chat.
  lastConvId_.clear();
  showBalloon();
}

void TrayIcon::showNotification(const QString& convId, const QString& title, const QString& body) {
  lastConvId_ = convId;
  lastTitle_ = title;
  lastBody_ = body;
  showBalloon();
}

void TrayIcon::stopFlashing() {
  flashTimer_->stop();
  flashOn_ = false;
  // The timer may stop in the blank half of a blink; without this the icon would stay invisible.
  tray_->setIcon(logoIcon_);
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger) return;
  // lastConvId_ outlives the reading of its messages, so the unread count decides whether it is
  // still worth opening.
  if (unreadCount_ != 0 && !lastConvId_.isEmpty()) emit conversationRequested(lastConvId_);
  else emit showRequested();
  stopFlashing();
}

void TrayIcon::onMessageClicked() {
  if (!lastConvId_.isEmpty()) emit conversationRequested(lastConvId_);
}

void TrayIcon::showBalloon() {
  // Names and message texts come from outside: a notice shows a bounded prefix of each.
  lastTitle_ = clippedText(lastTitle_, kLineTextLimit);
  lastBody_ = clippedText(lastBody_, kLineTextLimit);
  ++balloonsShown_;
  if (tray_->isVisible() && QSystemTrayIcon::supportsMessages()) {
    tray_->showMessage(lastTitle_, lastBody_, balloonIcon_, kBalloonMs);
    return;
  }
  if (desktop_) desktop_->show(lastTitle_, lastBody_, kBalloonMs);
}

// The first tick, after 500 ms, shows the blank icon and the second, at 1000 ms, the logo again;
// flashOn_ is true in the blank half.
void TrayIcon::blinkStep() {
  flashOn_ = !flashOn_;
  tray_->setIcon(flashOn_ ? blankIcon_ : logoIcon_);
}

}  // namespace pellumo::desktop
