/*
 * Keeps one note open in a rich text editor and writes its edits back to the note store. The
 * store's blocks become a text document on loading, tool commands edit that document through
 * cursors, and each change marks it dirty and restarts a timer whose end saves it. localId_ and
 * version_ say which stored state the text is based on, so a save or delete can detect a change
 * made elsewhere. Dialog hooks run between beginHook and endHook, which hold back reloads and
 * closing. Closing saves first, then waits for writes still under way.
 */
#include "desktop/notes/note_editor_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <optional>

#include "desktop/notes/note_block_names.h"
#include "desktop/notes/note_blocks.h"
#include "desktop/notes/note_editing.h"
#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_object_card.h"
#include "desktop/notes/note_pictures.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "desktop/notes/note_text_edit.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {
namespace {

// Lightness runs from 0 to 255, so a window colour at 127 counts as dark and one at 128 as light.
bool isDark(const QWidget* widget) { return widget->palette().color(QPalette::Window).lightness() <= 127; }

// Searches the loaded notes one by one and returns a copy, so the result stays valid when the
// store changes. An empty result means that the store has no note with this id.
std::optional<Note> findNote(const NoteStore& store, qint64 localId) {
  for (const Note& note : loadNotesSorted(store))
    if (note.id == localId) return note;
  return std::nullopt;
}

// The first line of text as blocksTitle reads it, without converting the whole document.
QString documentTitle(const QTextDocument* doc) {
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat format = block.blockFormat();
    QString text = block.text();
    // U+FFFC is the character Qt puts in the text for an embedded object. It must not count as
    // title text.
    text.remove(QChar(0xFFFC));
    const QString kind = format.property(kBlockKindProperty).toString();
    if (kind == QLatin1String("object") || kind == QLatin1String("divider")) continue;
    // A time block is passed over only while its text still equals its label. Once the user has
    // typed something into it, the line can serve as the title.
    if (kind == QLatin1String("time") && format.stringProperty(kTimeLabelProperty) == text) continue;
    const QString line = collapsedPrefix(text, kNoteTitleUnits);
    if (!line.isEmpty()) return line;
  }
  return QString();
}

// Until the translations carry it, the question reads in English.
QString discardQuestion(const I18n& i18n) {
  const QString key = QStringLiteral("notes.discard_confirm");
  // An empty text and the key itself both count as a missing translation.
  const QString text = i18n.tr(key);
  if (!text.isEmpty() && text != key) return text;
  return QStringLiteral("This note could not be saved. Close it and discard the changes?");
}

}  // namespace

NoteEditorWindow::NoteEditorWindow(const NoteStore& store, const I18n& i18n, NoteEditorHooks hooks, qlonglong localId,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), i18n_(i18n), hooks_(std::move(hooks)), localId_(localId) {
  setObjectName(QStringLiteral("noteEditorWindow"));
  // Closing also destroys the window. Code that runs a hook or emits a signal that may lead to
  // closing therefore holds a QPointer and tests it before touching members again.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(640, 720);
  setMinimumSize(420, 480);
  placeOnFirstShow(this);
  // This has to come before loadFromStore, because docStyle passes the window's layout direction
  // on to the document.
  setLayoutDirection(isRtlLanguage(i18n_) ? Qt::RightToLeft : Qt::LeftToRight);
  // A card whose picture a worker decoded is drawn again with it.
  connect(NotePictures::instance(), &NotePictures::decoded, this, [this](const QString& fileId) { refreshMedia(fileId); });

  edit_ = new NoteTextEdit(this);
  edit_->setObjectName(QStringLiteral("noteBody"));
  edit_->setFrameShape(QFrame::NoFrame);
  edit_->setPlaceholderText(i18n_.tr(QStringLiteral("notes.doc_placeholder")));
  edit_->document()->setDocumentMargin(24);
  QFont font = edit_->font();
  font.setPixelSize(16);
  edit_->setFont(font);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("contactSub"));
  statusLabel_->setAlignment(Qt::AlignCenter);
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->hide();
  statusTimer_ = new QTimer(this);
  statusTimer_->setSingleShot(true);
  connect(statusTimer_, &QTimer::timeout, statusLabel_, &QLabel::hide);

  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("noteToolbar"));
  buildToolRow(row);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(row);
  layout->addWidget(statusLabel_);
  layout->addWidget(edit_, 1);

  autosaveTimer_ = new QTimer(this);
  // Each change starts this single-shot timer anew, so the save comes one second after the last
  // change rather than every second during typing.
  autosaveTimer_->setSingleShot(true);
  autosaveTimer_->setInterval(1000);
  connect(autosaveTimer_, &QTimer::timeout, this, &NoteEditorWindow::saveIfDirty);
  // Resizes come in bursts while the user drags: the cards follow the last width only.
  resizeTimer_ = new QTimer(this);
  resizeTimer_->setSingleShot(true);
  resizeTimer_->setInterval(50);
  // A burst of resizes that ends at the width the cards were last drawn for redraws nothing.
  connect(resizeTimer_, &QTimer::timeout, this, [this] {
    if (objectWidth() != renderedWidth_) refreshMedia();
  });

  QTextDocument* doc = edit_->document();
  connect(doc, &QTextDocument::contentsChange, this, &NoteEditorWindow::onContentsChange);
  connect(doc, &QTextDocument::contentsChanged, this, &NoteEditorWindow::onDocumentChanged);
  connect(edit_, &QTextEdit::cursorPositionChanged, this, &NoteEditorWindow::updateToolStates);
  connect(edit_, &QTextEdit::currentCharFormatChanged, this, &NoteEditorWindow::updateToolStates);
  connect(doc, &QTextDocument::undoAvailable, this, &NoteEditorWindow::updateToolStates);
  connect(doc, &QTextDocument::redoAvailable, this, &NoteEditorWindow::updateToolStates);
  connect(edit_, &NoteTextEdit::objectActivated, this, &NoteEditorWindow::objectOpenRequested);

  if (NoteFileWriter* writer = store_.writer.get()) {
    // A save of this window that failed on its way into the file is tried again by the store.
    connect(writer, &NoteFileWriter::writeFailed, this, [this] {
      if (awaitingDisk_) showStatus(i18n_.tr(QStringLiteral("note.saveFailed")));
    });
  }

  // The change handlers are already connected here. loadFromStore sets applying_ while it fills
  // the document, so opening a note neither marks it dirty nor starts the autosave.
  loadFromStore();
  updateToolStates();
}

