/*
 * Pages through a list of picture files, showing each first at about screen size and then sharper
 * as the zoom asks for it. showEntry probes a file and decodes it at once or through the shared
 * loader, and both ways end in showPicture. Canvas changes restart a short timer, and
 * requestSharper then decides whether another decode is worth it. Results can arrive after the
 * user has moved on, so each request carries the value of shown_ it began with and is dropped when
 * that differs. refreshBar derives the buttons and the status line from the current state and must
 * follow each change of it.
 */
#include "desktop/viewers/image_viewer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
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
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/window_placement.h"
#include "desktop/viewers/edited_pictures.h"
#include "desktop/viewers/image_canvas.h"

namespace pellumo::desktop {

namespace {

// The two factors multiply to 1, so a step in and a step out return to the same scale unless a
// zoom limit cut one of them short.
constexpr double kZoomIn = 1.25;
constexpr double kZoomOut = 0.8;
// Stands in for the screen's size when no screen is known.
const QSize kEditorBound(1200, 800);
// Quiet time after a zoom or a drag before the part in view is decoded sharper.
constexpr int kSharperDelayMs = 120;

}  // namespace

ImageViewer::ImageViewer(const I18n& i18n, QWidget* parent) : ImageViewerWindow(parent), i18n_(i18n) {
  // Closing the window, by Escape too, deletes the viewer, so a pointer kept elsewhere must not be
  // used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("imageViewer"));
  setWindowTitle(i18n.tr(QStringLiteral("viewer.title")));
  setMinimumSize(kLeastSize);
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    const QSize available = primary->availableSize();
    resize(static_cast<int>(available.width() * 0.8), static_cast<int>(available.height() * 0.8));
  }
  placeOnFirstShow(this);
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
  // The status line takes all the spare width, which pushes the buttons after it to the far end.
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
    // Passes on the list entry and not the decoded pixels, so it need not wait for the picture to
    // load.
    if (extractTextEnabled_ && index_ >= 0 && !loadFailed_) emit extractTextRequested(images_.at(index_));
  });
  connect(editButton, &QPushButton::clicked, this, &ImageViewer::edit);
  connect(save, &QPushButton::clicked, this, &ImageViewer::saveAs);
  connect(external, &QPushButton::clicked, this, [this] {
    if (index_ >= 0) emit openExternally(images_.at(index_).path);
  });
  // The status line shows the zoom in percent, so it has to follow each change of scale.
  connect(canvas_, &ImageCanvas::scaleChanged, this, [this] { refreshBar(); });
  sharperTimer_.setSingleShot(true);
  sharperTimer_.setInterval(kSharperDelayMs);
  connect(&sharperTimer_, &QTimer::timeout, this, &ImageViewer::requestSharper);
  noteTimer_.setSingleShot(true);
  noteTimer_.setInterval(kNoteMs);
  connect(&noteTimer_, &QTimer::timeout, this, &ImageViewer::refreshBar);
  // Each change restarts the single-shot timer, so a long drag leads to one request, after it
  // rests. Clearing the canvas in showEntry also gets here before loading_ is set, which is why
  // requestSharper checks the state again when the timer fires.
  connect(canvas_, &ImageCanvas::viewChanged, this, [this] {
    if (!loading_ && !loadFailed_ && index_ >= 0) sharperTimer_.start();
  });
  refreshBar();
}

QPushButton* ImageViewer::barButton(const QString& text, const QString& tipKey, const QString& name) {
  auto* button = new QPushButton(text, bar_);
  button->setFlat(true);
  // A click must not move the keyboard focus to a button, or keys such as Space would press that
  // button again instead of going to the viewer.
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(i18n_.tr(tipKey));
  if (!name.isEmpty()) button->setObjectName(name);
  return button;
}

void ImageViewer::setImages(const QList<ViewerImage>& images, int index) {
  images_ = images;
  // An index out of range opens the first picture; an empty list then ends in showEntry's branch
  // for no picture.
  showEntry(index < 0 || index >= images.size() ? 0 : index);
}

