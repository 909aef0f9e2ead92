/*
 * Turns a connection state number into a translated line of text and shows or hides itself to
 * match. setState stores the notice key and then hides the bar, shows it at once, or leaves that
 * to the single-shot timer, whose timeout calls showNotice. Both ways read the key stored last, so
 * a wait begun in state 2 shows the text of state 3 if that came meanwhile.
 */
#include "desktop/ui/connection_notice_bar.h"

#include <QTimer>

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

ConnectionNoticeBar::ConnectionNoticeBar(const I18n& i18n, QWidget* parent)
    : QLabel(parent), i18n_(i18n), delayTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("connNotice"));
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setContentsMargins(12, 8, 12, 8);
  setAccessibleName(QString());
  delayTimer_->setSingleShot(true);
  delayTimer_->setInterval(kDelayMs);
  connect(delayTimer_, &QTimer::timeout, this, &ConnectionNoticeBar::showNotice);
  hide();
}

QString ConnectionNoticeBar::noticeKeyFor(int state) {
  switch (state) {
    case 1: return QStringLiteral("conn.waiting_network");
    case 2: return QStringLiteral("conn.connecting");
    case 3: return QStringLiteral("conn.authenticating");
    case 5: return QStringLiteral("conn.reconnecting");
    default: return {};
  }
}

void ConnectionNoticeBar::setState(int state) {
  noticeKey_ = noticeKeyFor(state);
  if (noticeKey_.isEmpty()) {
    delayTimer_->stop();
    hide();
    return;
  }
  const bool delayed = state == 2 || state == 3;
  // A bar that is already showing skips the wait: going from state 5 to 2 changes its text at
  // once.
  if (delayed && isHidden()) {
    // The first of an unbroken run of connecting and logging-in states starts the wait.
    if (!delayTimer_->isActive()) delayTimer_->start();
    return;
  }
  delayTimer_->stop();
  showNotice();
}

void ConnectionNoticeBar::showNotice() {
  if (noticeKey_.isEmpty()) return;
  const QString text = i18n_.tr(noticeKey_);
  setText(text);
  setAccessibleName(text);
  show();
}

}  // namespace pellumo::desktop