// ---- tool row ----

QToolButton* NoteEditorWindow::addTool(QWidget* row, const QString& key, const QString& tooltipKey) {
  auto* button = new QToolButton(row);
  button->setObjectName(QStringLiteral("noteTool_") + key);
  button->setFixedSize(30, 30);
  button->setAutoRaise(true);
  // Clicking a tool leaves the keyboard focus in the text, so typing can go on at once.
  button->setFocusPolicy(Qt::NoFocus);
  const QString tip = i18n_.tr(tooltipKey);
  // Qt shows a tooltip that looks like HTML as rich text, so the translation is escaped here. The
  // accessible name is plain text and takes it unchanged.
  button->setToolTip(tip.toHtmlEscaped());
  button->setAccessibleName(tip);
  row->layout()->addWidget(button);
  tools_.insert(key, button);
  return button;
}

void NoteEditorWindow::buildToolRow(QWidget* row) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(4);

  auto textTool = [&](const QString& key, const QString& tip, const QString& text, bool checkable) {
    QToolButton* button = addTool(row, key, tip);
    button->setText(text);
    button->setCheckable(checkable);
    return button;
  };
  QToolButton* bold = textTool(QStringLiteral("bold"), QStringLiteral("notes.bold"), QStringLiteral("B"), true);
  QFont font = bold->font();
  font.setWeight(QFont::Bold);
  bold->setFont(font);
  QToolButton* italic = textTool(QStringLiteral("italic"), QStringLiteral("notes.tool_italic"), QStringLiteral("I"), true);
  font = italic->font();
  font.setItalic(true);
  italic->setFont(font);
  QToolButton* underline =
      textTool(QStringLiteral("underline"), QStringLiteral("notes.tool_underline"), QStringLiteral("U"), true);
  font = underline->font();
  font.setUnderline(true);
  underline->setFont(font);
  // The commands hang on clicked, which setChecked does not emit. updateToolStates can therefore
  // press or release a button without running its command.
  connect(bold, &QToolButton::clicked, this, [this] { applyCharStyle(kNoteCharBold); });
  connect(italic, &QToolButton::clicked, this, [this] { applyCharStyle(kNoteCharItalic); });
  connect(underline, &QToolButton::clicked, this, [this] { applyCharStyle(kNoteCharUnderline); });

  QToolButton* style = textTool(QStringLiteral("style"), QStringLiteral("notes.tool_style"), QStringLiteral("T"), false);
  auto* styleMenu = new QMenu(style);
  styleMenu->addAction(i18n_.tr(QStringLiteral("notes.style_h1")), this, [this] { applyBlockStyle(kNoteStyleH1); });
  styleMenu->addAction(i18n_.tr(QStringLiteral("notes.style_h2")), this, [this] { applyBlockStyle(kNoteStyleH2); });
  styleMenu->addAction(i18n_.tr(QStringLiteral("notes.style_body")), this, [this] { applyBlockStyle(kNoteStyleBody); });
  style->setMenu(styleMenu);
  style->setPopupMode(QToolButton::InstantPopup);

  QToolButton* ordered =
      textTool(QStringLiteral("ordered"), QStringLiteral("notes.tool_ordered"), QStringLiteral("1."), true);
  QToolButton* bullet =
      textTool(QStringLiteral("bullet"), QStringLiteral("notes.tool_bullet"), QStringLiteral("\u2022"), true);
  QToolButton* todo = textTool(QStringLiteral("todo"), QStringLiteral("notes.tool_todo"), QStringLiteral("\u2611"), true);
  connect(ordered, &QToolButton::clicked, this, [this] { applyList(kNoteListOrdered); });
  connect(bullet, &QToolButton::clicked, this, [this] { applyList(kNoteListBullet); });
  connect(todo, &QToolButton::clicked, this, [this] { applyList(kNoteListTodo); });

  QToolButton* divider =
      textTool(QStringLiteral("divider"), QStringLiteral("notes.tool_divider"), QStringLiteral("\u2014"), false);
  connect(divider, &QToolButton::clicked, this, &NoteEditorWindow::insertDividerHere);
  QToolButton* time = addTool(row, QStringLiteral("time"), QStringLiteral("notes.tool_time"));
  setButtonLineIcon(time, 20, 20);
  connect(time, &QToolButton::clicked, this, &NoteEditorWindow::insertTimeHere);

  QToolButton* insert =
      textTool(QStringLiteral("insert"), QStringLiteral("notes.tool_insert"), QStringLiteral("\u2295"), false);
  auto* insertMenu = new QMenu(insert);
  insertMenu->addAction(i18n_.tr(QStringLiteral("notes.insert_photo")), this,
                        [this] { insertFiles(NoteInsertKind::Photo); });
  insertMenu->addAction(i18n_.tr(QStringLiteral("notes.insert_video")), this,
                        [this] { insertFiles(NoteInsertKind::Video); });
  insertMenu->addAction(i18n_.tr(QStringLiteral("notes.insert_file")), this,
                        [this] { insertFiles(NoteInsertKind::File); });
  insert->setMenu(insertMenu);
  insert->setPopupMode(QToolButton::InstantPopup);

  // The stretch takes up the free width, so undo, redo and the menu button sit at the far end of
  // the row.
  layout->addStretch(1);

  QToolButton* undo = addTool(row, QStringLiteral("undo"), QStringLiteral("notes.undo"));
  setButtonLineIcon(undo, 40, 20);
  connect(undo, &QToolButton::clicked, this, [this] { edit_->undo(); });
  QToolButton* redo = addTool(row, QStringLiteral("redo"), QStringLiteral("notes.redo"));
  redo->setIconSize(QSize(20, 20));
  connect(redo, &QToolButton::clicked, this, [this] { edit_->redo(); });
  // The button has to be in tools_ by now, because makeRedoIcon looks it up there.
  makeRedoIcon();

  QToolButton* more = addTool(row, QStringLiteral("more"), QStringLiteral("chat.more"));
  setButtonLineIcon(more, 49, 20);
  auto* moreMenu = new QMenu(more);
  moreMenu->addAction(i18n_.tr(QStringLiteral("notes.share_send")), this, &NoteEditorWindow::requestSend);
  moreMenu->addAction(i18n_.tr(QStringLiteral("notes.make_image")), this, &NoteEditorWindow::saveAsImage);
  moreMenu->addAction(i18n_.tr(QStringLiteral("notes.edit_tags")), this, &NoteEditorWindow::editTags);
  moreMenu->addSeparator();
  moreMenu->addAction(i18n_.tr(QStringLiteral("notes.remove")), this, &NoteEditorWindow::removeNote);
  more->setMenu(moreMenu);
  more->setPopupMode(QToolButton::InstantPopup);
}

