/*
 * Keeps one conversation's text in the editor and turns what the user does into signals. User
 * changes reach onTextChanged, which restarts the draft timer; text set by the code runs under
 * suppressChange_, so it neither marks a draft as pending nor reports typing. Edit mode borrows
 * the editor while the real draft waits in stashedDraft_, and saveDraft picks the right one of the
 * two. submit records what it hands over before it empties the editor, so that a handler running
 * inside sendRequested can call restoreUnsent.
 */
#include "desktop/chat/composer/chat_input.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <cmath>
#include <utility>

#include "desktop/settings/local_preferences.h"
#include "desktop/ui/colour_emoji_highlighter.h"

namespace pellumo::desktop {
namespace {

QString& processChatFont() {
  static QString name = QStringLiteral("standard");
  return name;
}

// A surrogate pair counts once and a lone surrogate counts as one: a letter followed by an emoji
// stored as a pair has size 3 and counts 2.
qsizetype codePointCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

// findChildren leaves out the widget it is called on, so a composer that is itself a window is
// added separately. One inside a window owned by another window is listed twice; both callers
// tolerate that, because the second visit finds the draft timer stopped or the font already set.
QList<ChatInput*> allChatInputs() {
  QList<ChatInput*> out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* self = qobject_cast<ChatInput*>(top)) out.append(self);
    out.append(top->findChildren<ChatInput*>());
  }
  return out;
}

}  // namespace

ChatInput::ChatInput(QWidget* parent, int visibleLines) : QPlainTextEdit(parent), visibleLines_(visibleLines) {
  setObjectName(QStringLiteral("chatInput"));
  setProperty("chatFont", processChatFont());
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  draftTimer_.setSingleShot(true);
  draftTimer_.setInterval(kDraftDelayMs);
  holdTimer_.setSingleShot(true);
  holdTimer_.setInterval(kHoldDelayMs);
  // Emoji show in colour, as they will in the bubble; the text itself stays plain.
  new ColourEmojiHighlighter(document());
  connect(&draftTimer_, &QTimer::timeout, this, &ChatInput::saveDraft);
  connect(this, &QPlainTextEdit::textChanged, this, &ChatInput::onTextChanged);
  connect(&holdTimer_, &QTimer::timeout, this, [this] {
    holding_ = true;
    emit holdToTalkStarted();
  });
  updateHeight();
}

ChatInput::~ChatInput() {
  // An active timer means typing not yet saved; the saver must therefore still be callable when a
  // composer is destroyed.
  if (draftTimer_.isActive()) saveDraft();
}

// ---- conversation and drafts ----

void ChatInput::setConversation(const QString& convId) {
  if (convId == convId_) return;
  // An unfinished composition is ended before the text is swapped. The empty event removes the
  // preedit text and, through inputMethodEvent, resets composing_.
  if (composing_) {
    if (hasFocus()) QGuiApplication::inputMethod()->reset();
    QInputMethodEvent end;
    inputMethodEvent(&end);
  }
  // Leaving edit mode puts the stashed draft back into the editor, and the save below then writes
  // it under the old id. Both must happen before convId_ changes, or the draft would land in the
  // new conversation.
  if (isEditing()) leaveEditMode();
  clearQuote();
  trackedMentions_.clear();
  if (!convId_.isEmpty()) saveDraft();
  convId_ = convId;
  ++editGeneration_;
  const QString text = (draftLoader_ && !convId_.isEmpty()) ? draftLoader_(convId_) : QString();
  setTextSilently(text);
}

void ChatInput::setDraftStore(DraftLoader loader, DraftSaver saver) {
  draftLoader_ = std::move(loader);
  draftSaver_ = std::move(saver);
  // A pending draft or a running edit keeps the editor as it is; otherwise the stored draft
  // replaces the text.
  if (!draftLoader_ || convId_.isEmpty() || draftTimer_.isActive() || isEditing()) return;
  setTextSilently(draftLoader_(convId_));
}

void ChatInput::saveDraft() {
  draftTimer_.stop();
  if (convId_.isEmpty() || !draftSaver_) return;
  // During an edit the editor holds the message being edited, so the draft is the stash. Text of
  // blanks alone is saved as empty; other text keeps its outer blanks.
  const QString text = isEditing() ? stashedDraft_ : toPlainText();
  draftSaver_(convId_, text.trimmed().isEmpty() ? QString() : text);
}

void ChatInput::saveAllDrafts() {
  for (ChatInput* input : allChatInputs()) {
    if (input->draftTimer_.isActive()) input->saveDraft();
  }
}

