/*
 * Shows one PDF at a time in a window with a bar above a stack of two pages: a message with
 * buttons, and the document itself. openFile() puts up the preparing message and starts the
 * loader, whose finished signal leads to showOpened(); that either takes over the document and
 * switches to its pages or shows an error. Messages on the first page go through showMessage(),
 * which cancels a running load and drops the document. document_ owns what view_ merely points to,
 * so the view is detached before the document is given away. updateBar() has to run after the
 * stack or the document changes.
 */
#include "desktop/viewers/documents/doc_viewer.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/window_placement.h"
#include "desktop/viewers/documents/pdf_document.h"
#include "desktop/viewers/documents/pdf_document_loader.h"
#include "desktop/viewers/documents/pdf_pages_view.h"

namespace pellumo::desktop {

namespace {

// A factor rather than a fixed amount, so one step out undoes one step in: 100% to 120% and back
// to 100%.
constexpr double kZoomStep = 1.2;
constexpr int kTitleWidth = 360;
constexpr int kToastMs = 2000;
constexpr int kIconSize = 18;
constexpr int kFitIcon = 43;
constexpr int kExternalIcon = 44;
constexpr int kSaveIcon = 59;
constexpr int kForwardIcon = 60;
const char* const kBarText = "#eeeeee";

// 85% of the screen's free height, but no less than the window's minimum of 480: 1000 pixels give
// 850, while 500 would give 425 and so become 480.
QSize initialSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {900, 800};
  return {900, std::max(480, static_cast<int>(screen->availableSize().height() * 0.85))};
}

}  // namespace