// Redo has no icon of its own: it is the undo icon mirrored left to right. The text colour is
// painted into the pixmap, so changeEvent calls this again when the palette changes.
void NoteEditorWindow::makeRedoIcon() {
  QAbstractButton* redo = tools_.value(QStringLiteral("redo"));
  if (!redo) return;
  const qreal dpr = devicePixelRatioF();
  const QImage image =
      renderLineIcon(40, 20, palette().color(QPalette::ButtonText), dpr, false).toImage().mirrored(true, false);
  QPixmap pixmap = QPixmap::fromImage(image);
  // The image holds device pixels. Without the ratio, at a scale of 2 the 20 unit icon would count
  // as 40 units wide.
  pixmap.setDevicePixelRatio(dpr);
  redo->setIcon(QIcon(pixmap));
}

// Reads the state from the cursor and the document instead of tracking clicks. A checkable button
// flips itself when clicked, and this sets it back if the command did not have that effect.
void NoteEditorWindow::updateToolStates() {
  if (tools_.isEmpty() || !edit_) return;
  const QTextCursor cursor = edit_->textCursor();
  auto check = [this](const char* key, bool on) {
    if (QAbstractButton* button = tools_.value(QLatin1String(key))) button->setChecked(on);
  };
  // Inside a heading the bold button stays released, whatever weight the text has there.
  check("bold", isCharStyleOn(cursor, kNoteCharBold) && currentHeadingLevel(cursor) == 0);
  check("italic", isCharStyleOn(cursor, kNoteCharItalic));
  check("underline", isCharStyleOn(cursor, kNoteCharUnderline));
  // The initial kind only gives the variable a value; the three checks use it just when
  // currentListKind reports a list.
  NoteListKind kind = kNoteListBullet;
  const bool inList = currentListKind(cursor, kind);
  check("ordered", inList && kind == kNoteListOrdered);
  check("bullet", inList && kind == kNoteListBullet);
  check("todo", inList && kind == kNoteListTodo);
  if (QAbstractButton* undo = tools_.value(QStringLiteral("undo")))
    undo->setEnabled(edit_->document()->isUndoAvailable());
  if (QAbstractButton* redo = tools_.value(QStringLiteral("redo")))
    redo->setEnabled(edit_->document()->isRedoAvailable());
}

