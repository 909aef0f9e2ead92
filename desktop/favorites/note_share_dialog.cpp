/*
 * Shows a received note read-only in one of two modes, fixed at construction: a share with blocks
 * is drawn into a text view, otherwise its title, text, tasks and attachment counts go into plain
 * labels. Blocks are drawn by refreshMedia, which runs again when a picture has been decoded, the
 * media resolver is set or the dialog is resized. Saving is a request to the owner: the button is
 * disabled, the content is handed out, and the owner answers with showSaved or showError.
 */
#include "desktop/favorites/note_share_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/host/text_bounds.h"
#include "desktop/notes/note_blocks.h"
#include "desktop/notes/note_document.h"
#include "desktop/notes/note_object_card.h"
#include "desktop/notes/note_pictures.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// What the dialog shows of a shared note: a title of a few lines, some screens of text and tasks.
constexpr qsizetype kShareTitleUnits = 2 * kLineTextLimit;
// The title and the body are bounded twice, in text units and in lines, so neither one endless
// paragraph nor a long run of short ones fills the dialog.
constexpr qsizetype kShareTitleLines = 3;
constexpr qsizetype kShareBodyUnits = 16 * kParagraphTextLimit;
constexpr qsizetype kShareBodyLines = 16 * kParagraphLines;
constexpr qsizetype kShownTasks = 64;

}  // namespace