DocViewer::DocViewer(const I18n& i18n, QWidget* parent)
    : QWidget(parent, Qt::Window), i18n_(i18n), loader_(new PdfDocumentLoader(this)) {
  // Closing destroys the window, so whoever keeps a pointer to it needs a guarded one.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("docViewer"));
  setMinimumSize(380, 480);
  resize(initialSize());
  placeOnFirstShow(this);

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("docViewerBar"));
  bar_->setAttribute(Qt::WA_StyledBackground);
  bar_->setStyleSheet(QStringLiteral("#docViewerBar { background: %1; }#docViewerBar QLabel, #docViewerBar QPushButton "
                                     "{ color: %2; }#docViewerBar QPushButton:disabled { color: %3; }")
                          .arg(QStringLiteral("#181818"), QLatin1String(kBarText), QStringLiteral("#6e6e6e")));
  title_ = new QLabel(bar_);
  title_->setObjectName(QStringLiteral("docViewerName"));
  title_->setTextFormat(Qt::PlainText);
  page_ = new QLabel(bar_);
  page_->setObjectName(QStringLiteral("docViewerPage"));
  page_->setTextFormat(Qt::PlainText);
  zoomOut_ = barButton(QStringLiteral("\u2212"), QStringLiteral("viewer.zoom_out"), QStringLiteral("docViewerZoomOut"));
  zoom_ = new QLabel(bar_);
  zoom_->setObjectName(QStringLiteral("docViewerZoom"));
  zoom_->setTextFormat(Qt::PlainText);
  zoom_->setAlignment(Qt::AlignCenter);
  // Room for the longest zoom text, so that the buttons beside it do not shift as the digits
  // change.
  zoom_->setMinimumWidth(zoom_->fontMetrics().horizontalAdvance(QStringLiteral("400%")) + 8);
  zoomIn_ = barButton(QStringLiteral("+"), QStringLiteral("viewer.zoom_in"), QStringLiteral("docViewerZoomIn"));
  fit_ = barButton(QString(), QStringLiteral("viewer.fit"), QString());
  setButtonLineIcon(fit_, kFitIcon, kIconSize);
  forward_ = barButton(QString(), QStringLiteral("chat.forward"), QStringLiteral("docViewerForward"));
  setButtonLineIcon(forward_, kForwardIcon, kIconSize);
  forward_->hide();
  QPushButton* saveAs = barButton(QString(), QStringLiteral("files.save_as"), QStringLiteral("docViewerSaveAs"));
  setButtonLineIcon(saveAs, kSaveIcon, kIconSize);
  QPushButton* external =
      barButton(QString(), QStringLiteral("viewer.open_external"), QStringLiteral("docViewerExternal"));
  setButtonLineIcon(external, kExternalIcon, kIconSize);

  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(4);
  row->addWidget(title_);
  row->addStretch(1);
  row->addWidget(page_);
  row->addSpacing(16);
  row->addWidget(zoomOut_);
  row->addWidget(zoom_);
  row->addWidget(zoomIn_);
  row->addWidget(fit_);
  row->addSpacing(8);
  row->addWidget(forward_);
  row->addWidget(saveAs);
  row->addWidget(external);

  auto* messagePage = new QWidget(this);
  messagePage->setObjectName(QStringLiteral("docViewerMessagePage"));
  messagePage->setAttribute(Qt::WA_StyledBackground);
  messagePage->setStyleSheet(
      QStringLiteral("#docViewerMessagePage { background: %1; }#docViewerMessagePage QLabel { color: %2; }")
          .arg(QStringLiteral("#282828"), QLatin1String(kBarText)));
  message_ = new QLabel(messagePage);
  message_->setObjectName(QStringLiteral("docViewerMessage"));
  message_->setTextFormat(Qt::PlainText);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  retry_ = new QPushButton(i18n.tr(QStringLiteral("common.retry")), messagePage);
  retry_->setObjectName(QStringLiteral("primaryButton"));
  openExternal_ = new QPushButton(i18n.tr(QStringLiteral("viewer.open_external")), messagePage);
  openExternal_->setObjectName(QStringLiteral("docViewerOpenExternal"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(retry_);
  buttons->addWidget(openExternal_);
  buttons->addStretch(1);
  auto* messageColumn = new QVBoxLayout(messagePage);
  messageColumn->setContentsMargins(24, 24, 24, 24);
  messageColumn->addStretch(1);
  messageColumn->addWidget(message_);
  messageColumn->addSpacing(16);
  messageColumn->addLayout(buttons);
  messageColumn->addStretch(1);

  view_ = new PdfPagesView(this);
  stack_ = new QStackedWidget(this);
  // The order of adding sets the indexes used throughout: 0 is the message page, 1 the document's
  // pages.
  stack_->addWidget(messagePage);
  stack_->addWidget(view_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(bar_);
  column->addWidget(stack_, 1);

  // The toast is in no layout, because it floats above the pages; placeToast() positions it by
  // hand.
  toast_ = new QLabel(this);
  toast_->setObjectName(QStringLiteral("docViewerToast"));
  toast_->setTextFormat(Qt::PlainText);
  toast_->setAlignment(Qt::AlignCenter);
  // Clicks and wheel turns pass through the toast to what lies below it.
  toast_->setAttribute(Qt::WA_TransparentForMouseEvents);
  toast_->setStyleSheet(QStringLiteral(
      "#docViewerToast { background: rgba(0, 0, 0, 170); color: white; border-radius: 6px; padding: 10px 18px; }"));
  toast_->hide();
  toastTimer_ = new QTimer(this);
  toastTimer_->setSingleShot(true);
  toastTimer_->setInterval(kToastMs);

  connect(zoomOut_, &QPushButton::clicked, this, [this] { view_->setZoom(view_->zoom() / kZoomStep); });
  connect(zoomIn_, &QPushButton::clicked, this, [this] { view_->setZoom(view_->zoom() * kZoomStep); });
  connect(fit_, &QPushButton::clicked, view_, &PdfPagesView::fitToWidth);
  // The bar follows the view's signals instead of the buttons, so a zoom changed in any other way
  // shows up as well.
  connect(view_, &PdfPagesView::zoomChanged, this, [this] { updateBar(); });
  connect(view_, &PdfPagesView::currentPageChanged, this, [this] { updateBar(); });
  connect(toastTimer_, &QTimer::timeout, toast_, &QWidget::hide);
  connect(external, &QPushButton::clicked, this, &DocViewer::openExternallyRequested);
  connect(openExternal_, &QPushButton::clicked, this, &DocViewer::openExternallyRequested);
  connect(retry_, &QPushButton::clicked, this, &DocViewer::retryRequested);
  connect(saveAs, &QPushButton::clicked, this, &DocViewer::saveAsRequested);
  connect(forward_, &QPushButton::clicked, this, &DocViewer::forwardRequested);
  connect(loader_, &PdfDocumentLoader::finished, this, &DocViewer::showOpened);

  // Comes last, since it uses the loader, the view, the stack and the bar's controls, which all
  // have to exist by now.
  showPreparing();
}

// Members are destroyed before the QWidget base deletes its children, so without this view_ would
// for a while point to a document already gone.
DocViewer::~DocViewer() {
  loader_->cancel();
  dropDocument();
}

// A document of many pages takes a while to close: a worker does it.
void DocViewer::dropDocument() {
  // The view has to let go first: the worker may close the document while the view would still be
  // drawing from it.
  view_->setDocument(nullptr);
  PdfDocumentLoader::closeElsewhere(std::move(document_));
}

QPushButton* DocViewer::barButton(const QString& text, const QString& tipKey, const QString& name) {
  auto* button = new QPushButton(text, bar_);
  button->setFlat(true);
  // A click on the bar leaves the keyboard focus where it was, so the pages go on receiving keys.
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(i18n_.tr(tipKey));
  if (!name.isEmpty()) button->setObjectName(name);
  return button;
}

void DocViewer::setTitle(const QString& title) {
  setWindowTitle(previewLine(title));
  // Qt guesses whether a tooltip is rich text, so a name that looks like markup is converted first
  // and shows as written.
  title_->setToolTip(plainToRichText(title));
  // Cutting in the middle keeps the start of the name and its extension readable.
  title_->setText(elidedPreview(title_->fontMetrics(), title, kTitleWidth, Qt::ElideMiddle));
}

void DocViewer::setForwardVisible(bool visible) { forward_->setVisible(visible); }

void DocViewer::showPreparing() { showMessage(i18n_.tr(QStringLiteral("viewer.preparing")), false); }

void DocViewer::showMessage(const QString& text, bool retry) {
  loader_->cancel();
  dropDocument();
  message_->setText(text);
  retry_->setVisible(retry);
  // The waiting message is recognised by its translated text; any other message that is not empty
  // offers the external program. A second kind of waiting message would have to be excluded here
  // too.
  openExternal_->setVisible(!text.isEmpty() && text != i18n_.tr(QStringLiteral("viewer.preparing")));
  stack_->setCurrentIndex(0);
  updateBar();
}

// Code -1 is shown as a network error. Retry is offered for that and for 1003; other codes show
// their text without it.
void DocViewer::showError(int code) {
  if (code == -1) {
    showMessage(i18n_.tr(QStringLiteral("common.network_error")), true);
    return;
  }
  showMessage(i18n_.errorText(code), code == 1003);
}

void DocViewer::openFile(const QString& path) {
  // Has to come before load(): showPreparing() cancels the loader, so in the reverse order it
  // would cancel the load just started.
  showPreparing();
  loader_->load(path);
}

bool DocViewer::isLoading() const { return loader_->isLoading(); }

void DocViewer::showOpened(int code) {
  std::unique_ptr<PdfDocument> document = loader_->takeDocument();
  // A result that claims success but brings no document is treated as a failure too.
  if (code != PdfDocument::Opened || !document) {
    showMessage(i18n_.tr(QStringLiteral("error.6006")), false);
    emit fileOpened(false);
    return;
  }
  // Ownership moves into document_ before the view receives the bare pointer. updateBar() follows
  // both the switch to page 1 and the new document, as it hides the page and zoom controls unless
  // both are in place.
  document_ = std::move(document);
  message_->clear();
  stack_->setCurrentIndex(1);
  view_->setDocument(document_.get());
  view_->setFocus(Qt::OtherFocusReason);
  updateBar();
  emit fileOpened(true);
}

void DocViewer::setToastMs(int ms) { toastTimer_->setInterval(ms); }

void DocViewer::showToast(const QString& text) {
  toast_->setText(text);
  // The size has to be settled before placing, since the centre is worked out from it: a toast 200
  // wide in a window 900 wide starts at 350.
  toast_->adjustSize();
  placeToast();
  toast_->raise();
  toast_->show();
  // Starting a timer that already runs restarts it, so a second toast gets its full time.
  toastTimer_->start();
}

void DocViewer::placeToast() {
  toast_->move((width() - toast_->width()) / 2, (height() - toast_->height()) / 2);
}

void DocViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A toast told before the window was resized stays in its middle, not where the middle was.
  if (!toast_->isHidden()) placeToast();
}

void DocViewer::updateBar() {
  const bool pages = stack_->currentIndex() == 1 && pageCount() > 0;
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (QWidget* control : {static_cast<QWidget*>(page_), static_cast<QWidget*>(zoom_),
                           static_cast<QWidget*>(zoomOut_), static_cast<QWidget*>(zoomIn_),
                           static_cast<QWidget*>(fit_)})
    control->setVisible(pages);
  if (!pages) {
    zoomOut_->setEnabled(false);
    zoomIn_->setEnabled(false);
    page_->clear();
    zoom_->clear();
    return;
  }
  const double zoom = view_->zoom();
  // The buttons stop at 25% and 400%. The small tolerance absorbs rounding from repeated steps:
  // 0.2500004 already counts as the lower end.
  zoomOut_->setEnabled(zoom > 0.250001);
  zoomIn_->setEnabled(zoom < 3.999999);
  const int count = pageCount();
  // Stays 1 while the first page has no valid rectangle. After that the index from 0 is shown
  // counting from 1, and a negative index stands for the last page: of 12 pages, index 3 gives "4
  // / 12" and -1 gives "12 / 12".
  int number = 1;
  if (view_->pageRect(0).isValid()) {
    const int current = view_->currentPage();
    number = current < 0 ? count : current + 1;
  }
  page_->setText(QStringLiteral("%1 / %2").arg(number).arg(count));
  zoom_->setText(QStringLiteral("%1%").arg(std::lround(zoom * 100)));
}

void DocViewer::keyPressEvent(QKeyEvent* event) {
  const bool control = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    close();
    return;
  }
  // The equals key counts as well, because on many keyboards plus is that key with Shift.
  if (control && (key == Qt::Key_Plus || key == Qt::Key_Equal)) {
    // Going through click() keeps the key and the button on one path with the same limits. The key
    // is used up even when the button is off.
    if (!zoomIn_->isHidden() && zoomIn_->isEnabled()) zoomIn_->click();
    return;
  }
  if (control && key == Qt::Key_Minus) {
    if (!zoomOut_->isHidden() && zoomOut_->isEnabled()) zoomOut_->click();
    return;
  }
  if (control && key == Qt::Key_0) {
    view_->fitToWidth();
    return;
  }
  QWidget::keyPressEvent(event);
}

QString DocViewer::messageText() const { return stack_->currentIndex() == 0 ? message_->text() : QString(); }

// isHidden() reads the button's own flag, so the answer also holds before the window is shown.
// That flag does not change when the stack turns to the other page, hence the index test.
bool DocViewer::isRetryVisible() const { return stack_->currentIndex() == 0 && !retry_->isHidden(); }

bool DocViewer::isOpenExternalVisible() const { return stack_->currentIndex() == 0 && !openExternal_->isHidden(); }

QString DocViewer::pageText() const { return page_->text(); }

QString DocViewer::zoomText() const { return zoom_->text(); }

int DocViewer::pageCount() const { return document_ ? document_->pageCount() : 0; }

bool DocViewer::isForwardVisible() const { return !forward_->isHidden(); }

// The label keeps its text after the timer hides it, so a hidden toast has to be reported as
// empty.
QString DocViewer::toastText() const { return toast_->isHidden() ? QString() : toast_->text(); }

bool DocViewer::isShowingPages() const { return stack_->currentIndex() == 1; }

QString DocViewer::titleText() const { return title_->text(); }

}  // namespace pellumo::desktop