void ImageViewer::setExtractTextEnabled(bool on) {
  extractTextEnabled_ = on;
  refreshBar();
}

void ImageViewer::showEntry(int i) {
  // Makes all results still on their way stale, including those for the same entry when it is
  // shown again.
  ++shown_;
  sharperTimer_.stop();
  loading_ = false;
  loadFailed_ = false;
  info_ = PictureInfo();
  if (i < 0 || i >= images_.size()) {
    index_ = -1;
    canvas_->setImage(QImage());
    refreshBar();
    return;
  }
  index_ = i;
  // Takes the previous picture away at once, so that it is not seen under the new position while
  // the next one loads.
  canvas_->setImage(QImage());
  const QString path = images_.at(i).path;
  const PictureInfo info = PictureReader::probe(path);
  if (!info.ok()) {
    showPicture(QImage(), info);
    return;
  }
  const PictureRequest request = PictureRequest::within(openingBox(info.size));
  // A small picture opens at once; any other is decoded on a worker, scaled to the screen.
  if (PictureReader::decodesQuickly(info, QFileInfo(path).size())) {
    PictureInfo read;
    const QImage picture = PictureReader::read(path, request, &read);
    // Hands on the details filled in by the read itself, not those of the earlier probe.
    showPicture(picture, read);
    return;
  }
  loading_ = true;
  refreshBar();
  const int shown = shown_;
  PictureLoader::shared().request(path, request, this, [this, shown](const PictureLoader::Loaded& loaded) {
    // By now another entry may be showing; its own request will fill the canvas.
    if (shown != shown_) return;
    showPicture(loaded.image, loaded.info);
  });
}

void ImageViewer::showPicture(const QImage& picture, const PictureInfo& info) {
  loading_ = false;
  // The flags and info_ must be set before the canvas gets the picture: setPicture emits its
  // signals at once, and the connected handlers read loading_ and loadFailed_. A null picture is
  // what marks a failed load.
  loadFailed_ = picture.isNull();
  info_ = info;
  canvas_->setPicture(info.size, picture);
  refreshBar();
}

// Device pixels of the screen (or of the canvas, when it is larger), and no fewer than the picture
// takes at the smallest zoom.
QSize ImageViewer::openingBox(QSize picture) const {
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  const double dpr = screen != nullptr ? screen->devicePixelRatio() : 1.0;
  QSize box = screen != nullptr ? screen->availableSize() : kEditorBound;
  box = box.expandedTo(canvas_->size()) * dpr;
  // The second bound matters for very long pictures. On a 1920x1080 screen at ratio 2 the box is
  // 3840x2160; a 30000x1000 picture needs 30000 * 0.1 * 2 = 6000 across, so the box becomes
  // 6000x2160.
  return box.expandedTo(picture * (ImageCanvas::kMinScale * dpr));
}