// setPlainText emits textChanged before it returns, so the flag has to surround the call. The
// timer is stopped as well, so a save pending for the replaced text cannot fire on the new one.
void ChatInput::setTextSilently(const QString& text) {
  suppressChange_ = true;
  setPlainText(text);
  moveCursor(QTextCursor::End);
  suppressChange_ = false;
  draftTimer_.stop();
  updateHeight();
}

void ChatInput::onTextChanged() {
  updateHeight();
  if (suppressChange_) return;
  refreshMentionQuery();
  if (convId_.isEmpty()) return;
  // Typing in edit mode is still reported, but it must not schedule a draft save.
  if (!isEditing()) draftTimer_.start();
  emit typing(convId_);
}

// ---- sending ----

bool ChatInput::isTooLong(const QString& text) {
  // size() counts UTF-16 units and is never below the number of code points, so short text needs
  // no counting. 4097 units with one surrogate pair are 4096 code points and pass.
  if (text.size() <= kMaxCodePoints) return false;
  return codePointCount(text) > kMaxCodePoints;
}

void ChatInput::submit() {
  const QString text = toPlainText().trimmed();
  if (text.isEmpty() || convId_.isEmpty()) return;
  if (isTooLong(text)) {
    emit textTooLong(kMaxCodePoints);
    return;
  }
  if (isEditing()) {
    const bool changed = editBaseText_.trimmed() != text;
    // Copied because leaveEditMode clears the key. The edit is requested after the draft is back
    // in the editor, and an edit that changes nothing but outer blanks just closes.
    const QString conv = convId_;
    const QString key = editKey_;
    leaveEditMode();
    if (changed) emit editRequested(conv, key, text);
    return;
  }
  // Taken before anything is cleared, with the untrimmed text, so a restore brings back exactly
  // what was typed.
  submitted_ = Submitted{convId_, toPlainText(), quoteKey_, quoteBar_, trackedMentions_};
  suppressChange_ = true;
  clear();
  suppressChange_ = false;
  updateHeight();
  // The silent clear started no timer, so the emptied draft is written here at once.
  saveDraft();
  const QString quote = quoteKey_;
  clearQuote();
  const QStringList atUsers = mentionedUserIds(text, trackedMentions_);
  trackedMentions_.clear();
  // A handler may delete the composer, so members are touched afterwards only if it still exists.
  QPointer<ChatInput> self(this);
  emit sendRequested(convId_, text, quote, atUsers);
  // Only the handler of that request may bring the text back.
  if (self) submitted_ = {};
}

bool ChatInput::restoreUnsent() {
  // The exchange makes a restore possible once per submit; a second call finds empty text and
  // returns false.
  Submitted unsent = std::exchange(submitted_, {});
  if (unsent.text.isEmpty() || unsent.convId != convId_ || isEditing()) return false;
  if (!toPlainText().trimmed().isEmpty() || !quoteKey_.isEmpty()) return false;
  setTextSilently(unsent.text);
  trackedMentions_ = std::move(unsent.mentions);
  if (!unsent.quoteKey.isEmpty()) setQuote(unsent.quoteKey, unsent.quoteBar);
  // The cleared draft was written on submit: the text becomes the draft again.
  draftTimer_.start();
  setFocus(Qt::OtherFocusReason);
  return true;
}

void ChatInput::handleEnter(Qt::KeyboardModifiers modifiers) {
  // Enter on the number pad carries this modifier; without removing it, that key would not match
  // the exact comparisons below. Shift+Enter matches neither setting and gives a new line.
  modifiers &= ~Qt::KeypadModifier;
  const bool send = sendWithCtrlEnter() ? modifiers == Qt::ControlModifier : modifiers == Qt::NoModifier;
  if (send) {
    submit();
    return;
  }
  insertPlainText(QStringLiteral("\n"));
}

// ---- edit and reply ----

void ChatInput::startEdit(const QString& key, const QString& messageText, const QString& draftText) {
  if (key.isEmpty() || convId_.isEmpty()) return;
  // Starting another edit while one is open keeps the first stash, because the editor then holds
  // edit text and not the draft.
  if (!isEditing()) {
    saveDraft();
    stashedDraft_ = toPlainText();
  }
  editKey_ = key;
  editBaseText_ = messageText;
  ++editGeneration_;
  suppressChange_ = true;
  setPlainText(draftText.isEmpty() ? messageText : draftText);
  moveCursor(QTextCursor::End);
  suppressChange_ = false;
  draftTimer_.stop();
  updateHeight();
  setFocus(Qt::OtherFocusReason);
  emit editModeChanged(true);
}

