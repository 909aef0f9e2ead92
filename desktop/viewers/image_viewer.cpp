#include "desktop/viewers/image_viewer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include "desktop/capture/capture_save.h"
#include "desktop/capture/screen_capture.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/window_placement.h"
#include "desktop/viewers/edited_pictures.h"
#include "desktop/viewers/image_canvas.h"

namespace pellumo::desktop {

namespace {

constexpr double kZoomIn = 1.25;
constexpr double kZoomOut = 0.8;
const QSize kEditorBound(1200, 800);

QImage readOriented(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  return reader.read();
}

}  // namespace

ImageViewer::ImageViewer(const I18n& i18n, QWidget* parent) : ImageViewerWindow(parent), i18n_(i18n) {
  placeOnFirstShow(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("imageViewer"));
  setWindowTitle(i18n.tr(QStringLiteral("viewer.title")));
  setMinimumSize(480, 360);
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    const QSize available = primary->availableSize();
    resize(static_cast<int>(available.width() * 0.8), static_cast<int>(available.height() * 0.8));
  }
  canvas_ = new ImageCanvas(this);
  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("imageViewerBar"));
  bar_->setAttribute(Qt::WA_StyledBackground);
  // The bar's buttons as wide as their texts: the style's own minimum button width would make the
  // bar wider than a small window.
  bar_->setStyleSheet(QStringLiteral("#imageViewerBar { background: %1; }#imageViewerBar QLabel, #imageViewerBar "
                                     "QPushButton { color: %2; }#imageViewerBar QPushButton:disabled { color: %3; }"
                                     "#imageViewerBar QPushButton { border: none; border-radius: 4px; padding: 4px 6px; "
                                     "background: transparent; }#imageViewerBar QPushButton:hover { background: %4; }")
                          .arg(QColor(0x18, 0x18, 0x18).name(), QColor(0xee, 0xee, 0xee).name(),
                               QColor(0x6e, 0x6e, 0x6e).name(), QColor(0x30, 0x30, 0x30).name()));
  previous_ = barButton(QString(), QStringLiteral("viewer.previous"), QString());
  setChevronText(previous_, Chevron::Back);
  next_ = barButton(QString(), QStringLiteral("viewer.next"), QString());
  setChevronText(next_, Chevron::Forward);
  QPushButton* zoomOut = barButton(QStringLiteral("−"), QStringLiteral("viewer.zoom_out"), QString());
  QPushButton* zoomIn = barButton(QStringLiteral("+"), QStringLiteral("viewer.zoom_in"), QString());
  QPushButton* actual = barButton(QStringLiteral("1:1"), QStringLiteral("viewer.actual_size"), QString());
  QPushButton* fit = barButton(QString(), QStringLiteral("viewer.fit"), QString());
  setButtonLineIcon(fit, 43, 18);
  QPushButton* external = barButton(QString(), QStringLiteral("viewer.open_external"), QStringLiteral("viewerExternal"));
  setButtonLineIcon(external, 44, 18);
  QPushButton* save =
      barButton(i18n.tr(QStringLiteral("files.save_as")), QStringLiteral("files.save_as"), QStringLiteral("viewerSaveAs"));
  extract_ = barButton(i18n.tr(QStringLiteral("viewer.extract_text")), QStringLiteral("viewer.extract_text"),
                       QStringLiteral("viewerExtract"));
  extract_->hide();
  QPushButton* editButton = barButton(i18n.tr(QStringLiteral("chat.edit")), QStringLiteral("chat.edit"),
                                      QStringLiteral("viewerEdit"));
  status_ = new QLabel(bar_);
  status_->setObjectName(QStringLiteral("imageViewerStatus"));
  status_->setTextFormat(Qt::PlainText);

  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(12, 8, 12, 8);
  row->addWidget(previous_);
  row->addWidget(next_);
  row->addSpacing(16);
  row->addWidget(status_, 1);
  for (QPushButton* button : {zoomOut, zoomIn, actual, fit, editButton, extract_, save, external})
    row->addWidget(button);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(canvas_, 1);
  column->addWidget(bar_);

  connect(previous_, &QPushButton::clicked, this, [this] {
    if (index_ > 0) showEntry(index_ - 1);
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    if (index_ >= 0 && index_ + 1 < images_.size()) showEntry(index_ + 1);
  });
  connect(zoomOut, &QPushButton::clicked, this, [this] { canvas_->zoomBy(kZoomOut, canvas_->centre()); });
  connect(zoomIn, &QPushButton::clicked, this, [this] { canvas_->zoomBy(kZoomIn, canvas_->centre()); });
  connect(actual, &QPushButton::clicked, canvas_, &ImageCanvas::actualSize);
  connect(fit, &QPushButton::clicked, canvas_, &ImageCanvas::fitToWindow);
  connect(extract_, &QPushButton::clicked, this, [this] {
    if (extractTextEnabled_ && index_ >= 0 && !loadFailed_) emit extractTextRequested(images_.at(index_));
  });
  connect(editButton, &QPushButton::clicked, this, &ImageViewer::edit);
  connect(save, &QPushButton::clicked, this, &ImageViewer::saveAs);
  connect(external, &QPushButton::clicked, this, [this] {
    if (index_ >= 0) emit openExternally(images_.at(index_).path);
  });
  connect(canvas_, &ImageCanvas::scaleChanged, this, [this] { refreshBar(); });
  refreshBar();
}

