#include "desktop/viewers/video/video_window.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QSlider>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "core/util/format.h"
#include "desktop/capture/capture_save.h"
#include "desktop/host/freed_memory.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/video_decode_guard.h"
#include "desktop/ui/window_placement.h"
#include "desktop/viewers/video/video_surface.h"

namespace pellumo::desktop {

namespace {

constexpr int kPlayIcon = 32;
constexpr int kPauseIcon = 33;
constexpr int kIconSize = 18;
constexpr QSize kLeastPicture(240, 135);
constexpr int kLeastSliderWidth = 80;

QString timeText(qint64 ms) {
  return QString::fromStdString(formatDuration(static_cast<std::uint64_t>(qMax<qint64>(ms, 0))));
}

QPushButton* flatButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

VideoWindow::VideoWindow(const I18n& i18n, QWidget* parent) : VideoPlayerWindow(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("videoWindow"));
  setAttribute(Qt::WA_StyledBackground);
  resize(720, 480);
  placeOnFirstShow(this);

  loadTimer_ = new QTimer(this);
  loadTimer_->setSingleShot(true);
  loadTimer_->setInterval(kLoadTimeoutMs);
  connect(loadTimer_, &QTimer::timeout, this, [this] {
    if (!loaded_ && !failed_) fail();
  });
  noteTimer_ = new QTimer(this);
  noteTimer_->setSingleShot(true);
  noteTimer_->setInterval(kNoteMs);
  // The note's time over, the line tells the clip's state again.
  connect(noteTimer_, &QTimer::timeout, this, &VideoWindow::showClipState);

  // A video past the decode bound ends in the player's error: the failure line shows.
  guardVideoDecoders();
  player_ = new QMediaPlayer(this);
  player_->setAudioOutput(new QAudioOutput(this));
  surface_ = new VideoSurface(this);
  // Shrunk to its controls alone, the window showed no picture and the slider collapsed to a dot.
  surface_->setMinimumSize(kLeastPicture);
  player_->setVideoOutput(surface_->videoSink());

  placeholder_ = new QLabel(this);
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  placeholder_->setTextFormat(Qt::PlainText);
  placeholder_->hide();

  playButton_ = new QPushButton(this);
  playButton_->setObjectName(QStringLiteral("videoPlay"));
  playButton_->setFlat(true);
  playButton_->setFocusPolicy(Qt::NoFocus);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setFocusPolicy(Qt::NoFocus);
  slider_->setMinimumWidth(kLeastSliderWidth);
  positionLabel_ = new QLabel(this);
  positionLabel_->setObjectName(QStringLiteral("editBarLabel"));
  QPushButton* openExternal = flatButton(i18n_.tr(QStringLiteral("viewer.open_external")), this);
  openExternal->setObjectName(QStringLiteral("videoOpenExternal"));
  QPushButton* saveButton = flatButton(i18n_.tr(QStringLiteral("files.save_as")), this);
  saveButton->setObjectName(QStringLiteral("videoSaveAs"));

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(12, 8, 12, 8);
  controls->setSpacing(8);
  controls->addWidget(playButton_);
  controls->addWidget(slider_, 1);
  controls->addWidget(positionLabel_);
  controls->addWidget(openExternal);
  controls->addWidget(saveButton);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(surface_, 1);
  column->addWidget(placeholder_);
  column->addLayout(controls);

  updatePlayButton();
  updatePosition();

  connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
      loaded_ = true;
      loadTimer_->stop();
      // A note shown while loading (saved, save failed) keeps its time; its timer hides it.
      if (!noteTimer_->isActive()) showClipState();
    } else if (status == QMediaPlayer::InvalidMedia) {
      fail();
    }
  });
  connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
    if (error != QMediaPlayer::NoError) fail();
  });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, &VideoWindow::updatePlayButton);
  connect(player_, &QMediaPlayer::positionChanged, this, &VideoWindow::updatePosition);
  connect(player_, &QMediaPlayer::durationChanged, this, &VideoWindow::updatePosition);
  // Dragging alone does not seek: only the release does.
  connect(slider_, &QSlider::sliderReleased, this, [this] { player_->setPosition(slider_->value()); });
  connect(playButton_, &QPushButton::clicked, this, &VideoWindow::togglePlay);
  connect(openExternal, &QPushButton::clicked, this, [this] { emit openExternally(path_); });
  connect(saveButton, &QPushButton::clicked, this, &VideoWindow::saveAs);
}