void NoteEditorWindow::applyCharStyle(int style) {
  QTextCursor cursor = edit_->textCursor();
  toggleCharStyle(cursor, static_cast<NoteCharStyle>(style));
  edit_->setTextCursor(cursor);
  // Without a selection there may be no text to carry the style, so it goes into the editor's
  // current format, which the next typed characters take.
  if (!cursor.hasSelection()) edit_->mergeCurrentCharFormat(cursor.charFormat());
  edit_->setFocus(Qt::OtherFocusReason);
  updateToolStates();
}

void NoteEditorWindow::applyBlockStyle(int style) {
  QTextCursor cursor = edit_->textCursor();
  setBlockStyle(cursor, static_cast<NoteBlockStyle>(style), docStyle());
  edit_->setTextCursor(cursor);
  edit_->setFocus(Qt::OtherFocusReason);
}

void NoteEditorWindow::applyList(NoteListKind kind) {
  QTextCursor cursor = edit_->textCursor();
  toggleList(cursor, kind);
  // Polishes the whole document, unlike onDocumentChanged, which handles only the changed range.
  polishNoteDocument(edit_->document(), docStyle());
  edit_->setFocus(Qt::OtherFocusReason);
  updateToolStates();
}

void NoteEditorWindow::insertDividerHere() {
  QTextCursor cursor = edit_->textCursor();
  insertDivider(cursor, docStyle());
  edit_->setTextCursor(cursor);
  edit_->setFocus(Qt::OtherFocusReason);
}

void NoteEditorWindow::insertTimeHere() {
  // The clock is read once, so the time that is stored and the label that is shown cannot differ.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  QTextCursor cursor = edit_->textCursor();
  insertTimeBlock(cursor, now, formatNoteTime(now, i18n_), docStyle());
  edit_->setTextCursor(cursor);
  edit_->setFocus(Qt::OtherFocusReason);
}

// ---- document ----

NoteDocStyle NoteEditorWindow::docStyle() const {
  const ThemePalette colors = themeColor(isDark(this));
  NoteDocStyle style;
  style.textColor = colors.textPrimary;
  style.mutedColor = colors.textTertiary;
  style.dividerColor = colors.divider;
  // The formatter keeps a pointer to i18n_ and not a copy, so it must not be called after that
  // object is gone.
  const I18n* i18n = &i18n_;
  style.formatTime = [i18n](qint64 ms) { return formatNoteTime(ms, *i18n); };
  style.direction = layoutDirection();
  return style;
}

int NoteEditorWindow::objectWidth() const {
  // The fallback is the starting window width less the same 56 units: 640 - 56 = 584.
  if (!edit_) return 584;
  // Before the first show the text area has no size yet: the window's width stands in for it.
  const int viewport = edit_->isVisible() ? edit_->viewport()->width() : width();
  // A viewport of 640 gives cards of 584; one of 150 would give 94 and is raised to 120.
  return qMax(120, viewport - 56);
}

QImage NoteEditorWindow::renderObject(const QJsonObject& block, int width) const {
  return renderNoteObject(block, width, this, i18n_, hooks_.mediaPath);
}