QPushButton* ImageViewer::barButton(const QString& text, const QString& tipKey, const QString& name) {
  auto* button = new QPushButton(text, bar_);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(i18n_.tr(tipKey));
  if (!name.isEmpty()) button->setObjectName(name);
  return button;
}

void ImageViewer::setImages(const QList<ViewerImage>& images, int index) {
  images_ = images;
  showEntry(index < 0 || index >= images.size() ? 0 : index);
}

void ImageViewer::setExtractTextEnabled(bool on) {
  extractTextEnabled_ = on;
  refreshBar();
}

void ImageViewer::showEntry(int i) {
  if (i < 0 || i >= images_.size()) {
    index_ = -1;
    loadFailed_ = false;
    canvas_->setImage(QImage());
  } else {
    index_ = i;
    const QImage picture = readOriented(images_.at(i).path);
    loadFailed_ = picture.isNull();
    canvas_->setImage(picture);
  }
  refreshBar();
}

void ImageViewer::refreshBar() {
  previous_->setEnabled(index_ > 0);
  next_->setEnabled(index_ >= 0 && index_ + 1 < images_.size());
  extract_->setVisible(extractTextEnabled_ && index_ >= 0 && !loadFailed_);
  if (index_ < 0) {
    status_->clear();
    return;
  }
  const QString position = QStringLiteral("%1 / %2  ").arg(index_ + 1).arg(images_.size());
  status_->setText(position + (loadFailed_ ? i18n_.tr(QStringLiteral("file.read_error"))
                                           : QStringLiteral("%1%").arg(std::lround(100 * canvas_->scale()))));
}

QString ImageViewer::statusText() const { return status_->text(); }

QString ImageViewer::suggestedName(const QString& path) {
  QString name = QFileInfo(path).fileName();
  if (!QFileInfo(name).suffix().isEmpty()) return name;
  const QByteArray format = QImageReader(path).format();
  return name + QLatin1Char('.') + (format.isEmpty() ? QStringLiteral("png") : QString::fromLatin1(format).toLower());
}

void ImageViewer::saveAs() {
  if (index_ < 0) return;
  const QString path = images_.at(index_).path;
  QPointer<ImageViewer> self(this);
  bool failed = false;
  const QString written =
      saveFileCopyAs(this, i18n_.tr(QStringLiteral("files.save_as")), path, suggestedName(path), &failed);
  if (!self) return;
  if (!written.isEmpty()) {
    status_->setText(i18n_.tr(QStringLiteral("files.saved")));
  } else if (failed) {
    status_->setText(i18n_.tr(QStringLiteral("files.save_failed")));
  }
}

void ImageViewer::edit() {
  if (index_ < 0 || loadFailed_) return;
  const QImage picture = readOriented(images_.at(index_).path);
  if (picture.isNull()) return;
  if (editor_) editor_->cancel();
  QSize bound = kEditorBound;
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QSize available = screen->availableSize();
    bound = QSize(static_cast<int>(std::lround(available.width() * 0.85)),
                  static_cast<int>(std::lround(available.height() * 0.85)));
  }
  const double shownWidth = std::min<double>(picture.size().scaled(bound, Qt::KeepAspectRatio).width(), picture.width());
  QPixmap pixmap = QPixmap::fromImage(picture);
  pixmap.setDevicePixelRatio(picture.width() / std::max(1.0, shownWidth));
  auto* editor = new ScreenCapture(pixmap, i18n_);
  editor->setObjectName(QStringLiteral("imageEditor"));
  editor->setWindowTitle(i18n_.tr(QStringLiteral("chat.edit")));
  editor->setOcrEnabled(false);
  editor->setShowSizeLabel(false);
  editor->setPinSaveEnabled(false);
  editor->setSelection(editor->rect());
  editor->setTool(AnnotationKind::Rect);
  editor_ = editor;
  connect(editor, &ScreenCapture::captured, this, [this](const QPixmap& image) {
    const QString path = writeEditedPicture(image.toImage());
    if (!path.isEmpty()) emit editFinished(path);
  });
  QRect placed = editor->frameGeometry();
  placed.moveCenter(geometry().center());
  editor->move(placed.topLeft());
  editor->show();
  editor->raise();
  editor->activateWindow();
}

void ImageViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      canvas_->zoomBy(kZoomIn, canvas_->centre());
      return;
    case Qt::Key_Minus:
      canvas_->zoomBy(kZoomOut, canvas_->centre());
      return;
    case Qt::Key_0:
      canvas_->fitToWindow();
      return;
    case Qt::Key_1:
      canvas_->actualSize();
      return;
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Left:
      if (index_ > 0) showEntry(index_ - 1);
      return;
    case Qt::Key_Right:
      if (index_ >= 0 && index_ + 1 < images_.size()) showEntry(index_ + 1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace pellumo::desktop
