// The picture viewer: one window that pages through a chat's pictures, zooms, saves a copy, hands a
// picture to the desktop or to text extraction, and opens the capture editor on it.
#pragma once

#include <QList>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include "desktop/capture/screen_capture.h"
#include "desktop/chat/binder/media_viewers.h"
#include "desktop/ui/picture_reader.h"

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;
class ImageCanvas;

// A picture opens decoded at the size of the screen, on a worker unless it is small; zooming in
// decodes the part in view sharper (a JPEG) or the whole picture larger, each within a fixed budget,
// so that no picture is ever decoded at a size it does not need.
class ImageViewer : public ImageViewerWindow {
  Q_OBJECT

 public:
  // What one sharper rendering (a part, or the whole picture) may take.
  static constexpr qint64 kRenderingBudgetBytes = 64LL * 1024 * 1024;
  // How long a note (saved, save failed) holds the status line, whatever refreshes it meanwhile.
  static constexpr int kNoteMs = 2000;
  // The least size; a bar whose texts need more widens it.
  static constexpr QSize kLeastSize{480, 360};

  ImageViewer(const I18n& i18n, QWidget* parent = nullptr);

  void setImages(const QList<ViewerImage>& images, int index) override;
  void setExtractTextEnabled(bool on) override;

  void showEntry(int i);
  void saveAs();
  void edit();
  // Replaces how long a note holds the status line; a note showing holds this long from now. For
  // tests, which hold a note past any load or end it at once.
  void setNoteMs(int ms) { noteTimer_.setInterval(ms); }
  [[nodiscard]] int index() const { return index_; }
  [[nodiscard]] bool loadFailed() const { return loadFailed_; }
  [[nodiscard]] bool loading() const { return loading_; }
  [[nodiscard]] ImageCanvas* canvas() const { return canvas_; }
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] ScreenCapture* editor() const { return editor_; }
  // The name save-as offers for a file (with the detected format when it has no suffix).
  [[nodiscard]] static QString suggestedName(const QString& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refreshBar();
  [[nodiscard]] QString statusLine() const;
  void keepBarWhole();
  void showNote(const QString& text);
  void showPicture(const QImage& picture, const PictureInfo& info);
  [[nodiscard]] QSize openingBox(QSize picture) const;
  void requestSharper();
  void openEditor(const QImage& picture);
  QPushButton* barButton(const QString& text, const QString& tipKey, const QString& name);

  const I18n& i18n_;
  QList<ViewerImage> images_;
  int index_ = -1;
  bool loadFailed_ = false;
  bool loading_ = false;
  PictureInfo info_;
  // Counts the pictures shown and the sharper renderings asked for, so that a late result is dropped.
  int shown_ = 0;
  int sharper_ = 0;
  QTimer sharperTimer_;
  QTimer noteTimer_;
  QString note_;
  bool extractTextEnabled_ = false;
  ImageCanvas* canvas_ = nullptr;
  QWidget* bar_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* extract_ = nullptr;
  QLabel* status_ = nullptr;
  QPointer<ScreenCapture> editor_;
};

}  // namespace pellumo::desktop
