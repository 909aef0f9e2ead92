/*
 * Fills the host widget with a lock screen and passes what the user enters to the AppLock, which
 * makes the decisions. Six digits lead from submit through tryUnlockAsync to showAnswer, which
 * empties the field and shows the error text, if there is one. During a cooldown, refreshCooldown
 * asks the lock for the remaining seconds on a one-second timer and keeps the field disabled. The
 * biometric check and the forgotten-passcode question are separate ways out, and the latter ends
 * in a signal. Each showLocked starts afresh, so an answer from an earlier showing is ignored.
 */
#include "desktop/security/app_lock_overlay.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/security/app_lock.h"
#include "desktop/security/host_cover.h"
#include "desktop/security/passcode_edit.h"
#include "desktop/security/touch_id_backend.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/logo_painting.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// Draws into a fixed 72 by 72 rectangle, which must match the fixed size the overlay's constructor
// gives this widget, or the logo is cut off or leaves a gap.
class LogoView : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLogo(painter, QRectF(0, 0, 72, 72), LogoPhases{}, kLogoFull, QColor(), QRectF(0, 0, 120, 120));
  }
};

// The lock stores the end of its cooldown in wall-clock time, so passcode checks and cooldown
// queries need this clock, not the monotonic one used for inactivity.
qint64 wallNowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString countText(const I18n& i18n, const QString& key, int count) {
  return i18n.trCount(key, count, {{QStringLiteral("count"), QString::number(count)}});
}

}  // namespace

// Picks the number that belongs to the status: status 1 with attemptsLeft 3 formats the
// wrong-passcode text with 3, status 2 with cooldownSeconds 30 the cooldown text with 30.
QString appLockVerifyText(const AppLockVerifyResult& result, const I18n& i18n) {
  if (result.status == 2) return countText(i18n, QStringLiteral("applock.too_many"), result.cooldownSeconds);
  if (result.status == 1) return countText(i18n, QStringLiteral("applock.wrong"), result.attemptsLeft);
  return QString();
}

AppLockOverlay::AppLockOverlay(AppLock* lock, const I18n& i18n, QWidget* parent)
    : QWidget(parent), lock_(lock), i18n_(&i18n), cover_(std::make_unique<HostCover>(this)) {
  setObjectName(QStringLiteral("appLockOverlay"));
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->addStretch(2);
  auto* logo = new LogoView(this);
  logo->setFixedSize(72, 72);
  layout->addWidget(logo, 0, Qt::AlignHCenter);
  layout->addSpacing(8);
  auto* title = new QLabel(i18n.tr(QStringLiteral("applock.enter")), this);
  title->setObjectName(QStringLiteral("contactName"));
  title->setAlignment(Qt::AlignCenter);
  title->setTextFormat(Qt::PlainText);
  layout->addWidget(title);

  input_ = makePasscodeEdit(QString(), this);
  input_->setObjectName(QStringLiteral("appLockInput"));
  input_->setAlignment(Qt::AlignCenter);
  input_->setFixedWidth(220);
  layout->addWidget(input_, 0, Qt::AlignHCenter);

  error_ = new QLabel(this);
  error_->setAlignment(Qt::AlignCenter);
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(false).danger.name()));
  error_->hide();
  layout->addWidget(error_);

  touchId_ = new QPushButton(i18n.tr(QStringLiteral("applock.touch_id")), this);
  touchId_->setObjectName(QStringLiteral("linkButton"));
  touchId_->setFlat(true);
  touchId_->setCursor(Qt::PointingHandCursor);
  touchId_->hide();
  layout->addWidget(touchId_, 0, Qt::AlignHCenter);

  forgot_ = new QPushButton(i18n.tr(QStringLiteral("applock.forgot")), this);
  forgot_->setObjectName(QStringLiteral("linkButton"));
  forgot_->setFlat(true);
  forgot_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(forgot_, 0, Qt::AlignHCenter);
  layout->addStretch(3);

  countdown_.setInterval(1000);
  // textEdited fires for typing and pasting but not for setText or clear, so emptying the field in
  // code never starts a check.
  connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (text.size() == 6) submit();
  });
  connect(forgot_, &QPushButton::clicked, this, &AppLockOverlay::confirmForgot);
  connect(touchId_, &QPushButton::clicked, this, &AppLockOverlay::useTouchId);
  connect(&countdown_, &QTimer::timeout, this, &AppLockOverlay::refreshCooldown);

  // The overlay is in no layout of its parent, so it follows the parent's size through this
  // filter. The parent must not be null.
  parent->installEventFilter(this);
  setGeometry(0, 0, parent->width(), parent->height());
  // An explicit hide keeps the overlay down when the parent is shown later; otherwise it would
  // appear together with it.
  hide();
}

// Defined here because the header only forward-declares HostCover, and the unique_ptr needs the
// complete type to delete it.
AppLockOverlay::~AppLockOverlay() = default;

void AppLockOverlay::setVisible(bool visible) {
  // Only explicit shows and hides move the cover: a parent hidden to the tray keeps it.
  QWidget::setVisible(visible);
  if (!cover_) return;
  if (visible)
    cover_->apply();
  else
    cover_->release();
}

