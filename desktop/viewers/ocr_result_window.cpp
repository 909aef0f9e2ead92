/*
 * Shows a zoomable picture beside the read-only text recognised in it, and runs the recognition
 * that fills that text. Nothing is recognised until start, which hands the picture and the
 * language to the current recogniser; the result comes back through a callback to complete, which
 * updates the text, the status line and the copy button. A recogniser set later serves the next
 * start, not a run already under way. The run counter ties each callback to its start, and
 * canInsert_ decides whether the insert button acts.
 */
#include "desktop/viewers/ocr_result_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/platform_window_hooks.h"
#include "desktop/ui/window_placement.h"
#include "desktop/viewers/image_canvas.h"

namespace pellumo::desktop {

namespace {

// The platform's own recogniser, with the file id it does not have.
Recognizer platformRecognizer() {
  // The language that start passes as the second argument is not handed on to the local
  // recogniser.
  return [](const QImage& image, const QString&, QObject* context, RecognizeDone done) {
    recognizeTextLocally<RecognizedText>(image, QString(), context, std::move(done));
  };
}

QPushButton* zoomButton(QWidget* parent, const QString& text, const QString& tip, const QString& name) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(32, 32);
  button->setToolTip(tip);
  button->setObjectName(name);
  return button;
}

}  // namespace

// The image is kept as a member so that start can be called again, while i18n is held by reference
// and must outlive the window.
OcrResultWindow::OcrResultWindow(const QImage& image, const I18n& i18n, QWidget* parent)
    : OcrWindow(parent), image_(image), i18n_(i18n), recognizer_(platformRecognizer()) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowFullscreenButtonHint);
  setObjectName(QStringLiteral("ocrResultWindow"));
  // Closing deletes the window, so it has to live on the heap, and a recognition may end after it
  // is gone; start guards against that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(i18n.tr(QStringLiteral("chat.capture_ocr")));
  setMinimumSize(480, 360);
  resize(880, 640);
  placeOnFirstShow(this);

  auto* imagePane = new QWidget(this);
  imagePane->setObjectName(QStringLiteral("ocrImagePane"));
  auto* imageColumn = new QVBoxLayout(imagePane);
  imageColumn->setContentsMargins(0, 0, 0, 0);
  imageColumn->setSpacing(0);
  auto* zoomRow = new QHBoxLayout;
  zoomRow->setContentsMargins(12, 8, 12, 8);
  zoomRow->setSpacing(8);
  QPushButton* zoomOut = zoomButton(imagePane, QStringLiteral("−"), i18n.tr(QStringLiteral("viewer.zoom_out")),
                                    QStringLiteral("ocrZoomOut"));
  QPushButton* zoomIn = zoomButton(imagePane, QStringLiteral("+"), i18n.tr(QStringLiteral("viewer.zoom_in")),
                                   QStringLiteral("ocrZoomIn"));
  QPushButton* actual = zoomButton(imagePane, QStringLiteral("1:1"), i18n.tr(QStringLiteral("viewer.actual_size")),
                                   QStringLiteral("ocrActualSize"));
  QPushButton* fit = zoomButton(imagePane, QString(), i18n.tr(QStringLiteral("viewer.fit")), QStringLiteral("ocrFit"));
  setButtonLineIcon(fit, 43, 18);
  for (QPushButton* button : {zoomOut, zoomIn, actual, fit}) zoomRow->addWidget(button);
  zoomRow->addStretch();
  canvas_ = new ImageCanvas(imagePane);
  canvas_->setObjectName(QStringLiteral("ocrCanvas"));
  canvas_->setImage(image);
  canvas_->setThemedBackground(true);
  imageColumn->addLayout(zoomRow);
  imageColumn->addWidget(canvas_, 1);
  // The two zoom factors are reciprocal, 0.8 × 1.25 = 1, so one step out and one step in cancel
  // out.
  connect(zoomOut, &QPushButton::clicked, this, [this] { canvas_->zoomBy(0.8, canvas_->centre()); });
  connect(zoomIn, &QPushButton::clicked, this, [this] { canvas_->zoomBy(1.25, canvas_->centre()); });
  connect(actual, &QPushButton::clicked, canvas_, &ImageCanvas::actualSize);
  connect(fit, &QPushButton::clicked, canvas_, &ImageCanvas::fitToWindow);

  auto* textPane = new QWidget(this);
  textPane->setObjectName(QStringLiteral("ocrTextPane"));
  // Has Qt paint this plain widget's style sheet box, which the left border below belongs to.
  textPane->setAttribute(Qt::WA_StyledBackground);
  textPane->setStyleSheet(QStringLiteral("#ocrTextPane { border-left: 1px solid palette(midlight); }"));
  auto* textColumn = new QVBoxLayout(textPane);
  textColumn->setContentsMargins(16, 16, 16, 16);
  textColumn->setSpacing(12);
  textView_ = new QPlainTextEdit(textPane);
  textView_->setObjectName(QStringLiteral("ocrText"));
  textView_->setReadOnly(true);
  // Set after setReadOnly, which resets these flags; the other way round, selecting by keyboard
  // would be lost.
  textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  textView_->setFrameShape(QFrame::NoFrame);
  textView_->setStyleSheet(QStringLiteral("#ocrText { background: transparent; }"));
  textView_->setPlaceholderText(i18n.tr(QStringLiteral("chat.ocr_empty")));
  textColumn->addWidget(textView_, 1);
  auto* statusRow = new QHBoxLayout;
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusLabel_ = new QLabel(textPane);
  statusLabel_->setObjectName(QStringLiteral("contactSub"));
  // Error texts from the recogniser are shown here, and any markup in them must appear as typed.
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setWordWrap(true);
  statusRow->addWidget(statusLabel_, 1);
  insertButton_ = new QPushButton(i18n.tr(QStringLiteral("chat.ocr_insert")), textPane);
  insertButton_->setObjectName(QStringLiteral("ocrInsert"));
  insertButton_->setFlat(true);
  // Matches canInsert_, which starts false; setCanInsert(true) brings the button up.
  insertButton_->hide();
  statusRow->addWidget(insertButton_);
  copyButton_ = new QPushButton(i18n.tr(QStringLiteral("chat.ocr_copy_full")), textPane);
  copyButton_->setObjectName(QStringLiteral("ocrCopyAll"));
  copyButton_->setFlat(true);
  statusRow->addWidget(copyButton_);
  textColumn->addLayout(statusRow);
  connect(copyButton_, &QPushButton::clicked, this, [this] {
    // Takes the whole text, whatever part of it is selected.
    QGuiApplication::clipboard()->setText(textView_->toPlainText(), QClipboard::Clipboard);
    statusLabel_->setText(i18n_.tr(QStringLiteral("me.qrcode_copied")));
  });
  connect(insertButton_, &QPushButton::clicked, this, [this] {
    // The flag is checked again at the click, so the last setCanInsert decides and not just the
    // look of the button.
    if (!canInsert_) return;
    // Read once, so that the handler and the signal get the same text.
    const QString recognised = text();
    if (insertHandler) insertHandler(recognised);
    emit insertRequested(recognised);
  });

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("ocrSplit"));
  split->setChildrenCollapsible(false);
  split->addWidget(imagePane);
  split->addWidget(textPane);
  // Later resizes are shared out 69 to 31, and the starting widths agree: 607 of 607 + 272 = 879
  // is about 0.69.
  split->setStretchFactor(0, 69);
  split->setStretchFactor(1, 31);
  split->setSizes({607, 272});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);
}