// Asks for a rendering as sharp as the zoom shows, at most the picture's own pixels: of the part in
// view for a picture the decoder clips, else of the whole picture within the budget.
void ImageViewer::requestSharper() {
  const QSize full = canvas_->pictureSize();
  if (index_ < 0 || loading_ || loadFailed_ || full.isEmpty() || canvas_->image().isNull()) return;
  // Both values are rendered pixels per picture pixel. Scale 0.5 on a screen of ratio 2 needs 1.0,
  // and beyond that the file has no more detail to give.
  const double need = std::min(1.0, canvas_->scale() * canvas_->devicePixelRatioF());
  const double have = double(canvas_->image().width()) / full.width();
  // A gain of 5 % or less is not worth a decode: a rendering at 0.5 is kept until more than 0.525
  // is needed.
  if (need <= have * 1.05) return;
  const QString path = images_.at(index_).path;
  PictureRequest request;
  request.budgetBytes = kRenderingBudgetBytes;
  QRect part(QPoint(0, 0), full);
  if (info_.clipsWhileDecoding) {
    // The part in view and a margin round it, so that a short drag stays sharp.
    const QRectF inView = canvas_->visiblePart();
    // A quarter of the view is added on each side, so a view of 800x600 asks for 1200x900, cut at
    // the picture's edges.
    part = inView.adjusted(-inView.width() / 4, -inView.height() / 4, inView.width() / 4, inView.height() / 4)
               .toAlignedRect()
               .intersected(part);
    const QRect kept = canvas_->detailPart();
    // The detail already shown is kept when it covers the wanted part and is at least 95 % as
    // sharp as needed. One decoded at the picture's own pixels therefore serves closer zooms
    // inside it too, since need stops at 1.
    if (kept.contains(part) && double(canvas_->detail().width()) / kept.width() >= need * 0.95) return;
    request.clip = part;
  }
  // Rounded up, so that a fraction of a pixel never makes the box smaller than the need.
  request.box = QSize(int(std::ceil(part.width() * need)), int(std::ceil(part.height() * need)));
  // A whole picture the budget keeps no sharper than what is shown is not decoded again.
  if (!info_.clipsWhileDecoding && PictureReader::decodeSize(info_, request).width() <= canvas_->image().width())
    return;
  const int shown = shown_;
  // Only a request really sent raises the count, so the early returns above leave one still under
  // way valid. Of several for the same picture, the newest alone is used.
  const int sharper = ++sharper_;
  PictureLoader::shared().request(path, request, this, [this, shown, sharper, part](const PictureLoader::Loaded& loaded) {
    if (shown != shown_ || sharper != sharper_ || loaded.image.isNull()) return;
    // The loaded result says whether it is a clipped part. The rectangle was captured with the
    // request because the view may have moved since, and the detail must be painted where it was
    // cut from.
    if (loaded.info.clipsWhileDecoding) {
      canvas_->setDetail(part, loaded.image);
    } else {
      canvas_->setRendering(loaded.image);
    }
  });
}

void ImageViewer::refreshBar() {
  previous_->setEnabled(index_ > 0);
  next_->setEnabled(index_ >= 0 && index_ + 1 < images_.size());
  extract_->setVisible(extractTextEnabled_ && index_ >= 0 && !loadFailed_);
  status_->setText(statusLine());
  // Comes after the text is set, as the width the bar needs depends on it.
  keepBarWhole();
}

QString ImageViewer::statusLine() const {
  // A save that ends while the picture loads or zooms is still seen.
  if (noteTimer_.isActive()) return note_;
  if (index_ < 0) return {};
  const QString position = QStringLiteral("%1 / %2  ").arg(index_ + 1).arg(images_.size());
  if (loading_) return position + i18n_.tr(QStringLiteral("common.loading"));
  // The scale is relative to the picture's own pixels, so 100% means one picture pixel to one
  // logical pixel, whatever the size of the rendering held.
  return position + (loadFailed_ ? i18n_.tr(QStringLiteral("file.read_error"))
                                 : QStringLiteral("%1%").arg(std::lround(100 * canvas_->scale())));
}

void ImageViewer::keepBarWhole() {
  // The buttons of a language with long words and the status line stay whole: the window is never
  // narrower than its bar needs.
  bar_->layout()->invalidate();
  // The minimum follows the bar both ways: a longer text raises it and a shorter one lowers it
  // again, though not below kLeastSize.
  const int least = std::max(kLeastSize.width(), bar_->minimumSizeHint().width());
  if (least != minimumWidth()) setMinimumWidth(least);
}

QString ImageViewer::statusText() const { return status_->text(); }

void ImageViewer::showNote(const QString& text) {
  note_ = text;
  // The timer has to run before the refresh, because statusLine shows the note only while it is
  // active. A second note restarts the full time, and the timeout refreshes the bar back to the
  // usual text.
  noteTimer_.start();
  refreshBar();
}

QString ImageViewer::suggestedName(const QString& path) {
  QString name = QFileInfo(path).fileName();
  // The file's content is probed only when the name has no suffix: a file "photo" whose format is
  // reported as "png" is offered as "photo.png". An unknown format also falls back to png.
  if (!QFileInfo(name).suffix().isEmpty()) return name;
  const QByteArray format = PictureReader::probe(path).format;
  return name + QLatin1Char('.') + (format.isEmpty() ? QStringLiteral("png") : QString::fromLatin1(format));
}