// The returned function holds this window's pointer, so it must not be kept beyond the window's
// life.
NoteObjectRenderer NoteEditorWindow::renderer() const {
  return [this](const QJsonObject& block, int width) { return renderObject(block, width); };
}

QJsonArray NoteEditorWindow::blocks() const { return documentToBlocks(edit_->document()); }

// Replaces the text, tags and version with the stored ones. With id 0, or an id the store no
// longer has, the result is an empty document at version 0. Text that is not saved yet is lost, so
// reloadIfChanged leaves a dirty window alone.
void NoteEditorWindow::loadFromStore() {
  tags_.clear();
  version_ = 0;
  QJsonArray blocks;
  if (localId_ != 0) {
    if (const std::optional<Note> note = findNote(store_, localId_)) {
      blocks = noteBlocks(*note);
      tags_ = note->tags;
      version_ = note->version;
    }
  }
  // Filling the document emits the same signals as typing. While applying_ is set both change
  // handlers return at once, so the load does not count as an edit.
  applying_ = true;
  renderedWidth_ = objectWidth();
  blocksToDocument(edit_->document(), blocks, docStyle(), renderer(), renderedWidth_);
  dirty_ = false;
  applying_ = false;
  changeFrom_ = changeTo_ = -1;
  updateTitle();
}

// Collects the span of the changes until onDocumentChanged uses it. Adding 3 characters at 10
// gives 10 to 13; a further 1 at 4 widens it to 4 to 13, and the polish then runs from 4 to 14. A
// pure removal adds 0 and still marks the place where the text was.
void NoteEditorWindow::onContentsChange(int from, int /*removed*/, int added) {
  if (applying_) return;
  changeFrom_ = changeFrom_ < 0 ? from : qMin(changeFrom_, from);
  changeTo_ = qMax(changeTo_, from + added);
}

void NoteEditorWindow::onDocumentChanged() {
  if (applying_) return;
  // Polishing changes formats and so raises the change signals again. Without the flag this
  // handler would call itself.
  applying_ = true;
  // Only the changed blocks need their checklist look and direction again.
  polishNoteRange(edit_->document(), docStyle(), qMax(0, changeFrom_), changeTo_ < 0 ? -1 : changeTo_ + 1);
  // Both ends go back to -1, which stands for no recorded change; a start of 0 is a real position.
  changeFrom_ = changeTo_ = -1;
  dirty_ = true;
  applying_ = false;
  autosaveTimer_->start();
  updateTitle();
}

void NoteEditorWindow::updateTitle() {
  const QString title = documentTitle(edit_->document());
  setWindowTitle(title.isEmpty() ? i18n_.tr(QStringLiteral("notes.title")) : title);
}

// ---- storing ----

int NoteEditorWindow::storeNow() {
  const QJsonArray current = blocks();
  // A document without content is never written, yet counts as saved. A stored note whose text was
  // all removed keeps its old content until closeEvent deletes it.
  if (!blocksHaveContent(current)) {
    dirty_ = false;
    return kNoteSaved;
  }
  NoteContent content;
  content.tags = tags_;
  content.blocks = current;
  // The base is the id and version the edits started from. A note that is not stored yet has none
  // and is created.
  std::optional<NoteKey> base;
  if (localId_ != 0) base = NoteKey{localId_, version_};
  NoteKey saved;
  int code = saveNote(store_, content, base, &saved);
  // The note changed elsewhere since it was loaded. The edits go into a new note with a suffixed
  // title, and the window moves on to that copy, so neither text is overwritten. A copy has no
  // base to be stale against, so a second such answer counts as a file error.
  if (code == kNoteStale) {
    NoteContent copy = content;
    copy.title = blocksTitle(current) + i18n_.tr(QStringLiteral("note.conflict_copy_suffix"));
    code = saveNote(store_, copy, std::nullopt, &saved);
    if (code == kNoteSaved) showStatus(i18n_.tr(QStringLiteral("notes.conflict_copy")));
    else if (code == kNoteStale) code = kNoteFileError;
  }
  if (code != kNoteSaved) {
    showStatus(i18n_.tr(code == kNoteNothingToSave ? QStringLiteral("notes.cloud_saveFailed")
                                                   : QStringLiteral("note.saveFailed")));
    return code;
  }
  // dirty_, version_ and localId_ are all set before written goes out. A receiver that calls
  // reloadIfChanged then finds the same version and does not load the text again.
  dirty_ = false;
  noteWritten();
  version_ = saved.version;
  // The id differs after the first save of a new note and after a conflict copy.
  if (saved.localId != localId_) {
    localId_ = saved.localId;
    emit localIdAssigned(localId_);
  }
  emit written();
  return kNoteSaved;
}