VideoWindow::~VideoWindow() {
  player_->stop();
  // The pipeline and its decoding threads go first; what they freed goes back to the system once
  // they are gone, or every closed video would keep its frames' memory.
  delete player_;
  player_ = nullptr;
  QTimer::singleShot(kMemoryReleaseDelayMs, QCoreApplication::instance(), &releaseFreedMemory);
}

void VideoWindow::play(const QString& path, const QString& title) {
  path_ = path;
  title_ = title;
  failed_ = false;
  loaded_ = false;
  noteTimer_->stop();
  loadTimer_->start();
  setWindowTitle(title);
  playButton_->setEnabled(true);
  showClipState();
  player_->setSource(QUrl::fromLocalFile(path));
  player_->play();
}

void VideoWindow::fail() {
  failed_ = true;
  loadTimer_->stop();
  noteTimer_->stop();
  showClipState();
  player_->stop();
  setButtonLineIcon(playButton_, kPlayIcon, kIconSize);
  playButton_->setEnabled(false);
}

void VideoWindow::showClipState() {
  if (loaded_ && !failed_) {
    placeholder_->hide();
    return;
  }
  placeholder_->setText(i18n_.tr(failed_ ? QStringLiteral("video.play_failed") : QStringLiteral("common.loading")));
  placeholder_->show();
}

void VideoWindow::togglePlay() {
  if (failed_) return;
  if (player_->playbackState() == QMediaPlayer::PlayingState) {
    player_->pause();
  } else {
    player_->play();
  }
}

void VideoWindow::updatePlayButton() {
  const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
  setButtonLineIcon(playButton_, playing ? kPauseIcon : kPlayIcon, kIconSize);
  playButton_->setToolTip(i18n_.tr(playing ? QStringLiteral("video.pause") : QStringLiteral("video.play")));
}

void VideoWindow::updatePosition() {
  const qint64 duration = qMax<qint64>(player_->duration(), 0);
  const qint64 position = qMax<qint64>(player_->position(), 0);
  // A range of at least one: an empty one stands the handle at the left end, which in a right-to-left
  // window is the end of the clip, the groove drawn full before anything has played.
  slider_->setRange(0, static_cast<int>(std::clamp<qint64>(duration, 1, std::numeric_limits<int>::max())));
  if (!slider_->isSliderDown()) slider_->setValue(static_cast<int>(qMin<qint64>(position, slider_->maximum())));
  positionLabel_->setText(timeText(position) + QStringLiteral(" / ") + timeText(duration));
}

QString VideoWindow::placeholderText() const { return placeholder_->isHidden() ? QString() : placeholder_->text(); }

QString VideoWindow::positionText() const { return positionLabel_->text(); }

QString VideoWindow::suggestedName() const {
  QString name = title_.isEmpty() ? QFileInfo(path_).fileName() : title_;
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".mp4");
  return name;
}

void VideoWindow::saveAs() {
  // Told when the copy ends, only while this window is open.
  (void)saveFileCopyAs(this, i18n_.tr(QStringLiteral("files.save_as")), path_, suggestedName(), [this](bool saved) {
    showNote(i18n_.tr(saved ? QStringLiteral("files.saved") : QStringLiteral("files.save_failed")));
  });
}

void VideoWindow::setNoteMs(int ms) { noteTimer_->setInterval(ms); }

void VideoWindow::showNote(const QString& text) {
  placeholder_->setText(text);
  placeholder_->show();
  noteTimer_->start();
}

void VideoWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (event->key() == Qt::Key_Space) {
    togglePlay();
    return;
  }
  VideoPlayerWindow::keyPressEvent(event);
}

void VideoWindow::closeEvent(QCloseEvent* event) {
  // Releases the file, so the user can move or delete it.
  player_->stop();
  player_->setSource(QUrl());
  VideoPlayerWindow::closeEvent(event);
}

}  // namespace pellumo::desktop