void ChatInput::leaveEditMode() {
  editKey_.clear();
  editBaseText_.clear();
  const QString stash = stashedDraft_;
  stashedDraft_.clear();
  setTextSilently(stash);
  emit editModeChanged(false);
}

void ChatInput::cancelEdit() {
  if (isEditing()) leaveEditMode();
}

void ChatInput::setQuote(const QString& key, const QString& barText) {
  if (key.isEmpty()) {
    clearQuote();
    return;
  }
  quoteKey_ = key;
  quoteBar_ = barText;
  emit quoteChanged(barText);
  setFocus(Qt::OtherFocusReason);
}

void ChatInput::clearQuote() {
  if (quoteKey_.isEmpty()) return;
  quoteKey_.clear();
  quoteBar_.clear();
  emit quoteChanged(QString());
}

// ---- mentions ----

void ChatInput::setMentionsEnabled(bool enabled) {
  mentionsEnabled_ = enabled;
  refreshMentionQuery();
}

// An open query is reported on each refresh, so the list can follow the typed text; closing is
// reported only once, when a query had been open.
void ChatInput::refreshMentionQuery() {
  std::optional<MentionQuery> next;
  if (mentionsEnabled_) next = mentionQueryAt(toPlainText(), textCursor().position());
  if (next) {
    mentionQuery_ = next;
    emit mentionQueryChanged(true, next->query);
    return;
  }
  if (!mentionQuery_) return;
  mentionQuery_.reset();
  emit mentionQueryChanged(false, QString());
}

void ChatInput::confirmMention(const MentionMember& member) {
  if (!mentionQuery_) return;
  const MentionEdit edit = replaceMentionQuery(toPlainText(), mentionQuery_->atPos, textCursor().position(), member.name);
  trackedMentions_.append(member);
  mentionQuery_.reset();
  // A user change: typing and the draft timer follow. The cursor lands after the inserted space, where
  // no query is open, so the refresh inside the change emits nothing more.
  QTextCursor cursor(document());
  // Replacing the text through a cursor keeps the undo history, which setPlainText would drop.
  cursor.select(QTextCursor::Document);
  cursor.insertText(edit.text);
  // characterCount includes the final paragraph separator, so the last valid position is one less.
  cursor.setPosition(std::min<int>(edit.cursor, document()->characterCount() - 1));
  setTextCursor(cursor);
  emit mentionQueryChanged(false, QString());
}

void ChatInput::insertMention(const MentionMember& member) {
  if (!mentionsEnabled_ || member.id.isEmpty() || member.name.isEmpty()) return;
  trackedMentions_.append(member);
  insertPlainText(u'@' + member.name + u' ');
  setFocus(Qt::OtherFocusReason);
}

void ChatInput::insertText(const QString& text) {
  insertPlainText(text);
  setFocus(Qt::OtherFocusReason);
}

void ChatInput::setPlaceholder(const QString& text) {
  placeholder_ = text;
  if (!hasFocus()) setPlaceholderText(text);
}

// ---- keys, mouse, focus ----

void ChatInput::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // While the list is open, Enter confirms a mention and does not send, and Escape closes the list
  // before it can end an edit or drop a quote. Other keys still reach the editor and refine the
  // query.
  if (mentionListOpen_) {
    switch (key) {
      case Qt::Key_Escape:
        mentionQuery_.reset();
        emit mentionDismissed();
        return;
      case Qt::Key_Tab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        emit mentionConfirm();
        return;
      case Qt::Key_Up:
        emit mentionNavigate(-1);
        return;
      case Qt::Key_Down:
        emit mentionNavigate(1);
        return;
      default:
        break;
    }
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    handleEnter(event->modifiers());
    event->accept();
    return;
  }
  if (key == Qt::Key_Escape) {
    // Each Escape undoes one thing: the edit first, then the quote.
    if (isEditing()) {
      leaveEditMode();
      return;
    }
    if (!quoteKey_.isEmpty()) {
      clearQuote();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ChatInput::mousePressEvent(QMouseEvent* event) {
  QPlainTextEdit::mousePressEvent(event);
  if (placeholder_.isEmpty() || event->button() != Qt::LeftButton) return;
  pressPos_ = event->position().toPoint();
  holdTimer_.start();
}

void ChatInput::mouseMoveEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseMoveEvent(event);
  if (!holdTimer_.isActive()) return;
  const QPoint d = event->position().toPoint() - pressPos_;
  // Horizontal and vertical distance are added: 3 and 3 make 6 and keep the hold armed, 4 and 3
  // make 7 and cancel it. Once the hold has begun the timer is inactive, so moving no longer ends
  // it.
  if (std::abs(d.x()) + std::abs(d.y()) > 6) holdTimer_.stop();
}

void ChatInput::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  // A release before the delay stops the timer, so neither hold signal is sent; an end follows
  // only a start.
  holdTimer_.stop();
  if (!holding_) return;
  holding_ = false;
  emit holdToTalkEnded();
}