bool NoteEditorWindow::save() {
  // The code is kept because closeEvent treats a note that cannot be stored differently from a
  // file error.
  lastCode_ = storeNow();
  return lastCode_ == kNoteSaved;
}

void NoteEditorWindow::saveIfDirty() {
  // Stopping the timer first keeps a pending autosave from following this save.
  autosaveTimer_->stop();
  if (dirty_) (void)save();
}

// Takes over a change made elsewhere. While a hook runs, the request is only remembered and
// endHook carries it out. Unsaved edits win over the stored text here; the difference then comes
// up as kNoteStale at the next save.
void NoteEditorWindow::reloadIfChanged() {
  if (busy_ > 0) {
    reloadPending_ = true;
    return;
  }
  if (dirty_ || localId_ == 0) return;
  const std::optional<Note> note = findNote(store_, localId_);
  // The note was deleted elsewhere. With the id at 0 and nothing dirty, closeEvent neither deletes
  // nor saves it again.
  if (!note) {
    dirty_ = false;
    localId_ = 0;
    close();
    return;
  }
  if (note->version == version_) return;
  const int position = edit_->textCursor().position();
  const int scroll = edit_->verticalScrollBar()->value();
  loadFromStore();
  QTextCursor cursor(edit_->document());
  // The character count includes the final paragraph separator, so the last valid position is one
  // less. With the text "abc" the count is 4, and an old position of 9 becomes 3.
  cursor.setPosition(qBound(0, position, edit_->document()->characterCount() - 1));
  edit_->setTextCursor(cursor);
  edit_->verticalScrollBar()->setValue(scroll);
}

// Changes only which stored note the window stands for; the text stays. The next save uses this id
// and version as its base.
void NoteEditorWindow::moveToNote(qint64 localId, int version) {
  if (localId <= 0) return;
  localId_ = localId;
  version_ = version;
  emit localIdAssigned(localId_);
}

// With a background writer, a successful save is not yet in the file. The flag stays set until
// closeEvent has waited for the writes.
void NoteEditorWindow::noteWritten() {
  if (store_.writer->inBackground()) awaitingDisk_ = true;
}

// Reloads once the last running hook has ended. The reload may close the window, so callers test
// their QPointer again after this call.
void NoteEditorWindow::endHook() {
  if (busy_ > 0) --busy_;
  if (busy_ == 0 && reloadPending_) {
    reloadPending_ = false;
    reloadIfChanged();
  }
}

void NoteEditorWindow::refreshMedia(const QString& fileId) {
  // Cards are resources of the document, not its content: the note stays as it is.
  const bool wasApplying = applying_;
  applying_ = true;
  renderedWidth_ = objectWidth();
  const int rendered = refreshObjectImages(edit_->document(), renderer(), renderedWidth_, fileId);
  applying_ = wasApplying;
  // Replaced cards are drawn again; a note without cards (say, after a resize) needs nothing drawn.
  if (rendered > 0) edit_->viewport()->update();
}

void NoteEditorWindow::showStatus(const QString& text) {
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
  // A new message restarts the three seconds, so an earlier message's timer cannot hide it too
  // soon.
  statusTimer_->start(3000);
}

// isVisibleTo asks whether the label would show if the window did, so the answer is also right
// while the window itself is hidden.
QString NoteEditorWindow::statusText() const { return statusLabel_->isVisibleTo(this) ? statusLabel_->text() : QString(); }

// ---- attachments ----

void NoteEditorWindow::insertFiles(NoteInsertKind kind) {
  if (!hooks_.upload || !hooks_.pickFiles) return;
  QPointer<NoteEditorWindow> self(this);
  beginHook();
  const QStringList paths = hooks_.pickFiles(kind);
  // The picker may run its own event loop, in which the window can be destroyed. The first test
  // covers that, the second a reload in endHook.
  if (!self) return;
  endHook();
  if (!self) return;
  static const QMimeDatabase mimes;
  for (const QString& path : paths) {
    const QString mime = mimes.mimeTypeForFile(path).name();
    // A picked file whose type does not match the chosen kind is inserted as a plain file, for
    // example a PDF chosen under Photo.
    QString type = kNoteBlockFile;
    if (kind == NoteInsertKind::Photo && mime.startsWith(QLatin1String("image/"))) type = kNoteBlockImage;
    if (kind == NoteInsertKind::Video && mime.startsWith(QLatin1String("video/"))) type = kNoteBlockVideo;
    // Counted before the call, because the uploader may answer before it returns.
    ++pendingUploads_;
    showStatus(i18n_.tr(QStringLiteral("notes.uploading")));
    hooks_.upload(path, [self, path, type](const NoteUploadResult& result) {
      if (self) self->onUploadDone(path, type, result);
    });
    if (!self) return;
  }
}

