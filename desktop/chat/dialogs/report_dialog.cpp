/*
 * Runs a report through three stacked pages: pick a reason, fill in the details, read the result.
 * The draft lives in reason_, the editor and paths_, and submit() checks it against rules_ before
 * emitting submitRequested. The receiver answers through showBusy(), showError() or showDone(),
 * which set busy_; while that is true the handlers that would change the reason, the images or the
 * page return early. Reason rows and thumbnails are rebuilt from rules_ and paths_ instead of
 * being patched.
 */
#include "desktop/chat/dialogs/report_dialog.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>

#include "desktop/chat/dialogs/report_requests.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/code_points.h"

namespace pellumo::desktop {

namespace {

// These are indexes into stack_, so they must match the order in which the constructor adds the
// pages.
enum Page { kReasonPage = 0, kDetailsPage = 1, kDonePage = 2 };
constexpr int kThumb = 72;
constexpr int kThumbsPerRow = 5;
constexpr int kArrowIcon = 52;

// The first `count` code points of `text`.
QString leftCodePoints(const QString& text, int count) {
  // A surrogate pair moves the index by two but counts once, so a cut never splits an emoji. For
  // "a😀b" and a count of 2, the index goes 0, 1, 3 and the result is "a😀". A lone surrogate counts
  // as one code point.
  qsizetype i = 0;
  for (int n = 0; n < count && i < text.size(); ++n) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++i;
  }
  return text.left(i);
}

// Covers 72 × 72 and keeps the top left corner.
QPixmap thumbnailOf(const QString& path) {
  QImageReader reader(path);
  // Applies the orientation stored in the image; without it many phone photos would lie on their
  // side.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) return QPixmap();
  // The shorter side becomes 72 and the longer one overhangs: a 200 × 100 image scales to 144 ×
  // 72, and the copy below keeps its left 72 columns.
  const QImage scaled = image.scaled(kThumb, kThumb, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return QPixmap::fromImage(scaled.copy(0, 0, kThumb, kThumb));
}

}  // namespace

ReportDialog::ReportDialog(const I18n& i18n, const ReportRules& rules, QWidget* parent)
    : QDialog(parent), i18n_(i18n), rules_(rules) {
  setObjectName(QStringLiteral("reportDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("report.title")));
  resize(480, 560);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_);

  auto* reasonPage = new QWidget(stack_);
  auto* reasonBox = new QVBoxLayout(reasonPage);
  reasonBox->setContentsMargins(0, 0, 0, 0);
  reasonBox->setSpacing(8);
  auto* heading = new QLabel(i18n_.tr(QStringLiteral("report.choose_reason")), reasonPage);
  heading->setObjectName(QStringLiteral("groupInfoSection"));
  reasonBox->addWidget(heading);
  reasonList_ = new QVBoxLayout;
  reasonList_->setSpacing(0);
  reasonBox->addLayout(reasonList_);
  reasonBox->addStretch(1);
  auto* cancel = new QPushButton(i18n_.tr(QStringLiteral("common.cancel")), reasonPage);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  reasonBox->addWidget(cancel, 0, Qt::AlignRight);
  stack_->addWidget(reasonPage);

  auto* details = new QWidget(stack_);
  auto* detailBox = new QVBoxLayout(details);
  detailBox->setContentsMargins(0, 0, 0, 0);
  detailBox->setSpacing(8);
  reasonLabel_ = new QLabel(details);
  reasonLabel_->setObjectName(QStringLiteral("reportReasonText"));
  reasonLabel_->setTextFormat(Qt::PlainText);
  reasonLabel_->setWordWrap(true);
  detailBox->addWidget(reasonLabel_);
  editor_ = new QPlainTextEdit(details);
  editor_->setObjectName(QStringLiteral("reportDescription"));
  editor_->setPlaceholderText(i18n_.tr(QStringLiteral("report.desc_placeholder")));
  // Fires for typed, pasted and programmatic changes alike, so the length limit holds for
  // setDescription() too.
  connect(editor_, &QPlainTextEdit::textChanged, this, &ReportDialog::updateCounter);
  detailBox->addWidget(editor_, 1);
  counter_ = new QLabel(details);
  counter_->setObjectName(QStringLiteral("groupInfoValue"));
  counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  detailBox->addWidget(counter_);
  evidenceLabel_ = new QLabel(details);
  evidenceLabel_->setObjectName(QStringLiteral("groupInfoValue"));
  evidenceLabel_->setTextFormat(Qt::PlainText);
  detailBox->addWidget(evidenceLabel_);
  evidenceArea_ = new QWidget(details);
  evidenceGrid_ = new QGridLayout(evidenceArea_);
  evidenceGrid_->setContentsMargins(0, 0, 0, 0);
  evidenceGrid_->setSpacing(8);
  evidenceGrid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  addButton_ = new QPushButton(QStringLiteral("+"), evidenceArea_);
  addButton_->setObjectName(QStringLiteral("reportAddImage"));
  addButton_->setFixedSize(kThumb, kThumb);
  connect(addButton_, &QPushButton::clicked, this, &ReportDialog::pickImages);
  detailBox->addWidget(evidenceArea_);
  status_ = new QLabel(details);
  status_->setObjectName(QStringLiteral("groupInfoStatus"));
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  // The property exists before the label is first shown, so a style sheet can tell errors from
  // progress text.
  status_->setProperty("error", false);
  status_->hide();
  detailBox->addWidget(status_);
  auto* buttons = new QHBoxLayout;
  backButton_ = new QPushButton(i18n_.tr(QStringLiteral("common.back")), details);
  connect(backButton_, &QPushButton::clicked, this, &ReportDialog::back);
  submitButton_ = new QPushButton(i18n_.tr(QStringLiteral("report.submit")), details);
  submitButton_->setObjectName(QStringLiteral("primaryButton"));
  connect(submitButton_, &QPushButton::clicked, this, &ReportDialog::submit);
  buttons->addWidget(backButton_);
  buttons->addStretch(1);
  buttons->addWidget(submitButton_);
  detailBox->addLayout(buttons);
  stack_->addWidget(details);

  auto* donePage = new QWidget(stack_);
  auto* doneBox = new QVBoxLayout(donePage);
  doneBox->addStretch();
  done_ = new QLabel(donePage);
  done_->setObjectName(QStringLiteral("reportDone"));
  done_->setAlignment(Qt::AlignCenter);
  done_->setWordWrap(true);
  done_->setTextFormat(Qt::PlainText);
  doneBox->addWidget(done_);
  doneBox->addStretch();
  auto* ok = new QPushButton(i18n_.tr(QStringLiteral("common.ok")), donePage);
  ok->setObjectName(QStringLiteral("primaryButton"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  doneBox->addWidget(ok, 0, Qt::AlignHCenter);
  stack_->addWidget(donePage);

  // Must stay last: it fills the labels, the reason list, the counter and the evidence grid, which
  // all have to exist by now.
  setRules(rules_);
}

ReportDialog::~ReportDialog() = default;

// May run while the user is already writing, when the server's rules replace the defaults. A
// description over the new limit is cut at once. Images over a lowered limit stay in paths_; the
// add button disappears, and submit() refuses the report until enough are removed.
void ReportDialog::setRules(const ReportRules& rules) {
  rules_ = rules;
  const QString evidence =
      i18n_.tr(QStringLiteral("report.evidence"), {{QStringLiteral("count"), QString::number(rules_.maxEvidence)}});
  evidenceLabel_->setText(evidence);
  addButton_->setToolTip(plainToRichText(evidence));
  rebuildReasons();
  updateCounter();
  rebuildEvidence();
}

// The dialog stays locked until showError() or showDone() is called, so whoever calls this must
// follow up with one of them.
void ReportDialog::showBusy(const QString& text) {
  busy_ = true;
  showStatusLine(text, false);
}

// Also ends the busy state, which leaves the draft editable for another attempt.
void ReportDialog::showError(const QString& text) {
  busy_ = false;
  showStatusLine(text, true);
}

void ReportDialog::showDone(const QString& text) {
  busy_ = false;
  done_->setText(text);
  stack_->setCurrentIndex(kDonePage);
  applyBusyState();
}

// The property has to be set before applyBusyState(), because the repolish there is what makes the
// new value take effect.
void ReportDialog::showStatusLine(const QString& text, bool error) {
  status_->setProperty("error", error);
  status_->setText(text);
  status_->show();
  applyBusyState();
}

int ReportDialog::currentPage() const { return stack_->currentIndex(); }

QString ReportDialog::description() const { return editor_->toPlainText(); }

void ReportDialog::setDescription(const QString& text) { editor_->setPlainText(text); }

// Progress text from showBusy() uses the same label and is returned as well. isVisibleTo() works
// even before the dialog is shown, and gives an empty result while another page is in front.
QString ReportDialog::errorText() const { return status_->isVisibleTo(this) ? status_->text() : QString(); }

QString ReportDialog::doneText() const { return done_->text(); }

QString ReportDialog::counterText() const { return counter_->text(); }

QStringList ReportDialog::reasonTexts() const {
  QStringList texts;
  for (int i = 0; i < reasonList_->count(); ++i) {
    if (QWidget* row = reasonList_->itemAt(i)->widget()) texts.append(row->accessibleName());
  }
  return texts;
}

// The key goes into both the lookup and the click handler: "spam" is shown as the translation of
// "report.reason.spam", but chooseReason() receives "spam". The labels ignore the mouse so that
// the button beneath gets the click. The row has no parent until rebuildReasons() adds it to the
// layout.
QWidget* ReportDialog::reasonRow(const QString& key) {
  const QString text = i18n_.tr(QStringLiteral("report.reason.") + key);
  auto* row = new QPushButton;
  row->setObjectName(QStringLiteral("reportReason"));
  row->setProperty("reason", key);
  row->setAccessibleName(text);
  row->setMinimumHeight(48);
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(12, 0, 12, 0);
  auto* label = new QLabel(text, row);
  label->setObjectName(QStringLiteral("reportReasonText"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* arrow = new QLabel(row);
  arrow->setObjectName(QStringLiteral("reportReasonArrow"));
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  setLabelLineIcon(arrow, kArrowIcon, 14, label);
  box->addWidget(label, 1);
  box->addWidget(arrow);
  connect(row, &QPushButton::clicked, this, [this, key] { chooseReason(key); });
  return row;
}

void ReportDialog::rebuildReasons() {
  // takeAt() hands over the layout item but does not delete its widget, so both are deleted here.
  // This happens at once, so do not call it from a row's own clicked signal.
  while (QLayoutItem* item = reasonList_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& key : rules_.reasons) reasonList_->addWidget(reasonRow(key));
}

void ReportDialog::chooseReason(const QString& key) {
  // A key that is not in the current rules is ignored, so reason_ is set from an offered reason.
  if (busy_ || !rules_.reasons.contains(key)) return;
  reason_ = key;
  reasonLabel_->setText(i18n_.tr(QStringLiteral("report.reason.") + key));
  status_->hide();
  stack_->setCurrentIndex(kDetailsPage);
  editor_->setFocus();
}

// Changes the page and hides the status line; the text, images and chosen reason are kept for when
// the user returns.
void ReportDialog::back() {
  if (busy_) return;
  status_->hide();
  stack_->setCurrentIndex(kReasonPage);
}

// Enforces the limit as well as showing it. With a limit of 500, pasting 510 code points leaves
// the first 500 and shows "500/500". Surrounding spaces count here, whereas validateReport() trims
// them first.
void ReportDialog::updateCounter() {
  const QString text = editor_->toPlainText();
  if (codePointCount(text) > rules_.maxDesc) {
    // setPlainText() would emit textChanged and enter this function again.
    const QSignalBlocker block(editor_);
    editor_->setPlainText(leftCodePoints(text, rules_.maxDesc));
    // setPlainText() puts the cursor at the start; without this, further typing would land in
    // front of the text.
    editor_->moveCursor(QTextCursor::End);
  }
  counter_->setText(QStringLiteral("%1/%2").arg(codePointCount(editor_->toPlainText())).arg(rules_.maxDesc));
}

void ReportDialog::pickImages() {
  if (busy_) return;
  if (imagePicker) {
    addImages(imagePicker());
    return;
  }
  // The file dialog runs its own event loop, in which this dialog can be closed and destroyed.
  // Members must not be touched afterwards until the guard has been checked.
  const QPointer<ReportDialog> self(this);
  const QStringList paths = QFileDialog::getOpenFileNames(
      this, i18n_.tr(QStringLiteral("report.title")), QString(),
      i18n_.tr(QStringLiteral("moment.media_filter")) + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)"));
  if (self.isNull()) return;
  addImages(paths);
}

void ReportDialog::addImages(const QStringList& paths) {
  if (busy_) return;
  for (const QString& path : paths) {
    // Duplicates and files with no recognised image format are skipped before the limit is
    // checked, so they never cause the limit message. With room for 3 and 2 held, adding c, c, d
    // takes c, skips the second c and stops at d with the error; c stays.
    if (paths_.contains(path)) continue;
    if (QImageReader(path).format().isEmpty()) continue;
    if (paths_.size() >= rules_.maxEvidence) {
      rebuildEvidence();
      showError(evidenceLabel_->text());
      return;
    }
    paths_.append(path);
  }
  rebuildEvidence();
}

void ReportDialog::removeImage(int index) {
  if (busy_ || index < 0 || index >= paths_.size()) return;
  paths_.removeAt(index);
  rebuildEvidence();
}

void ReportDialog::rebuildEvidence() {
  for (QLabel* thumb : evidenceArea_->findChildren<QLabel*>(QStringLiteral("reportThumb"), Qt::FindDirectChildrenOnly)) {
    evidenceGrid_->removeWidget(thumb);
    // A remove button's click leads here while that button, a child of the thumbnail, is still
    // emitting. The thumbnail is therefore hidden now and deleted later.
    thumb->hide();
    thumb->deleteLater();
  }
  // The add button is reused, so it only leaves the grid and gets a new cell below.
  evidenceGrid_->removeWidget(addButton_);
  for (int i = 0; i < paths_.size(); ++i) {
    auto* thumb = new QLabel(evidenceArea_);
    thumb->setObjectName(QStringLiteral("reportThumb"));
    thumb->setFixedSize(kThumb, kThumb);
    thumb->setScaledContents(false);
    thumb->setPixmap(thumbnailOf(paths_[i]));
    auto* remove = new QToolButton(thumb);
    remove->setObjectName(QStringLiteral("reportThumbRemove"));
    remove->setText(QString(QChar(0x00D7)));
    remove->setAutoRaise(true);
    remove->move(kThumb - remove->sizeHint().width(), 0);
    // The captured index stays right because every change to paths_ is followed by a rebuild that
    // makes new buttons.
    connect(remove, &QToolButton::clicked, this, [this, i] { removeImage(i); });
    evidenceGrid_->addWidget(thumb, i / kThumbsPerRow, i % kThumbsPerRow);
  }
  const int n = int(paths_.size());
  const bool room = n < rules_.maxEvidence;
  addButton_->setVisible(room);
  // The button takes the cell after the last image: with 7 images that is row 7 / 5 = 1, column 7
  // % 5 = 2.
  if (room) evidenceGrid_->addWidget(addButton_, n / kThumbsPerRow, n % kThumbsPerRow);
  // New remove buttons start out enabled, so the current state has to be applied to them again.
  applyBusyState();
}

void ReportDialog::submit() {
  if (busy_ || stack_->currentIndex() != kDetailsPage) return;
  const QString key = validateReport(rules_, reason_, editor_->toPlainText(), int(paths_.size()));
  if (!key.isEmpty()) {
    showError(i18n_.tr(key));
    return;
  }
  status_->hide();
  // The busy state is not set here; the receiver does that with showBusy(). The description goes
  // out trimmed, as it was validated.
  emit submitRequested(reason_, editor_->toPlainText().trimmed(), paths_);
}

void ReportDialog::applyBusyState() {
  const bool enabled = !busy_;
  backButton_->setEnabled(enabled);
  submitButton_->setEnabled(enabled);
  addButton_->setEnabled(enabled);
  for (QToolButton* remove : evidenceArea_->findChildren<QToolButton*>(QStringLiteral("reportThumbRemove")))
    remove->setEnabled(enabled);
  editor_->setReadOnly(busy_);
  // Style sheet rules that depend on a property are evaluated when a widget is polished, so a
  // changed "error" value needs this pair to show.
  status_->style()->unpolish(status_);
  status_->style()->polish(status_);
}

}  // namespace pellumo::desktop
