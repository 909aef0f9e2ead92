/*
 * Puts a password panel over its host as soon as it is constructed and hands a well-formed entry
 * to the owner through a signal. From then on the gate is busy and ignores input until the owner
 * calls fail, which makes it usable again, or removeChatLockGate, which takes it down. The host
 * has no pointer to its gate; findChatLockGate looks it up among the host's direct children.
 */
#include "desktop/security/chat_lock_gate.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "desktop/security/chat_lock_requests.h"
#include "desktop/security/host_cover.h"
#include "desktop/security/passcode_edit.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {

namespace {

constexpr int kPadlockIcon = 1;
constexpr int kIconSize = 48;
constexpr int kFieldWidth = 180;

}  // namespace

ChatLockGate::ChatLockGate(QWidget* host, QString convId, const QString& title, const I18n& i18n)
    : QWidget(host), convId_(std::move(convId)), cover_(std::make_unique<HostCover>(this)) {
  setObjectName(QStringLiteral("chatLockGate"));
  setAttribute(Qt::WA_StyledBackground);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("chatLockIcon"));
  icon->setAlignment(Qt::AlignCenter);
  auto* heading = new QLabel(i18n.tr(QStringLiteral("chatlock.enter_title")), this);
  heading->setObjectName(QStringLiteral("contactName"));
  heading->setAlignment(Qt::AlignCenter);
  auto* hint = new QLabel(i18n.tr(QStringLiteral("chatlock.enter_hint"), {{QStringLiteral("name"), title}}), this);
  hint->setObjectName(QStringLiteral("contactSub"));
  hint->setTextFormat(Qt::PlainText);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);

  input_ = makePasscodeEdit(i18n.tr(QStringLiteral("chatlock.password_placeholder")), this);
  input_->setObjectName(QStringLiteral("chatLockInput"));
  input_->setAlignment(Qt::AlignCenter);
  input_->setFixedWidth(kFieldWidth);
  okButton_ = new QPushButton(i18n.tr(QStringLiteral("common.ok")), this);
  okButton_->setObjectName(QStringLiteral("primaryButton"));
  okButton_->setFixedWidth(kFieldWidth);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("errorText"));
  error_->setTextFormat(Qt::PlainText);
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  error_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  layout->addStretch(1);
  layout->addWidget(icon);
  layout->addWidget(heading);
  layout->addWidget(hint);
  layout->addWidget(input_, 0, Qt::AlignHCenter);
  layout->addWidget(okButton_, 0, Qt::AlignHCenter);
  layout->addWidget(error_);
  layout->addStretch(2);

  // A style sheet's colours reach the palette only when the widget is polished. Without this call
  // the icon could be drawn in the unstyled text colour.
  icon->ensurePolished();
  icon->setPixmap(renderLineIcon(kPadlockIcon, kIconSize, icon->palette().color(QPalette::WindowText),
                                 icon->devicePixelRatioF(), false));

  // textChanged also fires for text set in code, so filling passwordField() with six characters
  // submits as well. The clear in fail gives length 0 and does not.
  connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.size() == 6) submit();
  });
  connect(input_, &QLineEdit::returnPressed, this, &ChatLockGate::submit);
  connect(okButton_, &QPushButton::clicked, this, &ChatLockGate::submit);

  if (host) {
    host->installEventFilter(this);
    setGeometry(host->rect());
  }
  raise();
  // A child created under an already visible parent stays hidden until it is shown explicitly.
  show();
  cover_->apply();
  input_->setFocus(Qt::OtherFocusReason);
}

// HostCover is incomplete in the header, so the unique_ptr member can be destroyed only from here.
ChatLockGate::~ChatLockGate() = default;

void ChatLockGate::submit() {
  if (busy_) return;
  const QString text = input_->text();
  // An incomplete entry is ignored without a message: Enter after "123" leaves the field as it is.
  if (!isChatLockPassword(text)) return;
  // Must come before the signal: a slot may call fail at once, and setting busy afterwards would
  // leave the gate stuck.
  setBusy(true);
  emit submitted(convId_, text);
}

void ChatLockGate::setBusy(bool busy) {
  busy_ = busy;
  input_->setEnabled(!busy);
  okButton_->setEnabled(!busy);
}

// The field is enabled first because a disabled widget cannot take the focus. An empty error
// reopens the field and shows no message.
void ChatLockGate::fail(const QString& error) {
  setBusy(false);
  input_->clear();
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  input_->setFocus(Qt::OtherFocusReason);
}

QString ChatLockGate::shownError() const { return error_->isHidden() ? QString() : error_->text(); }

bool ChatLockGate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    // Raised again so that siblings added to the host since then do not end up above the gate.
    raise();
  }
  return QWidget::eventFilter(watched, event);
}

bool ChatLockGate::focusNextPrevChild(bool next) {
  QList<QWidget*> chain;
  for (QWidget* w : {static_cast<QWidget*>(input_), static_cast<QWidget*>(okButton_)}) {
    if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) chain.append(w);
  }
  // While the gate is busy both controls are disabled and the ring is empty; Tab is swallowed
  // rather than let out to the host.
  if (chain.isEmpty()) return true;
  const qsizetype at = chain.indexOf(focusWidget());
  const qsizetype count = chain.size();
  // With both controls usable, Tab from index 1 gives (1 + 1) % 2 = 0, and Backtab from index 0
  // gives (0 + 1) % 2 = 1.
  const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
  chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

ChatLockGate* findChatLockGate(QObject* host) {
  if (!host) return nullptr;
  // Searching direct children only keeps a gate on a nested panel from being taken for the host's
  // own.
  return host->findChild<ChatLockGate*>(QString(), Qt::FindDirectChildrenOnly);
}

void removeChatLockGate(QObject* host) {
  ChatLockGate* gate = findChatLockGate(host);
  if (!gate) return;
  host->removeEventFilter(gate);
  gate->cover_->release();
  gate->hide();
  // Detaching at once means findChatLockGate no longer returns this gate, so the host can get a
  // new one before the deletion happens.
  gate->setParent(nullptr);
  // Deferred because the removal may be called from a slot of the gate's own submitted signal,
  // while its submit is still running.
  gate->deleteLater();
}

}  // namespace pellumo::desktop