// Runs once for each answered upload. A failure leaves the document as it was. On success the card
// goes to where the cursor is now, which may not be where it was when the upload began.
void NoteEditorWindow::onUploadDone(const QString& path, const QString& type, const NoteUploadResult& result) {
  pendingUploads_ = qMax(0, pendingUploads_ - 1);
  if (result.code == -1) {
    showStatus(i18n_.tr(QStringLiteral("common.network_error")));
    return;
  }
  if (result.code != 0) {
    showStatus(i18n_.errorText(result.code));
    return;
  }
  // The last upload takes its own note away, not one told meanwhile (saved, save failed).
  if (pendingUploads_ == 0 && statusText() == i18n_.tr(QStringLiteral("notes.uploading"))) showStatus(QString());
  QJsonObject block{{QStringLiteral("id"), randomBase36()},
                    {QStringLiteral("type"), type},
                    {QStringLiteral("file_id"), result.fileId}};
  const QFileInfo info(path);
  if (type == kNoteBlockFile) {
    block.insert(QStringLiteral("name"), info.fileName());
    block.insert(QStringLiteral("size"), double(info.size()));
  }
  // The uploader's size counts only when both sides are at least 1. Otherwise the size of a
  // picture is read from the local file, while a video or file gets none.
  if (result.width >= 1 && result.height >= 1) {
    block.insert(QStringLiteral("width"), result.width);
    block.insert(QStringLiteral("height"), result.height);
  } else if (type == kNoteBlockImage) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    block.insert(QStringLiteral("width"), size.isValid() ? size.width() : 0);
    block.insert(QStringLiteral("height"), size.isValid() ? size.height() : 0);
  }
  if (result.durationMs > 0) block.insert(QStringLiteral("duration_ms"), double(result.durationMs));
  QTextCursor cursor = edit_->textCursor();
  insertObjectBlock(cursor, block, renderer(), objectWidth(), docStyle());
  edit_->setTextCursor(cursor);
}

// ---- menu actions ----

void NoteEditorWindow::requestSend() {
  // Saving first gives a new note its id, which the receiver of sendRequested needs.
  saveIfDirty();
  if (localId_ != 0) {
    emit sendRequested(localId_);
    return;
  }
  showStatus(i18n_.tr(QStringLiteral("notes.empty")));
}

void NoteEditorWindow::saveAsImage() {
  saveIfDirty();
  if (!hooks_.askImagePath) return;
  // The title is cut to 30 characters before the blanks are tidied, so a blank left at the cut
  // goes too.
  QString name = blocksTitle(blocks()).left(30).simplified();
  if (name.isEmpty()) name = QStringLiteral("note");
  QPointer<NoteEditorWindow> self(this);
  beginHook();
  const QString path = hooks_.askImagePath(name + QStringLiteral(".png"));
  if (!self) return;
  endHook();
  if (!self || path.isEmpty()) return;
  const bool ok = renderImage(750).save(path, "PNG", -1);
  showStatus(i18n_.tr(ok ? QStringLiteral("files.saved") : QStringLiteral("note.saveFailed")));
}

// Draws the note at twice its layout size. A width of 750 and a height of 400.3 give a layout of
// 750 by 401 and an image of 1500 by 802 pixels. Rounding the height up keeps the last line whole.
QImage NoteEditorWindow::renderImage(int width) const {
  // The layout width is set on a clone, so the document on screen is not laid out anew.
  std::unique_ptr<QTextDocument> clone(edit_->document()->clone());
  clone->setTextWidth(width);
  const qreal height = std::ceil(clone->size().height());
  QImage image(qRound(2.0 * width), qRound(2.0 * height), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2.0);
  image.fill(themeColor(isDark(this)).bgCard);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  clone->drawContents(&painter, QRectF(0, 0, width, height));
  return image;
}

void NoteEditorWindow::editTags() {
  if (!hooks_.askTags) return;
  QPointer<NoteEditorWindow> self(this);
  beginHook();
  const std::optional<QString> text =
      hooks_.askTags(i18n_.tr(QStringLiteral("notes.tags")), tags_.join(QStringLiteral(", ")));
  if (!self) return;
  endHook();
  // No value means the question was cancelled. An empty text is an answer and goes through the
  // parser.
  if (!self || !text) return;
  tags_ = parseNoteTags(*text);
  dirty_ = true;
  // With a note that has no content yet, nothing is written. The tags stay in tags_ and go along
  // with the first save that has content.
  saveIfDirty();
}