void OcrResultWindow::setRecognizer(Recognizer recognizer) { recognizer_ = std::move(recognizer); }

void OcrResultWindow::setCanInsert(bool allowed) {
  canInsert_ = allowed;
  insertButton_->setVisible(allowed);
  insertButton_->setEnabled(allowed);
}

// Leaves the text of an earlier run in place; only a successful result replaces it.
void OcrResultWindow::start() {
  statusLabel_->setText(i18n_.tr(QStringLiteral("chat.ocr_working")));
  copyButton_->setEnabled(false);
  if (!recognizer_) return;
  // Only the newest run may write into the window.
  const int run = ++run_;
  // Closing the window during a run turns this pointer null, and the callback then does nothing.
  // After two quick starts run_ is 2, so the result of run 1 no longer matches and is dropped,
  // whichever ends first.
  QPointer<OcrResultWindow> self(this);
  recognizer_(image_, i18n_.language, this, [self, run](const RecognizedText& result) {
    if (self && self->run_ == run) self->complete(result);
  });
}

void OcrResultWindow::complete(const RecognizedText& result) {
  if (result.ok) {
    textView_->setPlainText(result.text);
    // Text of blanks alone, such as two spaces, is reported as empty, yet the copy button is
    // enabled because the string itself has length 2.
    statusLabel_->setText(result.text.trimmed().isEmpty() ? i18n_.tr(QStringLiteral("chat.ocr_empty")) : QString());
    copyButton_->setEnabled(!result.text.isEmpty());
    return;
  }
  // The recogniser's own message wins over the general one. The copy button stays disabled, as
  // start left it.
  statusLabel_->setText(result.error.isEmpty() ? i18n_.tr(QStringLiteral("chat.ocr_failed")) : result.error);
}

QString OcrResultWindow::text() const { return textView_->toPlainText(); }

QString OcrResultWindow::statusText() const { return statusLabel_->text(); }

}  // namespace pellumo::desktop