void ImageViewer::saveAs() {
  if (index_ < 0) return;
  // The file's path is passed on, not the rendering on the canvas, so saving depends neither on
  // the zoom nor on a finished or successful load.
  const QString path = images_.at(index_).path;
  // Told when the copy ends, only while this viewer is open.
  (void)saveFileCopyAs(this, i18n_.tr(QStringLiteral("files.save_as")), path, suggestedName(path), [this](bool saved) {
    showNote(i18n_.tr(saved ? QStringLiteral("files.saved") : QStringLiteral("files.save_failed")));
  });
}

void ImageViewer::edit() {
  if (index_ < 0 || loadFailed_ || loading_) return;
  // The shown rendering when it is the whole picture; else the picture within the budget, on a worker.
  if (!canvas_->image().isNull() && canvas_->image().size() == canvas_->pictureSize()) {
    openEditor(canvas_->image());
    return;
  }
  PictureRequest request;
  // With this budget a very large picture may reach the editor reduced.
  request.budgetBytes = kRenderingBudgetBytes;
  const int shown = shown_;
  PictureLoader::shared().request(images_.at(index_).path, request, this,
                                  [this, shown](const PictureLoader::Loaded& loaded) {
                                    // Paging to another entry before the decode ends drops the
                                    // request, so no editor opens on a picture that is no longer
                                    // shown.
                                    if (shown == shown_ && !loaded.image.isNull()) openEditor(loaded.image);
                                  });
}

void ImageViewer::openEditor(const QImage& picture) {
  // One editor at a time: an earlier one still open is cancelled first. The guarded pointer reads
  // as null once that editor has been deleted.
  if (editor_) editor_->cancel();
  QSize bound = kEditorBound;
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QSize available = screen->availableSize();
    bound = QSize(static_cast<int>(std::lround(available.width() * 0.85)),
                  static_cast<int>(std::lround(available.height() * 0.85)));
  }
  // Only the display size shrinks; the pixmap keeps all its pixels through its device pixel ratio.
  // For a 4000x3000 picture and a bound of 1632x918 the shown width is 1224 and the ratio about
  // 3.27. A 400x300 picture would scale up to 1224, so the minimum holds it at 400 and the ratio
  // at 1. The floor of 1 below prevents a division by zero for a picture so narrow that its scaled
  // width comes to 0.
  const double shownWidth = std::min<double>(picture.size().scaled(bound, Qt::KeepAspectRatio).width(), picture.width());
  QPixmap pixmap = QPixmap::fromImage(picture);
  pixmap.setDevicePixelRatio(picture.width() / std::max(1.0, shownWidth));
  auto* editor = new ScreenCapture(pixmap, i18n_);
  editor->setObjectName(QStringLiteral("imageEditor"));
  editor->setWindowTitle(i18n_.tr(QStringLiteral("chat.edit")));
  editor->setOcrEnabled(false);
  editor->setShowSizeLabel(false);
  editor->setPinSaveEnabled(false);
  // Selects the whole picture from the start, so the user can draw at once without marking an area
  // first.
  editor->setSelection(editor->rect());
  editor->setTool(AnnotationKind::Rect);
  editor_ = editor;
  connect(editor, &ScreenCapture::captured, this, [this](const QPixmap& image) {
    const QString path = writeEditedPicture(image.toImage());
    // An empty path means that the copy could not be written, and editFinished is then not sent.
    if (!path.isEmpty()) emit editFinished(path);
  });
  QRect placed = editor->frameGeometry();
  // Centred over the viewer, which may be on another screen than the primary one.
  placed.moveCenter(geometry().center());
  editor->move(placed.topLeft());
  editor->show();
  editor->raise();
  editor->activateWindow();
}

void ImageViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so this zooms in without Shift as well.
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
    // The arrows stop at either end of the list and do not wrap round; at an end the key is still
    // consumed.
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