void NoteEditorWindow::removeNote() {
  QPointer<NoteEditorWindow> self(this);
  if (hooks_.confirm) {
    beginHook();
    const bool yes = hooks_.confirm(
        i18n_.tr(QStringLiteral("notes.delete_confirm"), {{QStringLiteral("name"), blocksTitle(blocks())}}));
    if (!self) return;
    // A reload that waited for the answer runs after the delete decision.
    if (busy_ > 0) --busy_;
    if (!yes) {
      endHook();
      return;
    }
  }
  // An autosave firing from here on could store the note again after its deletion.
  autosaveTimer_->stop();
  if (localId_ != 0) {
    // Deletes the version this window shows, never one that came from elsewhere meanwhile.
    const int code = deleteNote(store_, localId_, version_);
    // The note changed or vanished since it was loaded. If it is gone, the window just closes. If
    // it still exists, the newer text is loaded and the question is asked again, so the user
    // confirms what will really be deleted.
    if (code == kNoteStale) {
      reloadPending_ = false;
      if (!findNote(store_, localId_)) {
        localId_ = 0;
        dirty_ = false;
        close();
        return;
      }
      loadFromStore();
      removeNote();
      return;
    }
    if (code != kNoteSaved) {
      reloadPending_ = false;
      showStatus(i18n_.tr(QStringLiteral("note.saveFailed")));
      return;
    }
    noteWritten();
    emit written();
    // A receiver of written may have destroyed the window.
    if (!self) return;
  }
  // With the id at 0 and nothing dirty, closeEvent neither deletes a second time nor saves the
  // text as a new note.
  reloadPending_ = false;
  localId_ = 0;
  dirty_ = false;
  close();
}

// ---- closing ----

void NoteEditorWindow::closeForTeardown() {
  teardown_ = true;
  close();
}

// The order matters: an emptied note is deleted first, unsaved edits are stored next, and only
// then does the window wait for the writer, so that the wait covers those writes too. Each return
// on the way leaves the window open, unless it was destroyed meanwhile.
void NoteEditorWindow::closeEvent(QCloseEvent* event) {
  autosaveTimer_->stop();
  if (busy_ > 0 && !teardown_) {
    // A dialog of this window is still open: close once it returned.
    event->ignore();
    return;
  }
  QPointer<NoteEditorWindow> self(this);
  // Whether the user lets unsaved changes go; false when the window stays or went meanwhile.
  auto letGo = [this, &self, event]() -> bool {
    // Without a confirm hook nobody can be asked, and the window closes with the changes dropped.
    if (!hooks_.confirm) return true;
    beginHook();
    const bool discard = hooks_.confirm(discardQuestion(i18n_));
    if (!self) return false;
    endHook();
    if (!self) return false;
    if (!discard) event->ignore();
    return discard;
  };
  // A stored note left without content is removed instead of kept empty. The window closes
  // whatever the delete returns.
  if (localId_ != 0 && !blocksHaveContent(blocks())) {
    if (deleteNote(store_, localId_, version_) == kNoteSaved) {
      noteWritten();
      emit written();
    }
    localId_ = 0;
    dirty_ = false;
  }
  if (dirty_ && !save()) {
    if (teardown_) {
      if (lastCode_ == kNoteNothingToSave) {
        // Beyond what a note may hold: kept as a note of its own rather than lost.
        NoteContent content;
        content.tags = tags_;
        content.blocks = blocks();
        // Id 0 and no base version make this a new note, outside the checks that saveNote made.
        if (upsertNote(store_, 0, content, QDateTime::currentMSecsSinceEpoch())) {
          noteWritten();
          emit written();
        } else {
          qWarning("a note editor closed with edits that could not be stored");
        }
      } else {
        qWarning("a note editor closed with edits that could not be stored (file error)");
      }
    } else if (!letGo()) {
      return;
    }
    // Reached when the edits were given up or stored on the other path, so they no longer count as
    // unsaved.
    dirty_ = false;
  }
  // Saves still on their way into the file: the window closes once they are there, so that a
  // failure is still told while the user can keep the window.
  if (awaitingDisk_ && !waitForNoteWrites(store_)) {
    if (teardown_) {
      qWarning("a note editor closed with edits that the notes file did not take");
    } else if (!letGo()) {
      return;
    }
  }
  awaitingDisk_ = false;
  QWidget::closeEvent(event);
}

void NoteEditorWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The timer starts anew with each resize event, so the cards are redrawn 50 ms after the last
  // one.
  resizeTimer_->start();
}

void NoteEditorWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  makeRedoIcon();
  // The cards are drawn as images with the theme's look, so new colours reach them only by drawing
  // them again. The test covers a palette change that arrives before the text area exists.
  if (edit_) refreshMedia();
}

}  // namespace pellumo::desktop