void ChatInput::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  setPlaceholderText(QString());
}

void ChatInput::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  setPlaceholderText(placeholder_);
}

void ChatInput::inputMethodEvent(QInputMethodEvent* event) {
  QPlainTextEdit::inputMethodEvent(event);
  const bool now = !event->preeditString().isEmpty();
  if (now == composing_) return;
  composing_ = now;
  emit composingChanged(composing_);
}

// ---- paste ----

bool ChatInput::canInsertFromMimeData(const QMimeData* source) const {
  if (source->hasImage()) return true;
  return QPlainTextEdit::canInsertFromMimeData(source);
}

void ChatInput::insertFromMimeData(const QMimeData* source) {
  // An edit takes pasted text alone, so files and pictures do not leave as requests meanwhile.
  if (isEditing()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  if (source->hasUrls()) {
    QStringList paths;
    for (const QUrl& url : source->urls()) {
      if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    if (!paths.isEmpty()) {
      emit filesPasted(paths);
      return;
    }
  }
  // When text and a picture are both offered, the text wins; blank text falls through to the
  // picture.
  if (source->hasText() && !source->text().trimmed().isEmpty()) {
    insertPlainText(source->text());
    return;
  }
  if (source->hasImage()) {
    const QVariant data = source->imageData();
    QImage image = data.value<QImage>();
    if (image.isNull()) image = data.value<QPixmap>().toImage();
    if (!image.isNull()) emit imagePasted(image);
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

// ---- height and font ----

int ChatInput::lineHeight() const {
  // The sample mixes Chinese and Latin characters because a fallback font can make a line taller
  // than the main font's own spacing. The large width keeps it on one line.
  QTextLayout layout(QStringLiteral("中Ag"), font());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  int sample = 0;
  if (line.isValid()) {
    line.setLineWidth(10000);
    sample = static_cast<int>(std::ceil(line.height()));
  }
  layout.endLayout();
  return std::max(sample, fontMetrics().lineSpacing());
}

// The height depends on visibleLines_, not on the text; the counted lines only switch the scroll
// bar. With 3 visible lines of 20 pixels, a margin of 4 and a frame of 2, the height is 60 + 8 + 2
// = 70.
void ChatInput::updateHeight() {
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    int count = block.layout() ? block.layout()->lineCount() : 0;
    lines += std::max(1, count);
  }
  const Qt::ScrollBarPolicy policy = lines <= visibleLines_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  if (appliedLines_ == visibleLines_ && verticalScrollBarPolicy() == policy) return;
  appliedLines_ = visibleLines_;
  setVerticalScrollBarPolicy(policy);
  const int frame = height() - viewport()->height();
  setFixedHeight(visibleLines_ * lineHeight() + static_cast<int>(2 * document()->documentMargin()) + frame);
  ensureCursorVisible();
}

void ChatInput::scheduleHeightUpdate() {
  QPointer<ChatInput> self(this);
  QMetaObject::invokeMethod(this, [self] {
    if (!self) return;
    self->updateHeight();
    self->ensureCursorVisible();
  }, Qt::QueuedConnection);
}

void ChatInput::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  // Only a new width changes the wrapping. updateHeight sets the height itself, so reacting to
  // that would schedule needless updates.
  if (event->size().width() != event->oldSize().width()) scheduleHeightUpdate();
}

void ChatInput::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() != QEvent::FontChange && event->type() != QEvent::StyleChange) return;
  // Forgetting the applied line count gets past the early return in updateHeight, so the new font
  // is measured.
  appliedLines_ = 0;
  scheduleHeightUpdate();
}

void ChatInput::setChatFontSize(const QString& name) {
  processChatFont() = name;
  for (ChatInput* input : allChatInputs()) applyChatFont(input, name);
}

QString ChatInput::chatFontSize() { return processChatFont(); }

void ChatInput::applyChatFont(ChatInput* input, const QString& name) {
  if (input->property("chatFont").toString() == name) return;
  input->setProperty("chatFont", name);
  // Style sheet rules that select on a property are evaluated again only when the widget is
  // repolished.
  input->style()->unpolish(input);
  input->style()->polish(input);
  input->appliedLines_ = 0;
  input->updateHeight();
}

}  // namespace pellumo::desktop
