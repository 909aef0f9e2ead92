/*
 * Builds the call widgets once, then shows, hides and fills them from the controller's current
 * call. A click travels by button name through clickButton to the controller, whose stateChanged
 * signal leads back to refresh; video frames bypass refresh and go straight to the two views. A
 * one-second timer drives the clock, and a single-shot timer both times the switch-to-voice notice
 * and marks it as showing. The order inside refresh matters: the notice timer starts before
 * updateNotice reads it, and texts and visibility are set before fitSize measures them.
 */
#include "desktop/calls/call_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/models/contact_text.h"
#include "desktop/calls/call_button_cell.h"
#include "desktop/calls/call_cameras.h"
#include "desktop/calls/call_controller.h"
#include "desktop/calls/call_permissions.h"
#include "desktop/calls/call_record_text.h"
#include "desktop/calls/call_window_layer.h"
#include "desktop/calls/media/media_permissions.h"
#include "desktop/calls/video_view.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {
namespace {

// The window sizes here are lower bounds: fitSize goes beyond them when the layout needs more
// room.
constexpr int kWindowWidth = 300;
constexpr int kWindowHeight = 420;
constexpr int kVideoWidth = 400;
constexpr int kVideoHeight = 600;
constexpr int kSideMargin = 24;
constexpr int kMargin = 48;
// Half of kMargin at top and bottom, which frees 48 pixels of height for the answer-by-voice row
// of a ringing video call.
constexpr int kRingingVideoMargin = 24;
constexpr int kNoticeMs = 3000;

// The name ties a button together: it is the key in buttonCells_ and callButtons_, the word
// clickButton acts on and what refresh looks up. Renaming one means changing it in all these
// places.
struct ButtonDef {
  const char* name;
  const char* captionKey;
  const char* color;  // null: the brand colour
  int icon;
  bool small;
};

// These sit in a row of their own above the main buttons. At most one shows at a time:
// "answer_voice" while a video call rings, "voice" once it is engaged.
constexpr ButtonDef kVoiceButtons[] = {
    {"voice", "call.switch_to_voice", "#4C4C4C", 55, true},
    {"answer_voice", "call.answer_voice", "#4C4C4C", 55, true},
};

constexpr ButtonDef kRowButtons[] = {
    {"mute", "call.mute", "#4C4C4C", 16, false},     {"camera", "call.camera_off", "#4C4C4C", 56, false},
    {"switch", "call.switch_camera", "#4C4C4C", 58, false}, {"reject", "call.reject", "#FA5151", 57, false},
    {"hangup", "call.hangup", "#FA5151", 57, false}, {"accept", "call.accept", nullptr, 55, false},
};

// A name in neither table gets icon 55.
int iconOf(const QString& name) {
  for (const ButtonDef& def : kVoiceButtons)
    if (name == QLatin1String(def.name)) return def.icon;
  for (const ButtonDef& def : kRowButtons)
    if (name == QLatin1String(def.name)) return def.icon;
  return 55;
}

// The byte array must stay a named local: the string view only points into it and would dangle on
// a temporary.
QString avatarLetter(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  return QString::fromStdString(firstCharacter(std::string_view(utf8.constData(), size_t(utf8.size()))));
}

// Plain text keeps a peer's name or a translated text with "<" in it from being read as markup.
QLabel* centredLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// The controller may be null: its signals are then left unconnected and refresh just clears and
// hides the window. The I18n object is held by reference, so it must outlive the window.
CallWindow::CallWindow(CallController* controller, const I18n& i18n, PeerNameFn peerName, bool dark, QWidget* parent)
    : QWidget(parent), controller_(controller), i18n_(i18n), peerNameFn_(std::move(peerName)),
      brand_(themeColor(dark).brand.name()) {
  // Qt::Window makes this a top-level window even when a parent is given.
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  CallWindowLayer::keepBelowOwnDialogs(this);
  setObjectName(QStringLiteral("callWindow"));
  // Without this attribute a QWidget subclass does not paint the background its style sheet sets.
  setAttribute(Qt::WA_StyledBackground);
  setFixedSize(kWindowWidth, kWindowHeight);
  placeOnFirstShow(this);
  setWindowTitle(i18n_.tr(QStringLiteral("call.voice")));
  // The radius of 28 is half the side of a 56 pixel button and so makes it round; makeCallButton
  // passes a matching radius for the other size.
  setStyleSheet(
      QStringLiteral("#callWindow { background: #1F2023; }#callName { color: white; font-size: 20px; }"
                     "#callStatus, #callCaption { color: #B2B2B2; font-size: 13px; }"
                     "#callPeerMuted, #callNotice { color: #FFC300; font-size: 12px; }"
                     "#callAvatar { background: %1; color: white; border-radius: 10px; font-size: 36px; }"
                     "QToolButton#callTap { border: none; border-radius: %2px; color: white; }"
                     "QToolButton#callTap:checked { background: white; color: #1F2023; }")
          .arg(brand_)
          .arg(28));

  avatarLabel_ = centredLabel(QStringLiteral("callAvatar"), this);
  avatarLabel_->setFixedSize(88, 88);
  // A long name ends in "…" within the window's width; its tool tip tells it whole.
  nameLine_ = new ElidingLabel(this);
  nameLine_->setObjectName(QStringLiteral("callName"));
  nameLine_->setAlignment(Qt::AlignCenter);
  statusLine_ = centredLabel(QStringLiteral("callStatus"), this);
  statusLine_->setWordWrap(true);
  // Two lines: the peer's muting shows whatever other notice is up.
  noticeLine_ = centredLabel(QStringLiteral("callNotice"), this);
  noticeLine_->setWordWrap(true);
  noticeLine_->hide();
  peerMutedLine_ = centredLabel(QStringLiteral("callPeerMuted"), this);
  peerMutedLine_->setWordWrap(true);
  peerMutedLine_->setText(i18n_.tr(QStringLiteral("call.peer_muted")));
  peerMutedLine_->hide();

  remoteView_ = new VideoView(this);
  remoteView_->hide();
  // The preview is a child of the remote view and lies over its top right corner, so hiding the
  // remote view takes the preview off the screen too.
  localPreview_ = new VideoView(remoteView_);
  localPreview_->setFixedSize(120, 90);
  auto* remoteLayout = new QHBoxLayout(remoteView_);
  remoteLayout->setContentsMargins(8, 8, 8, 8);
  remoteLayout->addStretch(1);
  remoteLayout->addWidget(localPreview_, 0, Qt::AlignTop);
  if (controller_) {
    connect(controller_, &CallController::remoteVideoFrame, remoteView_, &VideoView::setFrame);
    connect(controller_, &CallController::localVideoFrame, localPreview_, &VideoView::setFrame);
  }

  voiceRow_ = new QWidget(this);
  auto* voiceLayout = new QHBoxLayout(voiceRow_);
  voiceLayout->setContentsMargins(0, 0, 0, 0);
  voiceLayout->addStretch(1);
  for (const ButtonDef& def : kVoiceButtons) {
    QWidget* cell = makeCallButton(QString::fromLatin1(def.name), i18n_.tr(QString::fromLatin1(def.captionKey)),
                                   QString::fromLatin1(def.color), def.small);
    voiceLayout->addWidget(cell);
  }
  voiceLayout->addStretch(1);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(12);
  buttonRow->addStretch(1);
  for (const ButtonDef& def : kRowButtons) {
    // Only "accept" has no colour of its own and takes the brand colour.
    const QString color = def.color ? QString::fromLatin1(def.color) : brand_;
    buttonRow->addWidget(makeCallButton(QString::fromLatin1(def.name), i18n_.tr(QString::fromLatin1(def.captionKey)),
                                        color, def.small));
  }
  buttonRow->addStretch(1);
  // A checkable button flips itself when clicked; refresh then sets the mark again from the call,
  // which has the last word.
  callButtons_.value(QStringLiteral("mute"))->setCheckable(true);
  callButtons_.value(QStringLiteral("camera"))->setCheckable(true);

  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(kSideMargin, kMargin, kSideMargin, kMargin);
  layout_->setSpacing(12);
  layout_->addWidget(avatarLabel_, 0, Qt::AlignHCenter);
  layout_->addSpacing(8);
  layout_->addWidget(nameLine_);
  layout_->addWidget(statusLine_);
  layout_->addWidget(noticeLine_);
  layout_->addWidget(peerMutedLine_);
  // While visible, the view shares spare height 20 to 1 with the stretch below it; once it is
  // hidden, that stretch alone pushes the buttons to the bottom.
  layout_->addWidget(remoteView_, 20);
  layout_->addStretch(1);
  layout_->addWidget(voiceRow_);
  layout_->addLayout(buttonRow);

  durationTimer_.setInterval(1000);
  connect(&durationTimer_, &QTimer::timeout, this, &CallWindow::tickDuration);
  noticeTimer_.setInterval(kNoticeMs);
  noticeTimer_.setSingleShot(true);
  // A single-shot timer is already inactive when it times out, so this refresh finds it stopped
  // and updateNotice drops the switch-to-voice notice.
  connect(&noticeTimer_, &QTimer::timeout, this, &CallWindow::refresh);
  if (controller_) connect(controller_, &CallController::stateChanged, this, &CallWindow::refresh);
  // The number of cameras decides whether the switch button shows, so plugging one in or out needs
  // a refresh although the call itself did not change.
  connect(&CallCameras::instance(), &CallCameras::devicesChanged, this, &CallWindow::refresh);
  // Brings the new window in line with the controller at once: it shows if a call is already
  // current and stays hidden otherwise.
  refresh();
}

CallWindow::~CallWindow() = default;

// Makes one button and files it under its name in both hashes: the cell is what gets shown or
// hidden, the button carries the check mark. Half the side is the corner radius: 44 gives 22, 56
// gives 28.
QWidget* CallWindow::makeCallButton(const QString& name, const QString& caption, const QString& color, bool small) {
  CallButtonLook look;
  look.side = small ? 44 : 56;
  look.iconSize = small ? 20 : 24;
  look.widest = small ? 180 : 78;
  look.iconId = iconOf(name);
  look.styleSheet = QStringLiteral("QToolButton#callTap { background: %1; border-radius: %2px; }"
                                   "QToolButton#callTap:checked { background: white; }")
                        .arg(color)
                        .arg(look.side / 2);
  const CallButtonCell made = makeCallButtonCell(this, caption, look);
  // The name is captured by value because the connection outlives this call's arguments.
  connect(made.button, &QToolButton::clicked, this, [this, name] { clickButton(name); });
  buttonCells_.insert(name, made.cell);
  callButtons_.insert(name, made.button);
  return made.cell;
}

// The one entry for button clicks. It changes no widget itself: what the window shows follows from
// refresh. An unknown name does nothing.
void CallWindow::clickButton(const QString& name) {
  if (name == QLatin1String("accept") || name == QLatin1String("answer_voice")) {
    const bool voiceOnly = name == QLatin1String("answer_voice");
    // True only when "accept" answers a video call; answering by voice needs no camera.
    const bool video = !voiceOnly && controller_ && controller_->current() && controller_->current()->video;
    // The callback holds a guarded pointer and no window pointer. When it runs, the controller may
    // be gone or the caller may have given up, so it looks again for a ringing call before
    // accepting.
    QPointer<CallController> controller = controller_;
    ensureCallPermissions(this, i18n_, video, [controller, voiceOnly] {
      if (!controller || !controller->current() || controller->current()->state != CallState::Ringing) return;
      controller->accept(voiceOnly);
    });
    return;
  }
  // Handled before the null check below, since switching cameras does not go through the
  // controller.
  if (name == QLatin1String("switch")) {
    CallCameras::instance().switchToNext();
    return;
  }
  if (!controller_) return;
  if (name == QLatin1String("reject")) {
    controller_->reject();
  } else if (name == QLatin1String("hangup")) {
    controller_->hangup();
  } else if (name == QLatin1String("mute")) {
    controller_->toggleMic();
  } else if (name == QLatin1String("camera")) {
    controller_->toggleCamera();
  } else if (name == QLatin1String("voice")) {
    controller_->switchToVoice();
  }
}

// Closing the window also gives up the call: a ringing one is rejected, and a dialling, connecting
// or active one is hung up. An ended call needs neither.
void CallWindow::closeEvent(QCloseEvent* event) {
  if (controller_ && controller_->current()) {
    const CallState state = controller_->current()->state;
    if (state == CallState::Ringing) {
      controller_->reject();
    } else if (state != CallState::Ended) {
      controller_->hangup();
    }
  }
  event->accept();
}

// Puts back what would otherwise leak into the next call: the timers, the notice latch, the sound,
// the shown id and the last pictures. It may run again when nothing is current.
void CallWindow::clearCall() {
  durationTimer_.stop();
  noticeTimer_.stop();
  switchNoticeShown_ = false;
  setRingSound(QString());
  shownCallId_.clear();
  remoteView_->setFrame(QImage());
  localPreview_->setFrame(QImage());
  hide();
}

// Safe to repeat at any moment of a call, as timers, camera changes and the controller all lead
// here. What must happen once per call or per switch is guarded by shownCallId_ and
// switchNoticeShown_.
void CallWindow::refresh() {
  if (!controller_ || !controller_->current()) {
    clearCall();
    return;
  }
  // A copy, so the whole pass works from one state even if a step makes the controller change its
  // call.
  const CurrentCall call = *controller_->current();
  const bool ringing = call.state == CallState::Ringing;
  // Engaged means Dialling, Connecting or Active. A ringing video call is not engaged, so it shows
  // the avatar and no video yet.
  const bool engaged = !ringing && call.state != CallState::Ended;
  const bool videoShown = call.video && engaged;

  QString name = peerNameFn_ ? peerNameFn_(call.peerId) : QString();
  if (name.isEmpty()) name = i18n_.tr(QStringLiteral("conv.title.user"));
  showPeer(call.peerId, name);

  // The whole cell is switched, not just the button, so the caption goes with it.
  buttonCells_.value(QStringLiteral("reject"))->setVisible(ringing);
  buttonCells_.value(QStringLiteral("accept"))->setVisible(ringing);
  buttonCells_.value(QStringLiteral("mute"))->setVisible(engaged);
  buttonCells_.value(QStringLiteral("hangup"))->setVisible(engaged);
  // Checked means off: the mark is set while the microphone is muted, and likewise below while the
  // camera is off.
  callButtons_.value(QStringLiteral("mute"))->setChecked(!call.micOn);

  avatarLabel_->setVisible(!videoShown);
  remoteView_->setVisible(videoShown);
  buttonCells_.value(QStringLiteral("camera"))->setVisible(videoShown);
  // Switching makes sense only with the own camera running and a second one to go to.
  buttonCells_.value(QStringLiteral("switch"))
      ->setVisible(videoShown && call.cameraOn && CallCameras::instance().cameraCount() >= 2);
  callButtons_.value(QStringLiteral("camera"))->setChecked(!call.cameraOn);
  localPreview_->setVisible(videoShown && call.cameraOn);

  // With the peer's camera off, the empty frame removes the last picture, which would otherwise
  // stand frozen behind the placeholder.
  if (call.peerCameraOn) {
    remoteView_->setPlaceholder(QString());
  } else {
    remoteView_->setFrame(QImage());
    remoteView_->setPlaceholder(i18n_.tr(QStringLiteral("call.peer_camera_off")));
  }

  setWindowTitle(i18n_.tr(call.video ? QStringLiteral("call.video") : QStringLiteral("call.voice")));

  const bool answerVoice = ringing && call.video;
  buttonCells_.value(QStringLiteral("voice"))->setVisible(videoShown);
  buttonCells_.value(QStringLiteral("answer_voice"))->setVisible(answerVoice);
  voiceRow_->setVisible(videoShown || answerVoice);
  const int vertical = answerVoice ? kRingingVideoMargin : kMargin;
  layout_->setContentsMargins(kSideMargin, vertical, kSideMargin, vertical);

  // The latch starts the notice once per switch. Without it, the refresh at the timer's end would
  // start the timer again and the notice would never go away. A call that is not switched re-arms
  // it.
  if (call.switchedToVoice && !switchNoticeShown_) {
    switchNoticeShown_ = true;
    noticeTimer_.start();
  } else if (!call.switchedToVoice) {
    switchNoticeShown_ = false;
  }
  peerMutedLine_->setVisible(call.state == CallState::Active && !call.peerMicOn);
  // Must follow the block above, since updateNotice takes a running noticeTimer_ as the sign to
  // show the switch notice.
  updateNotice(call, videoShown);

  // Active sets no text here: tickDuration writes the clock further down.
  switch (call.state) {
    case CallState::Dialling: statusLine_->setText(i18n_.tr(QStringLiteral("call.waiting"))); break;
    case CallState::Ringing:
      statusLine_->setText(i18n_.tr(call.video ? QStringLiteral("call.video") : QStringLiteral("call.voice")));
      break;
    case CallState::Connecting: statusLine_->setText(i18n_.tr(QStringLiteral("call.connecting"))); break;
    case CallState::Active: break;
    case CallState::Ended: statusLine_->setText(i18n_.tr(call.endNoticeKey)); break;
  }

  // Comes after the changes to texts, margins and visibility, because it measures the layout they
  // produce.
  fitSize(videoShown);

  // Asking for the same sound in a later refresh does not restart it, so the ring loops evenly.
  if (ringing) {
    setRingSound(QStringLiteral("ring"));
  } else if (call.state == CallState::Dialling) {
    setRingSound(QStringLiteral("ringback"));
  } else {
    setRingSound(QString());
  }
  // The direct tick shows the clock at once instead of a second later. Starting a running timer
  // only begins its second anew.
  if (call.state == CallState::Active) {
    tickDuration();
    durationTimer_.start();
  } else {
    durationTimer_.stop();
  }

  // Only a hidden window or a new call id brings the window to the front, so the other refreshes
  // of a call do not take the focus from what the user is doing.
  if (isHidden() || shownCallId_ != call.callId) {
    shownCallId_ = call.callId;
    show();
    raise();
    activateWindow();
    ++timesShown_;
    // A duration of 0 keeps the alert up until the window becomes active.
    if (ringing) QApplication::alert(this, 0);
  }
}

// There is one line for several conditions, so the order of the tests is their priority: a weak
// network hides the switch notice, which hides a missing microphone, which hides a camera problem.
// A call that is both interrupted and without a microphone shows only the weak network.
void CallWindow::updateNotice(const CurrentCall& call, bool videoShown) {
  const bool engaged = call.state != CallState::Ringing && call.state != CallState::Ended;
  QString key;
  if (call.state == CallState::Active && call.interrupted) {
    key = QStringLiteral("call.weak_network");
  } else if (noticeTimer_.isActive() && call.state != CallState::Ended) {
    key = QStringLiteral("call.switched_to_voice");
  } else if (engaged && call.microphoneMissing) {
    // Else both sides would wonder at a running clock in silence.
    key = QStringLiteral("chat.voice_unavailable_app");
  } else if (videoShown && call.cameraUnavailable) {
    // Access to ask for only where the system refused it; else there is no camera to open.
    const bool refused = mediaPermissionStatus(PermissionKind::Camera) == 1;
    key = refused ? QStringLiteral("call.need_camera") : QStringLiteral("scan.no_camera");
  }
  // The line is hidden when empty, so it takes no room in the layout.
  noticeLine_->setText(key.isEmpty() ? QString() : i18n_.tr(key));
  noticeLine_->setVisible(!key.isEmpty());
}

void CallWindow::setAvatarBinder(AvatarBinder binder) { avatarBinder_ = std::move(binder); }

// With a binder set, the label's content is left to it; otherwise the label gets the first
// character of the name.
void CallWindow::showPeer(const QString& peerId, const QString& name) {
  nameLine_->setFullText(name);
  if (avatarBinder_) {
    avatarBinder_(avatarLabel_, peerId, name);
    return;
  }
  avatarLabel_->setText(avatarLetter(name));
}

void CallWindow::fitSize(bool video) {
  // Applies pending layout changes first, so the minimum reflects the rows just shown or hidden.
  layout_->activate();
  // Wider or taller only where a language's captions need it: nothing is squeezed.
  const QSize minimum = layout_->minimumSize();
  // With a minimum of 430 by 560, a video window becomes 430 by 600: width and height are compared
  // separately.
  if (video) {
    setFixedSize(std::max(kVideoWidth, minimum.width()), std::max(kVideoHeight, minimum.height()));
  } else {
    setFixedSize(std::max(kWindowWidth, minimum.width()), std::max(kWindowHeight, minimum.height()));
  }
}

void CallWindow::tickDuration() {
  // Checked again because this is also a timer slot and a public method, so it can run outside
  // refresh.
  if (!controller_ || !controller_->current() || controller_->current()->state != CallState::Active) return;
  // Counted from the connection time, not by adding ticks, so late or lost ticks cause no drift.
  // Whole seconds are cut, not rounded: 65900 ms gives 65 and shows "01:05".
  const qint64 elapsed = (QDateTime::currentMSecsSinceEpoch() - controller_->current()->connectedAtMs) / 1000;
  statusLine_->setText(formatCallDuration(elapsed));
}

void CallWindow::setRingSound(const QString& name) { ring_.play(name); }

QString CallWindow::statusText() const { return statusLine_->text(); }
QString CallWindow::nameText() const { return nameLine_->fullText(); }
QString CallWindow::avatarText() const { return avatarLabel_->text(); }
// isHidden asks for the widget's own flag, unlike isVisible, so the answer does not depend on
// whether the window around it is on screen.
bool CallWindow::remoteVideoVisible() const { return !remoteView_->isHidden(); }
// Both flags are needed: hiding the remote view leaves the preview's own flag unchanged.
bool CallWindow::localPreviewVisible() const { return !remoteView_->isHidden() && !localPreview_->isHidden(); }
QString CallWindow::noticeText() const { return noticeLine_->isHidden() ? QString() : noticeLine_->text(); }
QString CallWindow::peerMutedText() const {
  return peerMutedLine_->isHidden() ? QString() : peerMutedLine_->text();
}
QString CallWindow::remotePlaceholder() const { return remoteView_->placeholder(); }
bool CallWindow::voiceRowVisible() const { return !voiceRow_->isHidden(); }
QMargins CallWindow::layoutMargins() const { return layout_->contentsMargins(); }

bool CallWindow::buttonVisible(const QString& name) const {
  // An unknown name yields a null pointer from the hash and so counts as not visible.
  QWidget* cell = buttonCells_.value(name);
  return cell != nullptr && !cell->isHidden();
}

bool CallWindow::buttonChecked(const QString& name) const {
  QToolButton* button = callButtons_.value(name);
  return button != nullptr && button->isChecked();
}

}  // namespace pellumo::desktop
