/*
 * Runs one voice recording at a time on a borrowed recorder and shows the elapsed time. start()
 * connects to the recorder and starts the tick; send(), the time limit, cancel() or a failure
 * leads to end(), which disconnects, hides the bar and emits ended(). A finished recording is then
 * either passed on through recorded() or deleted as too short. The recording_ flag guards each of
 * these paths, since the recorder may answer inside a call or later.
 */
#include "desktop/chat/composer/voice_record_bar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "core/util/format.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

VoiceRecordBar::VoiceRecordBar(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(&i18n) {
  setObjectName(QStringLiteral("voiceRecordBar"));
  setAttribute(Qt::WA_StyledBackground);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(8);
  auto* dot = new QLabel(QStringLiteral("●"), this);
  dot->setObjectName(QStringLiteral("voiceDot"));
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("editBarLabel"));
  auto* cancelButton = new QPushButton(i18n.tr(QStringLiteral("common.cancel")), this);
  cancelButton->setFocusPolicy(Qt::NoFocus);
  auto* sendButton = new QPushButton(i18n.tr(QStringLiteral("chat.send")), this);
  sendButton->setObjectName(QStringLiteral("primaryButton"));
  sendButton->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(dot, 0);
  layout->addWidget(statusLabel_, 1);
  layout->addWidget(cancelButton, 0);
  layout->addWidget(sendButton, 0);
  tickTimer_.setInterval(kTickMs);
  connect(cancelButton, &QPushButton::clicked, this, &VoiceRecordBar::cancel);
  connect(sendButton, &QPushButton::clicked, this, &VoiceRecordBar::send);
  connect(&tickTimer_, &QTimer::timeout, this, &VoiceRecordBar::refresh);
  // Stays hidden until start() succeeds, even when the parent is shown.
  hide();
}

VoiceRecordBar::~VoiceRecordBar() {
  if (!recording_) return;
  recording_ = false;
  // Disconnected before cancel(), so the recorder cannot call back into a bar being destroyed;
  // ended() is not emitted here.
  disconnectRecorder();
  if (recorder_) recorder_->cancel();
}

QString VoiceRecordBar::statusText() const { return statusLabel_->text(); }

void VoiceRecordBar::setRecorder(VoiceRecorder* recorder, const QString& folder) {
  // Setting the same pair again leaves a running recording alone. Any change cancels it, as it
  // belongs to the old recorder or folder.
  if (recorder == recorder_.data() && folder == folder_) return;
  if (recording_) {
    if (recorder_) recorder_->cancel();
    end();
  }
  recorder_ = recorder;
  folder_ = folder;
}

bool VoiceRecordBar::start() {
  // The recorder may be busy for someone else, so its own state is checked besides this bar's.
  if (!recorder_ || recording_ || recorder_->isRecording()) return false;
  QDir().mkpath(folder_);
  // Milliseconds keep the names of quick successive recordings apart. There is no extension here;
  // onFinished() uses the path the recorder reports.
  const QString basePath =
      folder_ + QStringLiteral("/voice-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  VoiceRecorder* r = recorder_.data();
  // Connected before the start, so a failure reported from inside it still gives a notice;
  // recording_ is false then, and end() is not run.
  connections_.append(connect(r, &VoiceRecorder::finished, this, &VoiceRecordBar::onFinished));
  connections_.append(connect(r, &VoiceRecorder::failed, this, &VoiceRecordBar::onFailed));
  // The account's recorder can go away at sign-out while this bar records: end cleanly.
  connections_.append(connect(r, &QObject::destroyed, this, [this] {
    if (recording_) end();
  }));
  if (!r->start(basePath)) {
    disconnectRecorder();
    return false;
  }
  recording_ = true;
  // Reset before refresh(), which may set it.
  limitReached_ = false;
  refresh();
  tickTimer_.start();
  show();
  // The bar needs the focus for Escape to reach keyPressEvent(); its buttons refuse focus, so
  // clicks do not take it away.
  setFocus(Qt::OtherFocusReason);
  return true;
}

void VoiceRecordBar::refresh() {
  const qint64 elapsed = recorder_ ? recorder_->elapsedMs() : 0;
  statusLabel_->setText(i18n_->tr(QStringLiteral("chat.voice_recording"),
                                  {{QStringLiteral("time"),
                                    QString::fromStdString(formatDuration(static_cast<std::uint64_t>(std::max<qint64>(0, elapsed))))}}));
  if (elapsed < kLimitMs) return;
  // Set before stop(), because onFinished() may run inside that call and reads it.
  limitReached_ = true;
  if (!recording_) return;
  tickTimer_.stop();
  if (recorder_) recorder_->stop();
  // If stop() already reported, recording_ is false and nothing is left to do. If the recorder is
  // still recording, the bar stays connected to hear the result. Otherwise it closes here.
  if (recording_ && (!recorder_ || !recorder_->isRecording())) end();
}

void VoiceRecordBar::send() {
  if (!recording_) return;
  // No more ticks, so the limit cannot stop the recorder a second time while the result is
  // pending.
  tickTimer_.stop();
  if (recorder_) recorder_->stop();
  if (recording_ && (!recorder_ || !recorder_->isRecording())) end();
}

void VoiceRecordBar::cancel() {
  if (!recording_) return;
  if (recorder_) recorder_->cancel();
  // Skipped when the recorder's own signal has already ended the recording.
  if (recording_) end();
}

void VoiceRecordBar::disconnectRecorder() {
  // Removes only this bar's connections for the recording, leaving the recorder's other listeners
  // alone.
  for (const QMetaObject::Connection& c : connections_) disconnect(c);
  connections_.clear();
}

void VoiceRecordBar::end() {
  // Cleared first, so a listener of ended() sees the bar idle and may start again.
  recording_ = false;
  tickTimer_.stop();
  disconnectRecorder();
  hide();
  emit ended();
}

void VoiceRecordBar::onFinished(const QString& path, const QString& mime, qlonglong durationMs) {
  // Copied before end(): a listener of ended() that starts a new recording would reset the flag.
  const bool limit = limitReached_;
  if (recording_) end();
  if (durationMs >= kMinimumMs) {
    if (limit) emit notice(i18n_->tr(QStringLiteral("chat.voice_limit")));
    // The limit is noticed only on a tick, so a recording can run slightly over; the reported
    // length is capped.
    emit recorded(path, mime, std::min<qlonglong>(durationMs, kLimitMs));
    return;
  }
  // A recording that is too short is never handed on, so its file is removed here.
  QFile::remove(path);
  emit notice(i18n_->tr(QStringLiteral("chat.voice_too_short")));
}

void VoiceRecordBar::onFailed(VoiceRecorder::Error error) {
  if (recording_) end();
  switch (error) {
    case VoiceRecorder::Denied:
      emit notice(i18n_->tr(QStringLiteral("chat.voice_denied_app")));
      break;
    case VoiceRecorder::Unavailable:
      emit notice(i18n_->tr(QStringLiteral("chat.voice_unavailable_app")));
      break;
    case VoiceRecorder::Failed:
      emit notice(i18n_->tr(QStringLiteral("chat.voice_failed")));
      break;
  }
}

void VoiceRecordBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cancel();
    event->accept();
    return;
  }
  // Other keys go to the base class, which lets them travel on to the parent.
  QWidget::keyPressEvent(event);
}

}  // namespace pellumo::desktop