void AppLockOverlay::showLocked(bool promptTouchId) {
  if (QWidget* host = parentWidget()) setGeometry(0, 0, host->width(), host->height());
  // A check overtaken by a passcode change is never answered, so the busy state has to be reset
  // here, or submit would refuse every further entry.
  ++check_;
  checking_ = false;
  input_->setReadOnly(false);
  input_->clear();
  error_->hide();
  show();
  raise();
  // Runs after the error was hidden, so a cooldown still under way puts its text back and disables
  // the field again.
  refreshCooldown();
  input_->setFocus(Qt::OtherFocusReason);
  if (!lock_ || !lock_->touchIdEnabled()) {
    touchId_->hide();
    return;
  }
  const bool available = touchIdAvailable();
  touchId_->setVisible(available);
  if (!available || !promptTouchId) return;
  // Waits for the event loop, so the prompt opens after the caller has finished. The state is
  // checked again because the lock may have been opened or the overlay hidden by then.
  QTimer::singleShot(0, this, [this] {
    if (isVisible() && lock_ && lock_->isLocked()) useTouchId();
  });
}

void AppLockOverlay::submit() {
  if (!lock_ || checking_) return;
  // The digits stay until the answer; the key derivation runs on a worker meanwhile.
  checking_ = true;
  // Read-only rather than disabled, because refreshCooldown takes a disabled field as the sign of
  // a running cooldown.
  input_->setReadOnly(true);
  const quint64 check = ++check_;
  lock_->tryUnlockAsync(input_->text(), wallNowMs(), this,
                        [this, check](const AppLockVerifyResult& result) { showAnswer(check, result); });
}

void AppLockOverlay::showAnswer(quint64 check, const AppLockVerifyResult& result) {
  if (check != check_) return;
  checking_ = false;
  input_->setReadOnly(false);
  input_->clear();
  if (result.status == 0) {
    error_->hide();
    return;
  }
  error_->setText(appLockVerifyText(result, *i18n_));
  error_->show();
  if (result.status == 2) refreshCooldown();
}

void AppLockOverlay::refreshCooldown() {
  // Asks the lock afresh at each tick instead of counting down itself, so late or skipped ticks do
  // not make the display drift.
  const int seconds = lock_ ? lock_->cooldownSeconds(wallNowMs()) : 0;
  if (seconds <= 0) {
    countdown_.stop();
    // An enabled field means no cooldown was being shown. Leaving here keeps a wrong-passcode
    // message on screen and the focus where it is.
    if (input_->isEnabled()) return;
    input_->setEnabled(true);
    error_->hide();
    input_->setFocus(Qt::OtherFocusReason);
    return;
  }
  input_->setEnabled(false);
  error_->setText(countText(*i18n_, QStringLiteral("applock.too_many"), seconds));
  error_->show();
  if (!countdown_.isActive()) countdown_.start();
}

void AppLockOverlay::useTouchId() {
  // Both the button and the automatic prompt come through here; touchIdRunning_ keeps a second
  // request from starting before the first has answered.
  if (touchIdRunning_ || !lock_ || !lock_->isLocked() || !lock_->touchIdEnabled()) return;
  touchIdRunning_ = true;
  requestTouchId(i18n_->tr(QStringLiteral("applock.touch_id")), this, [this](bool ok) {
    touchIdRunning_ = false;
    if (ok && lock_) {
      lock_->unlockWithTouchId();
      return;
    }
    input_->setFocus(Qt::OtherFocusReason);
  });
}

void AppLockOverlay::confirmForgot() {
  const QString question = i18n_->tr(QStringLiteral("applock.forgot_confirm"));
  bool confirmed = false;
  if (forgotConfirm_) {
    confirmed = forgotConfirm_(question);
  } else {
    // The message box runs its own event loop, in which the overlay can be destroyed. After it
    // returns, no member may be touched until this pointer has been checked.
    const QPointer<AppLockOverlay> self(this);
    const auto answer = QMessageBox::question(this, i18n_->tr(QStringLiteral("applock.title")), question,
                                              QMessageBox::Yes | QMessageBox::No);
    if (!self) return;
    confirmed = answer == QMessageBox::Yes;
  }
  if (confirmed) emit forgotConfirmed();
}

// isHidden looks at the label's own hidden flag, so the text can be read even while the window
// around it is not on screen.
QString AppLockOverlay::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

bool AppLockOverlay::touchIdButtonShown() const { return !touchId_->isHidden(); }

bool AppLockOverlay::inputEnabled() const { return input_->isEnabled(); }

void AppLockOverlay::enterPin(const QString& text) {
  // setText does not emit textEdited, so the submit below is the only one for this entry.
  input_->setText(text);
  if (text.size() == 6) submit();
}

bool AppLockOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    auto* host = static_cast<QWidget*>(watched);
    setGeometry(0, 0, host->width(), host->height());
  }
  return QWidget::eventFilter(watched, event);
}

void AppLockOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().brush(QPalette::Window));
}

// Moves the focus round a ring of the controls usable at the moment. Returning true even for an
// empty ring stops Qt from passing the focus on to widgets behind the lock screen.
bool AppLockOverlay::focusNextPrevChild(bool next) {
  QList<QWidget*> chain;
  for (QWidget* w : {static_cast<QWidget*>(input_), static_cast<QWidget*>(touchId_), static_cast<QWidget*>(forgot_)}) {
    if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) chain.append(w);
  }
  if (chain.isEmpty()) return true;
  const qsizetype at = chain.indexOf(focusWidget());
  const qsizetype count = chain.size();
  // Adding count - 1 steps back without going negative: with three controls, Backtab from index 0
  // gives (0 + 2) % 3 = 2. A focus outside the ring, such as a field disabled by the cooldown,
  // starts at index 0.
  const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
  chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace pellumo::desktop
