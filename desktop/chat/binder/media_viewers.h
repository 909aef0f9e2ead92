// What the chat binder reaches of the picture and video viewers, the document opener and the
// poster frames of local videos. Another area provides them; each stays absent while its factory
// or pointer is null, and the binder then hands the file to the file opener instead.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>

namespace pellumo::desktop {

class I18n;

// One picture of the image viewer: the row key, the local file and the file id (empty when none).
struct ViewerImage {
  QString key;
  QString path;
  QString fileId;
};

// A document to show: its file id and name, the local path (empty while it is not on this device),
// and the conversation and row it came from (both empty for merged records).
struct DocRequest {
  QString fileId;
  QString fileName;
  QString localPath;
  QString convId;
  QString key;
};

// The binder's one picture viewer, a window of its own over the chat's window.
class ImageViewerWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ImageViewerWindow(QWidget* parent = nullptr) : QWidget(parent, Qt::Window) {}

  virtual void setExtractTextEnabled(bool on) = 0;
  virtual void setImages(const QList<ViewerImage>& images, int index) = 0;

 signals:
  // The user asks for the desktop's application for that file.
  void openExternally(QString path);
  // "Extract Text" on the picture shown now.
  void extractTextRequested(pellumo::desktop::ViewerImage image);
  // An edited copy of the shown picture was saved there.
  void editFinished(QString path);
};

// The binder's one video window; it deletes itself when closed.
class VideoPlayerWindow : public QWidget {
  Q_OBJECT
 public:
  explicit VideoPlayerWindow(QWidget* parent = nullptr) : QWidget(parent, Qt::Window) {}

  // Plays that file in place of whatever played before.
  virtual void play(const QString& path, const QString& title) = 0;

 signals:
  void openExternally(QString path);
};

// Creates a viewer with the translations and the window that should own it.
using ImageViewerFactory = std::function<ImageViewerWindow*(const I18n& i18n, QWidget* parent)>;
using VideoWindowFactory = std::function<VideoPlayerWindow*(const I18n& i18n, QWidget* parent)>;

// Shows documents inside the program (downloading them first when needed).
class DocumentOpenerService : public QObject {
  Q_OBJECT
 public:
  explicit DocumentOpenerService(QObject* parent = nullptr) : QObject(parent) {}

  // True when it takes the file; false when it declines (not a kind it shows, no viewer, or
  // neither an existing local path nor a file id).
  virtual bool open(const DocRequest& request) = 0;
  // Called by the document viewer's forward action; a non-empty answer shows in its status line.
  std::function<QString(const DocRequest& request, QWidget* parent)> forwardHandler;
};

// Poster frames of local video files, grabbed in the background.
class VideoPosterService : public QObject {
  Q_OBJECT
 public:
  explicit VideoPosterService(QObject* parent = nullptr) : QObject(parent) {}

  // The frame when it is known; a null image while it is being grabbed (ready follows).
  [[nodiscard]] virtual QImage thumbnail(const QString& path) = 0;

 signals:
  void ready(QString path);
};

}  // namespace pellumo::desktop