// The share is copied but i18n is kept by reference: the translator has to outlive the dialog,
// because redraws and status texts still use it.
NoteShareDialog::NoteShareDialog(const NoteShare& share, const I18n& i18n, QWidget* parent)
    : QDialog(parent), share_(share), i18n_(i18n) {
  setObjectName(QStringLiteral("noteShareDialog"));
  // A card whose picture a worker decoded is drawn again with it.
  connect(NotePictures::instance(), &NotePictures::decoded, this, [this] { refreshMedia(); });
  setWindowTitle(i18n_.tr(QStringLiteral("note.share_title")));
  setMinimumSize(420, 480);
  const bool blocks = !share_.blocks.isEmpty();
  const NoteContent content = noteContentFromShare(share_);

  // Another user's note, of any length: the dialog shows bounded prefixes of it; a save keeps it whole.
  auto* title = new QLabel(previewParagraphs(content.title, kShareTitleUnits, kShareTitleLines), this);
  title->setObjectName(QStringLiteral("contactName"));
  title->setWordWrap(true);
  // Without this QLabel guesses the format, and markup typed into the note would be rendered
  // instead of shown.
  title->setTextFormat(Qt::PlainText);
  title->setVisible(!blocks);

  // Made without a parent, since scroll->setWidget below takes ownership.
  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(8);
  if (blocks) {
    // Created in block mode alone: a null blocksView_ is how the other methods recognise a plain
    // note.
    blocksView_ = new QTextEdit(body);
    blocksView_->setObjectName(QStringLiteral("noteShareBlocks"));
    blocksView_->setReadOnly(true);
    blocksView_->setFrameShape(QFrame::NoFrame);
    blocksView_->document()->setDocumentMargin(0);
    blocksView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyLayout->addWidget(blocksView_, 1);
  }
  bodyLabel_ = new QLabel(previewParagraphs(shareBodyText(share_), kShareBodyUnits, kShareBodyLines), body);
  bodyLabel_->setWordWrap(true);
  bodyLabel_->setTextFormat(Qt::PlainText);
  bodyLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bodyLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  bodyLabel_->setVisible(!blocks);
  bodyLayout->addWidget(bodyLabel_, 0);
  if (!blocks) {
    for (const NoteTask& task : share_.tasks) {
      // Tested before a task is added: 64 tasks are listed with no mark, while a 65th is replaced
      // by an ellipsis and ends the loop.
      if (taskLines_.size() == kShownTasks) {
        auto* more = new QLabel(QString(QChar(0x2026)), body);
        bodyLayout->addWidget(more, 0);
        break;
      }
      const QString line = (task.done ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ")) +
                           previewParagraphs(task.text, kParagraphTextLimit, kShareTitleLines);
      taskLines_ << line;
      auto* label = new QLabel(line, body);
      label->setWordWrap(true);
      label->setTextFormat(Qt::PlainText);
      bodyLayout->addWidget(label, 0);
    }
    bodyLayout->addStretch(1);
  }
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(body);

  QStringList parts;
  if (share_.attachmentCount > 0)
    parts << i18n_.trCount(QStringLiteral("note.share_attachments"), share_.attachmentCount,
                      {{QStringLiteral("count"), QString::number(share_.attachmentCount)}});
  if (share_.locationCount > 0)
    parts << i18n_.trCount(QStringLiteral("note.share_locations"), share_.locationCount,
                      {{QStringLiteral("count"), QString::number(share_.locationCount)}});
  auto* summary = new QLabel(parts.join(QStringLiteral(" \u00B7 ")), this);
  summary->setObjectName(QStringLiteral("contactSub"));
  summary->setTextFormat(Qt::PlainText);
  summary->setVisible(!parts.isEmpty() && !blocks);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("contactSub"));
  statusLabel_->setTextFormat(Qt::PlainText);
  // A long error wraps instead of squeezing the buttons.
  statusLabel_->setWordWrap(true);
  statusLabel_->hide();
  saveButton_ = new QPushButton(
      i18n_.tr(blocks ? QStringLiteral("notes.share_save_favorite") : QStringLiteral("note.share_save")), this);
  saveButton_->setObjectName(QStringLiteral("primaryButton"));
  connect(saveButton_, &QPushButton::clicked, this, &NoteShareDialog::requestSave);
  auto* close = new QPushButton(i18n_.tr(QStringLiteral("common.close")), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(statusLabel_, 1);
  buttons->addWidget(close);
  buttons->addWidget(saveButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(8);
  layout->addWidget(title, 0);
  layout->addWidget(scroll, 1);
  layout->addWidget(summary, 0);
  layout->addLayout(buttons);
  // The first drawing has no media resolver yet; setMediaResolver draws again once there is one.
  refreshMedia();
}

NoteShareDialog::~NoteShareDialog() = default;

void NoteShareDialog::setMediaResolver(std::function<QString(const QString& fileId)> resolver) {
  mediaResolver_ = std::move(resolver);
  refreshMedia();
}

void NoteShareDialog::refreshMedia() {
  if (!blocksView_) return;
  // The theme follows the window colour in use: a lightness below 128, half of the 0 to 255 range,
  // counts as dark.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  const ThemePalette theme = themeColor(dark);
  NoteDocStyle style;
  style.textColor = theme.textPrimary;
  style.mutedColor = theme.textTertiary;
  style.dividerColor = theme.divider;
  // The formatter captures the translator itself through this name, so it depends neither on the
  // dialog nor on this call's locals.
  const I18n& i18n = i18n_;
  style.formatTime = [&i18n](qint64 ms) { return formatNoteTime(ms, i18n); };
  style.direction = layoutDirection();
  const auto resolver = mediaResolver_;
  NoteObjectRenderer renderer = [this, resolver](const QJsonObject& block, int width) {
    return renderNoteObject(block, width, this, i18n_, resolver);
  };
  // Objects are drawn 24 pixels narrower than the view, so a 500-pixel viewport gives 476. The
  // floor of 120 keeps the width usable while the view is very narrow.
  const int width = std::max(120, blocksView_->viewport()->width() - 24);
  blocksToDocument(blocksView_->document(), share_.blocks, style, renderer, width);
}

void NoteShareDialog::requestSave() {
  if (!saveButton_->isEnabled()) return;
  // Disabled before the content goes out: a second request made meanwhile stops at the check
  // above, and a receiver that calls showError at once still leaves the button enabled.
  saveButton_->setEnabled(false);
  const NoteContent content = noteContentFromShare(share_);
  emit saveClicked(content);
  // Runs after the signal and with the same content, so an owner that handles both gets two
  // requests for one click.
  if (saveRequested) saveRequested(content);
}

void NoteShareDialog::showSaved() {
  // The save button is left disabled, so a saved note cannot be requested again from this dialog.
  statusLabel_->setText(i18n_.tr(blockMode() ? QStringLiteral("fav.added") : QStringLiteral("note.share_saved")));
  statusLabel_->show();
}

void NoteShareDialog::showError(const QString& text) {
  // A failed save may be tried again, so the button that requestSave disabled comes back.
  saveButton_->setEnabled(true);
  statusLabel_->setText(text);
  statusLabel_->show();
}

QString NoteShareDialog::displayedText() const {
  // Block mode returns the text of all the blocks, plain mode the shortened text of the label.
  return blocksView_ ? blocksPlainText(share_.blocks) : bodyLabel_->text();
}

// isHidden reflects the label's own hide and show, so the status can be read even before the
// dialog is on screen.
QString NoteShareDialog::statusText() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }

void NoteShareDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Waits for the event loop, so that the viewport's width is read after this resize has been
  // handled. With the dialog as context, the call is dropped if the dialog is destroyed first.
  if (blocksView_) QTimer::singleShot(0, this, &NoteShareDialog::refreshMedia);
}

}  // namespace pellumo::desktop
