// A small player for one local video: play and pause, a position slider with the times, and the
// buttons that hand the file to another application or save a copy. A line under the picture
// tells about loading, failures and save results.
#pragma once

#include <QString>

#include "desktop/chat/binder/media_viewers.h"

class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QTimer;

namespace pellumo::desktop {

class I18n;
class VideoSurface;

class VideoWindow : public VideoPlayerWindow {
  Q_OBJECT

 public:
  // A file that neither loads nor fails by then counts as failed.
  static constexpr int kLoadTimeoutMs = 8000;
  // A save result stays this long over a playing video.
  static constexpr int kNoteMs = 2000;
  // After the window is gone, its decoders' freed memory is handed back after this long.
  static constexpr int kMemoryReleaseDelayMs = 300;

  VideoWindow(const I18n& i18n, QWidget* parent);
  ~VideoWindow() override;

  void play(const QString& path, const QString& title) override;
  void togglePlay();
  void saveAs();
  // Replaces how long a note holds the line under the picture; a note showing holds this long from
  // now. For tests, which hold a note past any load or end it at once.
  void setNoteMs(int ms);

  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] bool loaded() const { return loaded_; }
  [[nodiscard]] QString path() const { return path_; }
  // The line under the picture; empty while it is hidden.
  [[nodiscard]] QString placeholderText() const;
  [[nodiscard]] QString positionText() const;
  [[nodiscard]] QPushButton* playButton() const { return playButton_; }
  [[nodiscard]] QMediaPlayer* player() const { return player_; }
  [[nodiscard]] VideoSurface* surface() const { return surface_; }
  // The name save-as offers: the title (or the file's name) with ".mp4" when it has no suffix.
  [[nodiscard]] QString suggestedName() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void fail();
  void showNote(const QString& text);
  // The loading or failure line, or none over a loaded clip.
  void showClipState();
  void updatePosition();
  void updatePlayButton();

  const I18n& i18n_;
  QString path_;
  QString title_;
  bool failed_ = false;
  bool loaded_ = false;
  QTimer* loadTimer_ = nullptr;
  QTimer* noteTimer_ = nullptr;
  QMediaPlayer* player_ = nullptr;
  VideoSurface* surface_ = nullptr;
  QLabel* placeholder_ = nullptr;
  QPushButton* playButton_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* positionLabel_ = nullptr;
};

}  // namespace pellumo::desktop
