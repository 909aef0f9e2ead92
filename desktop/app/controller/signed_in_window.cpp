/*
 * Builds a plain window whose name, notice and logout button stand in a centred column, under a
 * stack of bars that takes no room until addTopBar fills it. Logging out is only announced through
 * logoutRequested, so whoever listens does the work. The notice label itself holds the collected
 * notices, and addNotice reads it back to append the next one. Whether closing really closes
 * depends on the hide-on-close flag at that moment.
 */
#include "desktop/app/controller/signed_in_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

SignedInWindow::SignedInWindow(const I18n& i18n, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(i18n.tr(QStringLiteral("app.name")));
  setMinimumSize(480, 320);

  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("selfName"));
  name_->setTextFormat(Qt::PlainText);
  name_->setAlignment(Qt::AlignCenter);
  // The application style sheet sets label fonts, so the size goes through a sheet too.
  name_->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));

  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("loginNotice"));
  notice_->setTextFormat(Qt::PlainText);
  notice_->setWordWrap(true);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->hide();

  logout_ = new QPushButton(i18n.tr(QStringLiteral("settings.logout")), this);
  logout_->setObjectName(QStringLiteral("primaryButton"));
  connect(logout_, &QPushButton::clicked, this, &SignedInWindow::logoutRequested);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  bars_ = new QVBoxLayout();
  bars_->setContentsMargins(0, 0, 0, 0);
  bars_->setSpacing(0);
  outer->addLayout(bars_);
  auto* layout = new QVBoxLayout();
  // The stretch of 1 gives the content all the height the bars leave, so they stay at the top
  // edge.
  outer->addLayout(layout, 1);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(16);
  layout->addStretch(1);
  layout->addWidget(name_);
  layout->addWidget(notice_);
  layout->addWidget(logout_, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  resize(720, 480);
}

void SignedInWindow::addTopBar(QWidget* bar) {
  if (!bar) return;
  bars_->addWidget(bar);
}

void SignedInWindow::setSelfName(const QString& name) { name_->setText(name); }

void SignedInWindow::addNotice(const QString& text) {
  if (text.isEmpty()) return;
  const QString current = notice_->text();
  // The first notice stands alone and later ones go below it: "a" and then "b" give "a\nb". Equal
  // texts are not merged here.
  notice_->setText(current.isEmpty() ? text : current + QLatin1Char('\n') + text);
  notice_->show();
}

void SignedInWindow::showAndRaise() {
  // A plain show() would leave a minimized window minimized, so that case needs showNormal().
  if (isMinimized()) showNormal();
  else show();
  raise();
  activateWindow();
}

QString SignedInWindow::selfName() const { return name_->text(); }
QString SignedInWindow::noticeText() const { return notice_->text(); }

void SignedInWindow::closeEvent(QCloseEvent* event) {
  if (hideOnClose_) {
    // Ignoring the event stops Qt from closing the window, so the hiding is done by hand.
    event->ignore();
    hide();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace pellumo::desktop
