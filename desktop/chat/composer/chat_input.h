// The composer of a chat: a plain-text editor that keeps one conversation's text and draft, decides
// when Enter sends, validates the message, carries reply and edit modes, tracks "@" mentions and turns
// pasted files and pictures into requests. It sends nothing itself; everything leaves as a signal.
#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

#include "desktop/chat/composer/draft_hooks.h"
#include "desktop/chat/composer/mentions.h"

class QImage;

namespace pellumo::desktop {

class ChatInput : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kMaxCodePoints = 4096;
  static constexpr int kDraftDelayMs = 500;
  static constexpr int kHoldDelayMs = 500;

  ChatInput(QWidget* parent, int visibleLines);
  ~ChatInput() override;

  void setConversation(const QString& convId);
  void setDraftStore(DraftLoader loader, DraftSaver saver);
  void saveDraft();
  void submit();

  void startEdit(const QString& key, const QString& messageText, const QString& draftText);
  void cancelEdit();
  void setQuote(const QString& key, const QString& barText);
  void clearQuote();
  // Called by a handler of sendRequested whose text could not be kept for sending: the text comes
  // back with its quote and mentions, as the draft, while the composer still shows its
  // conversation and holds nothing new. False when it could not come back.
  bool restoreUnsent();

  void setMentionsEnabled(bool enabled);
  void refreshMentionQuery();
  void confirmMention(const MentionMember& member);
  void insertMention(const MentionMember& member);
  // Written by the panel whenever its mention list shows or hides.
  void setMentionListOpen(bool open) { mentionListOpen_ = open; }

  void insertText(const QString& text);
  void setPlaceholder(const QString& text);

  // Process-wide chat font ("small", "standard", "large", "extra_large"), applied to every composer.
  static void setChatFontSize(const QString& name);
  [[nodiscard]] static QString chatFontSize();
  // Writes the pending draft of every composer (before the account's store closes).
  static void saveAllDrafts();

  [[nodiscard]] QString conversationId() const { return convId_; }
  [[nodiscard]] bool hasDraftStore() const { return static_cast<bool>(draftSaver_) || static_cast<bool>(draftLoader_); }
  [[nodiscard]] bool isEditing() const { return !editKey_.isEmpty(); }
  [[nodiscard]] QString editKey() const { return editKey_; }
  // Raised by every edit start and conversation switch, so a late edit failure can tell it is stale.
  [[nodiscard]] quint64 editGeneration() const { return editGeneration_; }
  [[nodiscard]] QString quoteKey() const { return quoteKey_; }
  [[nodiscard]] bool isComposing() const { return composing_; }
  [[nodiscard]] bool mentionsEnabled() const { return mentionsEnabled_; }
  [[nodiscard]] bool isMentionListOpen() const { return mentionListOpen_; }
  [[nodiscard]] std::optional<MentionQuery> mentionQuery() const { return mentionQuery_; }
  [[nodiscard]] QList<MentionMember> trackedMentions() const { return trackedMentions_; }
  [[nodiscard]] bool isDraftPending() const { return draftTimer_.isActive(); }
  [[nodiscard]] int visibleLines() const { return visibleLines_; }
  [[nodiscard]] static bool isTooLong(const QString& text);

 signals:
  void sendRequested(const QString& convId, const QString& text, const QString& quoteKey, const QStringList& atUsers);
  void mentionQueryChanged(bool open, const QString& query);
  void mentionNavigate(int step);
  void mentionConfirm();
  void mentionDismissed();
  void quoteChanged(const QString& barText);
  void typing(const QString& convId);
  void textTooLong(int max);
  void editRequested(const QString& convId, const QString& key, const QString& text);
  void editModeChanged(bool editing);
  void filesPasted(const QStringList& paths);
  void imagePasted(const QImage& image);
  void holdToTalkStarted();
  void holdToTalkEnded();
  void composingChanged(bool composing);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  [[nodiscard]] bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void onTextChanged();
  void setTextSilently(const QString& text);
  void leaveEditMode();
  void handleEnter(Qt::KeyboardModifiers modifiers);
  void updateHeight();
  [[nodiscard]] int lineHeight() const;
  static void applyChatFont(ChatInput* input, const QString& name);
  void scheduleHeightUpdate();

  QString convId_;
  DraftLoader draftLoader_;
  DraftSaver draftSaver_;
  QTimer draftTimer_;
  bool suppressChange_ = false;
  int visibleLines_ = 3;
  int appliedLines_ = 0;
  QString editKey_;
  QString editBaseText_;
  QString stashedDraft_;
  QString quoteKey_;
  QString quoteBar_;
  // What the last submit handed over, until the next one.
  struct Submitted {
    QString convId;
    QString text;
    QString quoteKey;
    QString quoteBar;
    QList<MentionMember> mentions;
  };
  Submitted submitted_;
  QString placeholder_;
  QTimer holdTimer_;
  QPoint pressPos_;
  bool composing_ = false;
  bool holding_ = false;
  bool mentionsEnabled_ = false;
  bool mentionListOpen_ = false;
  std::optional<MentionQuery> mentionQuery_;
  QList<MentionMember> trackedMentions_;
  quint64 editGeneration_ = 0;
};

}  // namespace pellumo::desktop
